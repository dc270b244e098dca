#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace engine::sqlite {

// One connection's work locks (see Connection::TryLockWork), in a lock file of their own beside
// the database: "<database>-worklock", where <database> is the file's name as SQLite resolved
// it, so every path to one database file meets in one lock file. Each work name is an
// open-file-description lock on one byte of it, taken through this object's own descriptor:
// - such a lock keeps out every other descriptor, of another process or of another connection
//   of this one, and the kernel drops it when its descriptor closes or the process dies, however
//   it dies: no lock outlives its holder;
// - the database file itself is never opened here, so no descriptor of it is ever closed under
//   SQLite (closing one would drop every POSIX lock the process holds on it).
//
// The file is made when a lock is first taken (with the database file's permissions and, made by
// root, its owner) and removed when the last lock in it is released, by whoever releases it
// last; a file left by a process that died is empty and holds no lock, and goes when the next
// lock there is released. Removing it takes a lock on the whole file first, and a lock is only
// trusted once the file it is in is still the one at the path, so a lock is never taken in a file
// that is just being removed.
class WorkLockFile : public std::enable_shared_from_this<WorkLockFile> {
 public:
  // `database`: the database file's name as SQLite opened it; `shown`: its path in messages.
  WorkLockFile(std::string database, std::string shown);
  // Releases this connection's locks: a lock that outlives the connection no longer holds.
  ~WorkLockFile();
  WorkLockFile(const WorkLockFile&) = delete;
  WorkLockFile& operator=(const WorkLockFile&) = delete;

  // The lock for `name` (letter case does not count), or nullptr when it is held, here or
  // anywhere else. Throws EngineError (General) naming the database when the lock file cannot
  // be made or opened (a folder that cannot be written, a file of another user's).
  std::unique_ptr<WorkLock> TryLock(std::string_view name);

 private:
  friend class SqliteWorkLock;

  void Release(off_t byte);
  void Open();
  // Closes the descriptor, removing the file first when nobody else holds a lock in it.
  void CloseRemovingWhenUnused();
  // Whether the file at the path is the one this object has open.
  bool AtPath() const;
  // Whether what keeps `byte` from being locked is a lock on the whole file: another connection
  // removing it.
  bool BeingRemoved(off_t byte) const;
  [[noreturn]] void Fail(const std::string& why) const;

  std::string database_;
  std::string path_;
  std::string shown_;
  int fd_ = -1;
  std::set<off_t> held_;  // this descriptor's own locks would not keep it out
};

}  // namespace engine::sqlite
