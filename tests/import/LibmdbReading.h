#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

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

std::filesystem::path TestFile(const std::string& name);

}  // namespace import_testing
