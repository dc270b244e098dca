// An import into a server database whose own settings differ from the defaults: a backslash in a
// plain literal escaping (standard_conforming_strings off), and new tables going to a schema
// whose name holds a backslash and a quote.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ImportRun.h"
#include "LibmdbReading.h"
#include "engine/Engine.h"
#include "support/PostgresDatabase.h"

namespace {

using import_testing::Import;
using import_testing::Outcome;
using import_testing::TestFile;
using testing_support::PostgresDatabase;

TEST(ImportServerSettings, EveryTableArrivesInASchemaNamedWithABackslashAndAQuote) {
  std::string why;
  const std::unique_ptr<PostgresDatabase> db = PostgresDatabase::Create(&why);
  if (!db) {
    if (testing_support::MustRunEveryEngine()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const std::string schema = "a\\'b";
  db->Exec("CREATE SCHEMA \"" + schema + "\"; ALTER DATABASE \"" + db->name() +
           "\" SET standard_conforming_strings = off; ALTER DATABASE \"" + db->name() +
           "\" SET search_path = \"" + schema + "\"");

  const Outcome run = Import({TestFile("nwind.mdb").string(), db->DataSource()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("9 of 9 tables copied, 4032 rows"), std::string::npos) << run.out;
  EXPECT_EQ(db->Rows("SELECT count(*) FROM pg_tables WHERE schemaname = $$" + schema + "$$"),
            std::vector<std::string>{"9"});

  // The counters' numbering went on past the numbers the file gave.
  auto connection = engine::Connect(engine::ConnectionString::Parse(db->ConnectionString()));
  connection->Execute("INSERT INTO Shippers (CompanyName) VALUES ('New')");
  EXPECT_EQ(connection->LastInsertRowId(), 4);
  connection->Execute("INSERT INTO Categories (CategoryName) VALUES ('New')");
  EXPECT_EQ(connection->LastInsertRowId(), 9);
}

}  // namespace
