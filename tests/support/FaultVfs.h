#pragma once

#include <sqlite3.h>

#include <functional>

namespace testing_support {

// A thin VFS over the default one, the way SQLite tests itself: it counts the writes and syncs
// of every file it opens and, once armed, fails them from the k-th on with a chosen result code
// (SQLITE_FULL: the disk is full and stays full; SQLITE_IOERR_WRITE: the device fails), or calls
// a hook there (a crash test stops the process). While an object lives, the shim is the default
// VFS, so every connection opened meanwhile (the program's own too) goes through it; destroying
// it makes the previous default the default again and disarms it. Files opened through it keep
// working afterwards, as plain pass-through. One object at a time.
class FaultVfs {
 public:
  enum class Operation { Write, Sync };

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // The `k`-th (1-based) `operation` counted from now, and every one after it until Stop(),
  // fails with `code` without touching the file.
  void FailFrom(Operation operation, long k, int code);
  // The `k`-th write counted from now calls `hook`, once, before it is done.
  void HookWrite(long k, std::function<void()> hook);
  // No more failures or hooks.
  void Stop();

  // Writes or syncs since the last ResetCounts (or since construction), failed ones included.
  // ResetCounts also disarms, as Stop does.
  long Count(Operation operation) const;
  void ResetCounts();
  // How many waits for another connection's lock SQLite's busy handler began: the handler's
  // first pause of every wait is of 1 ms.
  long Waits() const;
};

}  // namespace testing_support
