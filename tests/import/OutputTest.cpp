// What the command writes: a line per table with its rows and seconds, a summary line, and a
// progress bar only on a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "LibmdbReading.h"
#include "import/ImportCommand.h"
#include "support/TempDatabase.h"

namespace {

std::string OutputOf(bool terminal, const std::vector<std::string>& tables) {
  testing_support::TempDatabase target;
  std::vector<std::string> arguments{import_testing::TestFile("nwind.mdb").string(),
                                     target.path().string()};
  arguments.insert(arguments.end(), tables.begin(), tables.end());
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(import::RunImport(arguments, out, err, terminal), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  return out.str();
}

TEST(Output, ALinePerTableThenASummary) {
  const std::string out = OutputOf(false, {"Shippers", "Order Details"});
  EXPECT_TRUE(std::regex_match(out, std::regex("Shippers: 3 rows, [0-9]+\\.[0-9]{2} s\n"
                                               "Order Details: 2155 rows, [0-9]+\\.[0-9]{2} s\n"
                                               "2 of 2 tables copied, 2158 rows, [0-9.]+ s\n")))
      << out;
}

// A warning line per thing left out, naming its table, and the summary counts those tables.
TEST(Output, WarningsThenASummaryThatCountsThem) {
  testing_support::TempDatabase target;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(import::RunImport({import_testing::TestFile("testIndexPropertiesV2000.mdb").string(),
                               target.path().string(), "TableIgnoreNulls1", "TableUnique1_temp"},
                              out, err, false),
            import::kSomethingLeftOut);
  EXPECT_TRUE(
      std::regex_match(out.str(), std::regex("TableIgnoreNulls1: 10 rows, [0-9.]+ s\n"
                                             "TableUnique1_temp: 10 rows, [0-9.]+ s\n"
                                             "2 of 2 tables copied, 20 rows, [0-9.]+ s; 1 with "
                                             "something left out\n")))
      << out.str();
  EXPECT_EQ(err.str(),
            "recordcopy-import: warning: Table \"TableUnique1_temp\": its keys could not be read "
            "(libmdb cannot read its index definitions); they were not created.\n");
}

TEST(Output, AProgressBarOnlyOnATerminal) {
  const std::string terminal = OutputOf(true, {"Order Details"});
  EXPECT_NE(terminal.find("Order Details ["), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("/2155 rows"), std::string::npos) << terminal;
  // The bar is cleared before the table's line.
  EXPECT_NE(terminal.find("\r\033[KOrder Details: 2155 rows, "), std::string::npos) << terminal;
  const std::string plain = OutputOf(false, {"Order Details"});
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(plain.find('\033'), std::string::npos);
}

}  // namespace
