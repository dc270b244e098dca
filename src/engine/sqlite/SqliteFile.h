#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

// The checks of a database file before and while it is open, and the texts that name it: shared
// by the SQLite engine's files, not part of its interface.
namespace engine::sqlite {

// Throws EngineError (CannotOpen) with `message` and SQLite's code, if any.
[[noreturn]] void CannotOpen(const std::string& message, std::string code = {});
// A path in double quotes, as messages show it.
std::string Quoted(const std::string& path);
// The system's text for `errno` value `error`.
std::string ErrnoText(int error);
// After "The database file "..." " (or "... cannot be opened: it ").
std::string DamagedText(const std::string& engine_message);
// The whole message for a database file moved or replaced while open; `why` says how.
std::string MovedText(const std::string& path, const std::string& why);
// The whole message for a write-ahead log or index replaced while the database was open.
std::string LogReplacedText(const std::string& path, const std::string& why);

// The checks that need no open handle. Nothing here opens the file: closing any descriptor of
// a database file drops every POSIX lock this process holds on it, including those of other
// connections, so the file is read only through SQLite's own file layer (CheckHeader).
void CheckPath(const std::string& path);
// The main database file of `db` in SQLite's file layer; nullptr when there is none.
sqlite3_file* MainFile(sqlite3* db);
// The first bytes of the open database file, read through SQLite's own file layer; the result
// code of the read (a short read fills with zeros and counts as read).
int ReadHeader(sqlite3* db, unsigned char (&header)[20]);
bool IsSqliteHeader(const unsigned char (&header)[20]);
// Refuses a file that is not a SQLite database (an Access database named as such).
void CheckHeader(sqlite3* db, const std::string& path);
// Writing also needs the folder: the write-ahead journal and its index are files beside the
// database, created by the first connection.
void CheckWritable(const std::string& path, const std::filesystem::path& absolute);

}  // namespace engine::sqlite
