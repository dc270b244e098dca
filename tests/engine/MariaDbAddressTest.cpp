// What the MariaDB engine reads from an address, and what it refuses without repeating it.
#include <gtest/gtest.h>

#include <string>

#include "engine/EngineTable.h"
#include "engine/mariadb/MariaDbAddress.h"
#include "engine/mariadb/MariaDbDialect.h"

namespace {

using engine::mariadb::AddressReading;
using engine::mariadb::ReadAddress;
using Verdict = AddressReading::Verdict;

TEST(MariaDbAddress, ReadsUserHostPortDatabaseSocketAndTls) {
  const AddressReading tcp = ReadAddress("MariaDB://alice@db.example:3307/shop?ssl_ca=/etc/ca.pem");
  ASSERT_EQ(tcp.verdict, Verdict::Usable) << tcp.why;
  EXPECT_EQ(tcp.address.user, "alice");
  EXPECT_EQ(tcp.address.host, "db.example");
  EXPECT_EQ(tcp.address.port, 3307u);
  EXPECT_EQ(tcp.address.database, "shop");
  ASSERT_EQ(tcp.address.tls.size(), 1u);
  EXPECT_EQ(tcp.address.tls[0].first, "ssl-ca");
  const AddressReading socket = ReadAddress("mariadb:///my%20shop?socket=%2Frun%2Fmysqld.sock");
  ASSERT_EQ(socket.verdict, Verdict::Usable) << socket.why;
  EXPECT_EQ(socket.address.database, "my shop");
  EXPECT_EQ(socket.address.socket, "/run/mysqld.sock");
  EXPECT_EQ(engine::mariadb::Describe(socket.address),
            "database \"my shop\" on the socket /run/mysqld.sock");
  EXPECT_EQ(std::string(engine::AddressingFor("mariadb://h/db").key), "mariadb");
}

TEST(MariaDbAddress, RefusesAPasswordInEverySpellingWithoutRepeatingIt) {
  for (const char* address :
       {"mariadb://alice:s3cret@db/shop", "mariadb://alice:@db/shop",
        "mariadb://db/shop?password=s3cret", "mariadb://db/shop?PASSWORD=s3cret",
        "mariadb://db/shop?%70assword=s3cret", "mariadb://db/shop?passwd=s3cret",
        "mariadb://db/shop?pwd=s3cret", "mariadb://db/shop?ssl-passphrase=s3cret",
        "mariadb://db/shop?password=s3cret%zz", "mariadb://db/shop?nosuch=1&password=s3cret"}) {
    const AddressReading reading = ReadAddress(address);
    EXPECT_EQ(reading.verdict, Verdict::HoldsSecret) << address;
    EXPECT_EQ(reading.why.find("s3cret"), std::string::npos) << address;
  }
}

TEST(MariaDbAddress, RefusesWhatItCannotUseSayingWhy) {
  struct Case {
    const char* address;
    const char* says;
  };
  for (const Case& c : {
           Case{"mariadb://db", "names no database"},
           Case{"mariadb://db/", "names no database"},
           Case{"mariadb://db:99999/shop", "port"},
           Case{"mariadb://db/shop?nosuch=1", "\"nosuch\" is not known"},
           Case{"mariadb://db/shop?socket=relative.sock", "not a full path"},
           Case{"mariadb://db/shop?ssl=yes", "neither 1 nor 0"},
       }) {
    const AddressReading reading = ReadAddress(c.address);
    EXPECT_EQ(reading.verdict, Verdict::Invalid) << c.address;
    EXPECT_NE(reading.why.find(c.says), std::string::npos) << c.address << ": " << reading.why;
  }
  // A socket's path longer than a socket address holds.
  const std::string path = "/" + std::string(107, 's');
  EXPECT_NE(ReadAddress("mariadb:///shop?socket=" + path).why.find("longer than"),
            std::string::npos);
}

TEST(MariaDbDialect, WritesTypesThatHoldExactlyTheProgramsValues) {
  const engine::Translation create = engine::mariadb::MariaDbDialect::Translate(
      "Create table NewTable (oldtableID integer, oldtable_Name text(40), price float, c currency)",
      {});
  EXPECT_EQ(create.sql,
            "CREATE TABLE \"NewTable\" (\"oldtableID\" INT COMMENT 'integer', \"oldtable_Name\" "
            "VARCHAR(40) COMMENT 'text(40)', \"price\" DOUBLE COMMENT 'float', \"c\" "
            "DECIMAL(65,30) COMMENT 'currency', CONSTRAINT \"\"\"NewTable\"\".\"\"c\"\" currency\" "
            "CHECK (\"c\" = ROUND(\"c\", 4) AND ABS(\"c\") < 1000000000000000)) DEFAULT "
            "CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin");
  // Every placeholder is "?", bound in the order of the program's parameters it stands for.
  const engine::Catalog catalog = {{"shop", "T", {{"a", "int(11)"}, {"b", "int(11)"}}}};
  const engine::Translation numbered = engine::mariadb::MariaDbDialect::Translate(
      "select * from t where a = ?2 or b = ?1 or a = ?2", catalog);
  EXPECT_EQ(numbered.sql, "select * from \"T\" where \"a\" = ? or \"b\" = ? or \"a\" = ?");
  EXPECT_EQ(numbered.placeholder_numbers, (std::vector<int>{2, 1, 2}));
}

}  // namespace
