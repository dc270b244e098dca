#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Value.h"

// An Access table as libmdb's own row reading shows it, for checking the import against a
// reading that shares none of its code: each value as libmdb's text, with dates as
// "YYYY-MM-DD HH:MM:SS" and Yes/No as 1 or 0. libmdb's text does not tell null from an empty
// string: both are "". OLE Objects are their Digest.
namespace import_testing {

struct LibmdbTable {
  std::vector<std::string> columns;
  std::vector<int> types;  // libmdb's column types (MDB_TEXT, ...)
  std::vector<std::vector<std::string>> rows;
};

// Binary values compare by their size and a hash: "bytes:<size>:<hash>".
std::string Digest(const unsigned char* data, std::size_t size);

LibmdbTable ReadWithLibmdb(const std::filesystem::path& file, const std::string& table);

// Rows as the comparison writes them, one string per row, sorted (the target need not keep the
// file's order): each value as libmdb's text would show it, null and "" alike, currency and
// decimals without trailing zeros, a float to the digits libmdb prints.
std::vector<std::string> ComparableRows(const LibmdbTable& source);
std::vector<std::string> ComparableRows(const std::vector<std::vector<engine::Value>>& rows,
                                        const LibmdbTable& source);

// The rows of DateTestDatabase.mdb's table DateTest, in order, worked out by hand from the days
// Access stores (libmdb's own text for a date before 1900 or after about 2700 is
// "1900-01-00 00:00:00", so it cannot be the reference there).
const std::vector<std::vector<engine::Value>>& DateTestRows();

// Makes the definition of `table` in the Jet 3 file at `file` record one row more than the table
// holds, so that reading it fails after its last row.
void RecordOneRowMore(const std::filesystem::path& file, const std::string& table);

// Makes the column `column` of the first row on `table`'s first data page null in the file at
// `file`, by clearing its bit in the row's null mask.
void MakeFirstRowNull(const std::filesystem::path& file, const std::string& table,
                      const std::string& column);

// Gives the column `column` of `table` (a table whose definition fits one page) the type code
// `type` in the file at `file`.
void SetColumnType(const std::filesystem::path& file, const std::string& table,
                   const std::string& column, unsigned char type);

std::filesystem::path TestFile(const std::string& name);

}  // namespace import_testing

namespace engine {
// How a failing comparison shows a value.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace engine
