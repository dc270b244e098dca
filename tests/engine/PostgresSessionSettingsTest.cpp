// What a PostgreSQL session of the engine relies on whatever the database or the role sets: a
// literal reads as written, and no name becomes part of a statement's code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "support/PostgresDatabase.h"

namespace {

using testing_support::JetConnectionString;
using testing_support::PostgresDatabase;
using Rows = std::vector<std::string>;

class PostgresSessionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    db_ = PostgresDatabase::Create(&why);
    if (!db_) {
      if (testing_support::MustRunEveryEngine()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    // Still settable per database or role: a backslash in a plain literal then escapes.
    db_->Exec("ALTER DATABASE \"" + db_->name() + "\" SET standard_conforming_strings = off");
  }

  std::unique_ptr<engine::Connection> Connect() {
    return engine::Connect(engine::ConnectionString::Parse(JetConnectionString(db_->DataSource())));
  }

  std::unique_ptr<PostgresDatabase> db_;
};

TEST_F(PostgresSessionSettings, ALiteralReadsAsWritten) {
  auto connection = Connect();
  auto read = connection->Prepare("select 'a\\b', 'it''s'");
  ASSERT_TRUE(read->Step());
  EXPECT_EQ(read->ColumnText(0), "a\\b");
  EXPECT_EQ(read->ColumnText(1), "it's");
}

// The INSERT that gives a server-numbered key a number of its own also moves the server's
// numbering past it, finding the sequence by the table's and the column's names. Each name here
// would end a literal it were written into; the column's would then run its 1/0.
TEST_F(PostgresSessionSettings, NamesThatHoldABackslashAndAQuoteStayNames) {
  const std::string schema = "a\\'b";
  const std::string table = "T\\'x";
  const std::string key = "\\')::regclass), 0) THEN 1/0 END --";
  db_->Exec("CREATE SCHEMA \"" + schema + "\"; CREATE TABLE \"" + schema + "\".\"" + table +
            "\" (\"" + key + "\" serial PRIMARY KEY, \"Name\" text); ALTER DATABASE \"" +
            db_->name() + "\" SET search_path = \"" + schema + "\"");
  auto connection = Connect();
  const std::string quoted_table = connection->QuoteIdentifier(table);
  const std::string quoted_key = connection->QuoteIdentifier(key);
  connection->Execute("insert into " + quoted_table + " values (5, 'given')");
  connection->Execute("insert into " + quoted_table + " (" + quoted_key +
                      ", Name) values (3, 'x')");
  connection->Execute("insert into " + quoted_table + " (Name) values ('numbered')");
  EXPECT_EQ(connection->LastInsertRowId(), 6);
  EXPECT_EQ(db_->Rows("SELECT \"" + key + "\", \"Name\" FROM \"" + schema + "\".\"" + table +
                      "\" ORDER BY 1"),
            (Rows{"3|x", "5|given", "6|numbered"}));
}

}  // namespace
