// The SQLite engine's checks of its file: before opening (what is at the path, its header, the
// rights writing needs) and while open (the moved-file guard: the file, its write-ahead log and
// its index are still the ones at the path).
#include "engine/sqlite/SqliteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/Exception.h"
#include "engine/sqlite/SqliteConnection.h"

namespace engine::sqlite {

using Kind = EngineError::Kind;

void CannotOpen(const std::string& message, std::string code) {
  throw EngineError(Kind::CannotOpen, message, std::move(code));
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string DamagedText(const std::string& engine_message) {
  return "is damaged (" + engine_message + ") and needs to be repaired from a backup";
}

std::string MovedText(const std::string& path, const std::string& why) {
  return "The database file " + Quoted(path) + " was moved or replaced while it was open (" + why +
         "). Nothing was written to it; open the database again to use the file now at that path.";
}

std::string LogReplacedText(const std::string& path, const std::string& why) {
  return "The write-ahead log of the database file " + Quoted(path) +
         " was deleted or replaced by another program while the database was open (" + why +
         "). Nothing more was written; the changes this window saved since the log was replaced "
         "may be lost; open the database again to start afresh with it as it is now.";
}

void CheckPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      CannotOpen("The database file " + Quoted(path) + " does not exist.");
    }
    CannotOpen("The database file " + Quoted(path) + " cannot be reached: " + ErrnoText(error) +
               ".");
  }
  if (S_ISDIR(info.st_mode)) {
    CannotOpen("The database " + Quoted(path) + " is a folder, not a database file.");
  }
  if (!S_ISREG(info.st_mode)) {
    CannotOpen("The database " + Quoted(path) + " is not a regular file.");
  }
  if (info.st_size == 0) {
    CannotOpen("The database file " + Quoted(path) + " is empty, not a database.");
  }
}

sqlite3_file* MainFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return nullptr;
  }
  return file;
}

int ReadHeader(sqlite3* db, unsigned char (&header)[20]) {
  std::memset(header, 0, sizeof header);
  sqlite3_file* file = MainFile(db);
  if (file == nullptr) return SQLITE_CANTOPEN;
  const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
  return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

bool IsSqliteHeader(const unsigned char (&header)[20]) {
  return std::memcmp(header, "SQLite format 3", 16) == 0;  // 15 letters and the closing zero
}

void CheckHeader(sqlite3* db, const std::string& path) {
  if (MainFile(db) == nullptr) CannotOpen("The database file " + Quoted(path) + " cannot be read.");
  unsigned char header[20];
  const int rc = ReadHeader(db, header);
  if (rc != SQLITE_OK) {
    CannotOpen("The database file " + Quoted(path) + " cannot be read: " + sqlite3_errstr(rc) + ".",
               std::to_string(rc));
  }
  if (std::memcmp(header + 4, "Standard Jet DB", 15) == 0 ||
      std::memcmp(header + 4, "Standard ACE DB", 15) == 0) {
    CannotOpen("The file " + Quoted(path) +
               " is a Microsoft Access database; this program opens SQLite databases.");
  }
  if (!IsSqliteHeader(header)) {
    CannotOpen("The file " + Quoted(path) + " is not a SQLite database.");
  }
}

void CheckWritable(const std::string& path, const std::filesystem::path& absolute) {
  if (access(absolute.c_str(), W_OK) != 0) {
    CannotOpen("The database file " + Quoted(path) + " cannot be written: " + ErrnoText(errno) +
               ".");
  }
  const std::filesystem::path folder = absolute.parent_path();
  if (access(folder.c_str(), W_OK) != 0) {
    CannotOpen("The folder " + Quoted(folder.string()) + " of the database " + Quoted(path) +
               " cannot be written (" + ErrnoText(errno) +
               "); the database keeps its journal files beside it.");
  }
}

std::optional<SqliteConnection::FileId> SqliteConnection::IdAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::string SqliteConnection::FileMoved() const {
  // SQLite's own test (SQLITE_FCNTL_HAS_MOVED) compares the inode at the path with its file's;
  // this one compares the device too, and reads the header for an overwrite in place. Two
  // system calls before every change.
  const std::optional<FileId> at_path = IdAt(absolute_);
  if (!at_path) return "there is no file at that path now";
  if (*at_path != file_) return "another file is at that path now";
  unsigned char header[20];
  if (ReadHeader(db_.get(), header) == SQLITE_OK && !IsSqliteHeader(header)) {
    return "it was overwritten by a file that is not a SQLite database";
  }
  return "";
}

std::string SqliteConnection::LogReplaced() const {
  // Another program that finds no log, or a log and index other than these, writes its commits
  // where this connection never looks, and this connection's commits go where nobody else does.
  // Two system calls before every change.
  for (const auto& [suffix, id] : {std::pair{"-wal", wal_}, std::pair{"-shm", shm_}}) {
    if (!id) continue;
    const std::string journal = journals_ + suffix;
    const std::optional<FileId> now = IdAt(journal);
    if (!now) return Quoted(journal) + " was deleted";
    if (*now != *id) return Quoted(journal) + " is another file now";
  }
  return "";
}

void SqliteConnection::CheckFileAtPath() const {
  const std::string why = FileMoved();
  if (!why.empty()) throw EngineError(Kind::ConnectionLost, MovedText(path_, why));
  const std::string log = LogReplaced();
  if (!log.empty()) throw EngineError(Kind::ConnectionLost, LogReplacedText(path_, log));
}

void SqliteConnection::LetGoOfReplacedLog() {
  // The log this connection wrote holds pages older than those another program has committed
  // since through the log now at the path: copied into the file, they would undo those commits.
  // The log and index at the path are that program's.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  db_.reset();
}

void SqliteConnection::LetGoOfMovedFile() {
  if (db_ == nullptr || FileMoved().empty()) return;  // SQLite closes as usual
  // SQLite's close would copy the write-ahead log into the file it has open (through the
  // descriptor, so into the text now there after an overwrite in place) and leave the log at the
  // path when it notices a move, where it would be applied to whatever database is put there.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  unsigned char header[20];
  if (IdAt(absolute_) != file_ && ReadHeader(db_.get(), header) == SQLITE_OK &&
      IsSqliteHeader(header)) {
    // The open file may live on under another name: it keeps what was committed to it. (One that
    // was deleted takes the checkpoint too, where nothing can read it any more.)
    sqlite3_wal_checkpoint_v2(db_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  db_.reset();
  for (const auto& [suffix, id] : {std::pair{"-wal", wal_}, std::pair{"-shm", shm_}}) {
    const std::string journal = journals_ + suffix;
    if (id && IdAt(journal) == id) unlink(journal.c_str());
  }
}

}  // namespace engine::sqlite
