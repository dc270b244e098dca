// The other process of LockHolder: takes the lock, says "y" (or "n") on standard output and
// waits to be killed.
//   lock_holder <database> <work lock name, or "" for SQLite's write lock>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "support/TempDatabase.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string path = argv[1];
  const std::string name = argv[2];
  char said = 'n';
  sqlite3* db = nullptr;
  std::unique_ptr<engine::Connection> connection;
  std::unique_ptr<engine::WorkLock> lock;
  try {
    if (name.empty()) {
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK) {
        said = 'y';
      }
    } else {
      connection = engine::Connect(
          engine::ConnectionString::Parse(testing_support::JetConnectionString(path)));
      lock = connection->TryLockWork(name);
      if (lock != nullptr) said = 'y';
    }
  } catch (...) {
  }
  if (write(STDOUT_FILENO, &said, 1) != 1) return 2;
  for (;;) pause();
}
