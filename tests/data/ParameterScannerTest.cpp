/*
 * Checks that ScanParameters rewrites each :name marker into a positional ? and lists the names in
 * order of appearance, duplicates included. Markers inside quotes, bracketed or backquoted names
 * and comments are left untouched. When nothing changes, the scanned text may be absent, so an
 * absent text is compared as the original.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/AdoCommand.h"

namespace {

struct ScanCase {
  std::string text;
  std::string positional;
  std::vector<std::string> names;
};

class ParameterScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ParameterScannerTest, TurnsMarkersIntoPlaceholders) {
  const ScanCase& c = GetParam();
  const ScannedStatement scanned = ScanParameters(c.text);
  EXPECT_EQ(scanned.text.value_or(c.text), c.positional);
  EXPECT_EQ(scanned.names, c.names);
}

// Outside quotes a doubled colon collapses to one and marks nothing, so ':::x' yields ':?'. A
// colon followed by a space, or ending the text, stays as it is. Anything left open, such as a
// quote, bracket or block comment, keeps the rest of the text verbatim. A name stops at the first
// character that is not a letter, digit, underscore or '$', as ':1.5' shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParameterScannerTest,
    ::testing::Values(
        ScanCase{"Insert Into NewTable (oldtableID, oldtable_Name, price) \n"
                 "Values (:oldtableID, :oldtable_Name, :price)                \n",
                 "Insert Into NewTable (oldtableID, oldtable_Name, price) \n"
                 "Values (?, ?, ?)                \n",
                 {"oldtableID", "oldtable_Name", "price"}},
        ScanCase{"Drop table NewTable", "Drop table NewTable", {}},
        ScanCase{"select :a, :a, :B1_x", "select ?, ?, ?", {"a", "a", "B1_x"}},
        ScanCase{
            "select '10::30', 'it''s :not', :yes", "select '10::30', 'it''s :not', ?", {"yes"}},
        ScanCase{"select \"col:x\", [odd :name] from t where a = :v",
                 "select \"col:x\", [odd :name] from t where a = ?",
                 {"v"}},
        ScanCase{"select 1 -- :comment\n, :after /* :block */",
                 "select 1 -- :comment\n, ? /* :block */",
                 {"after"}},
        ScanCase{"select '10::30' as t, 10::30, a ::b", "select '10::30' as t, 10:30, a :b", {}},
        ScanCase{"x = : y and z = :", "x = : y and z = :", {}},
        ScanCase{"unterminated 'quote :p", "unterminated 'quote :p", {}},
        ScanCase{"where name = :имя", "where name = ?", {"имя"}},
        // Backquotes quote a name as "" and [] do; '$' belongs to a word, as the engines read it.
        ScanCase{"Select `a:b` From t Where x = :v", "Select `a:b` From t Where x = ?", {"v"}},
        ScanCase{"select :a$1, :1.5", "select ?, ?.5", {"a$1", "1"}},
        ScanCase{"select :a /* open :b", "select ? /* open :b", {"a"}},
        ScanCase{"select [open :b", "select [open :b", {}},
        ScanCase{"select :::x, :'t'", "select :?, :'t'", {"x"}}));

}  // namespace
