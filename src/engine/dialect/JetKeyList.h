#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A statement that picks the rows of one table by a list of whole-number keys,
//
//   SELECT ... FROM t WHERE c IN (3, 7, 12)      or      INSERT INTO n ... SELECT ... (the same)
//
// read so that an engine can hand the keys over as one bound value instead of compiling a list
// of millions of literals. Only the dialect's words decide; each engine then checks the key
// column's type in its own catalog before it relies on the list meaning the same rows there.
namespace engine {

struct JetKeyList {
  std::string table;   // the one table the statement reads, as written (without quotes)
  std::string column;  // the key column, as written, without a qualifier
  // Where the condition begins, and the key column as written there ("t.c"):
  // sql.substr(condition, column_end - condition).
  std::size_t condition = 0;
  std::size_t column_end = 0;
  std::size_t in = 0;  // where the word IN begins in the statement
  // The IN list in the statement, its parentheses included: sql.substr(begin, end - begin).
  std::size_t begin = 0;
  std::size_t end = 0;
  // The keys as plain decimal numbers ("007" as 7, "-0" as 0), comma-separated, in the
  // statement's order, duplicates kept, between the two characters an engine asked for.
  std::string keys;
  std::int64_t smallest = 0;
  std::int64_t largest = 0;
};

// The key list of `sql` when the statement has exactly that shape: its first word SELECT or
// INSERT; no placeholder anywhere; one FROM at the outer level, naming one table, then WHERE
// with one condition, "c IN (...)" or "t.c IN (...)", ending the statement (semicolons and
// comments aside); every key a whole number of at most 64 bits, optionally negative. Nothing for
// any other statement, one the tokens cannot read among them, so that it takes the engine's
// ordinary path and fails there as it always has. Reads the tokens one at a time, holding none.
std::optional<JetKeyList> FindJetKeyList(std::string_view sql, char open, char close);

// The most runs of keys a statement picks its rows by, one condition a run; a list of more runs
// is bound as one value. A condition a run costs the engine's planner more than a bound list
// above some dozens, and the lists of a selection (ranges of rows shown) are seldom that many.
inline constexpr std::size_t kJetMostKeyRuns = 64;

// One run of consecutive keys, both ends included.
struct JetKeyRun {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The keys of `list` as the runs of consecutive numbers they make, smallest first: no two runs
// overlap or touch, and every key is in one of them (a key listed twice once). Nothing when they
// make more than `most` runs, or a run would begin at the smallest 64-bit number (which the
// engines' SQL cannot spell as one literal).
std::optional<std::vector<JetKeyRun>> JetKeyRuns(const JetKeyList& list, std::size_t most);

// The condition "the column is in `runs`", with `column` the column as the statement writes it:
// "c BETWEEN 3 AND 7 OR c = 12", for a list that JetKeyRuns made.
std::string JetKeyRunCondition(std::string_view column, const std::vector<JetKeyRun>& runs);

}  // namespace engine
