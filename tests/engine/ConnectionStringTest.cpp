/*
 * Checks that ConnectionString::Parse splits text into key/value pairs in their written order. It
 * also checks that Find and Get look keys up regardless of case, and that AddIfMissing appends
 * only keys not already present. Malformed text must throw an Exception that names a 1-based
 * character position without quoting the text. Two table-driven suites pair each well-formed input
 * with its expected pairs and each malformed input with the position its message must name.
 * Together the cases fix the parsing rules: whitespace around keys and values is trimmed, empty
 * segments between semicolons are skipped, a double-quoted value may hold semicolons and equals
 * signs, and a doubled quote inside quotes stands for one quote.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ConnectionString.h"
#include "engine/Exception.h"
#include "support/TempDatabase.h"

namespace {

using engine::ConnectionString;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The whole vector is compared, so the count of eighteen pairs and their order both matter, and
// the space inside the unquoted path must not split the value.
TEST(ConnectionStringTest, TheProgramsStringGivesItsEighteenPairsInOrder) {
  const ConnectionString settings =
      ConnectionString::Parse(testing_support::JetConnectionString("/data/some folder/x.db"));
  const Pairs expected = {
      {"Provider", "Microsoft.Jet.OLEDB.4.0"},
      {"User ID", "Admin"},
      {"Data Source", "/data/some folder/x.db"},
      {"Mode", "ReadWrite"},
      {"Extended Properties", ""},
      {"Jet OLEDB:System database", ""},
      {"Jet OLEDB:Registry Path", ""},
      {"Jet OLEDB:Database Password", ""},
      {"Jet OLEDB:Engine Type", "5"},
      {"Jet OLEDB:Database Locking Mode", "1"},
      {"Jet OLEDB:Global Partial Bulk Ops", "2"},
      {"Jet OLEDB:Global Bulk Transactions", "1"},
      {"Jet OLEDB:New Database Password", ""},
      {"Jet OLEDB:Create System Database", "False"},
      {"Jet OLEDB:Encrypt Database", "False"},
      {"Jet OLEDB:Don't Copy Locale on Compact", "False"},
      {"Jet OLEDB:Compact Without Replica Repair", "False"},
      {"Jet OLEDB:SFP", "False"},
  };
  EXPECT_EQ(settings.pairs(), expected);
}

TEST(ConnectionStringTest, FindComparesKeysIgnoringCaseAndTellsEmptyFromMissing) {
  const ConnectionString settings =
      ConnectionString::Parse(testing_support::JetConnectionString("/x.db"));
  // The key is matched ignoring case, but the value comes back exactly as it was written.
  EXPECT_EQ(settings.Find("data source"), "/x.db");
  EXPECT_EQ(settings.Find("PROVIDER"), "Microsoft.Jet.OLEDB.4.0");
  // Find returns an optional: a key present with an empty value gives an engaged empty string,
  // while an absent key gives nullopt, and Get falls back to its default only in the absent case.
  EXPECT_EQ(settings.Find("jet oledb:database password"), "");
  EXPECT_EQ(settings.Find("Password"), std::nullopt);
  EXPECT_EQ(settings.Get("Password", "none"), "none");
  EXPECT_EQ(settings.Get("mode", "none"), "ReadWrite");
}

TEST(ConnectionStringTest, FindTakesTheFirstOfRepeatedKeys) {
  // "A" and "a" both match once case is ignored; the earlier pair, with value "1", is the one
  // returned.
  EXPECT_EQ(ConnectionString::Parse("A=1;a=2").Find("A"), "1");
}

TEST(ConnectionStringTest, AddIfMissingKeepsTheGivenSettingAndTakesAnyValue) {
  ConnectionString settings = ConnectionString::Parse("mode=Read");
  // "mode" is already present under other casing, so this call leaves "mode=Read" as it is.
  settings.AddIfMissing("Mode", "ReadWrite");
  settings.AddIfMissing("Provider", "P;x=\"y\"");
  // The value with a semicolon and quotes is stored verbatim as a pair, so AddIfMissing takes any
  // value without quoting it.
  EXPECT_EQ(settings.pairs(), (Pairs{{"mode", "Read"}, {"Provider", "P;x=\"y\""}}));
}

struct WellFormed {
  const char* text;
  Pairs pairs;
};

class ConnectionStringForms : public ::testing::TestWithParam<WellFormed> {};

TEST_P(ConnectionStringForms, Parse) {
  // The input text is streamed on failure so the report shows which case broke.
  EXPECT_EQ(ConnectionString::Parse(GetParam().text).pairs(), GetParam().pairs) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringForms,
    ::testing::Values(WellFormed{"", {}}, WellFormed{"A=1;", {{"A", "1"}}},
                      WellFormed{" A = 1 ; B=2", {{"A", "1"}, {"B", "2"}}},
                      WellFormed{"A=1;;B=2;;", {{"A", "1"}, {"B", "2"}}},
                      WellFormed{"A=\"x;y=z\"", {{"A", "x;y=z"}}},
                      WellFormed{"A=\"say \"\"hi\"\"\";B=\"\"", {{"A", "say \"hi\""}, {"B", ""}}},
                      WellFormed{"A=\"q\" ;B=", {{"A", "q"}, {"B", ""}}},
                      WellFormed{"Data Source=/a b/c.db", {{"Data Source", "/a b/c.db"}}}));

struct Malformed {
  const char* text;
  int position;  // counted from 1
};

class MalformedConnectionString : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedConnectionString, ThrowsNamingThePositionButNotTheText) {
  try {
    ConnectionString::Parse(GetParam().text);
    FAIL() << "parsed: " << GetParam().text;
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find("at character " + std::to_string(GetParam().position) + ":"),
              std::string::npos)
        << error.Message();
    // Each input holds "secret" where a password would be, and the message must not contain it.
    EXPECT_EQ(error.Message().find("secret"), std::string::npos) << error.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedConnectionString,
                         ::testing::Values(Malformed{"A=1;secret", 5},
                                           Malformed{"A=1;Pwd=\"secret", 9},
                                           Malformed{"A=1;=secret", 5},
                                           Malformed{"Pwd=\"secret\"x;B=2", 13},
                                           Malformed{"Pwd=\"a\"\"secret", 5}));

}  // namespace
