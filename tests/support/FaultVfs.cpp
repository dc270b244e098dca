/*
 * A test SQLite VFS that wraps the default one. Open puts the lower VFS's file object right after
 * a ShimFile in the same allocation, and every io method forwards to that lower file. Write and
 * Sync first go through Count, which raises a per-kind counter in the one file-scope State, runs a
 * one-shot write hook at its target count, and returns the armed error code from the armed count
 * on. Sleep counts the 1 ms pauses as lock waits. A FaultVfs object makes the shim the default VFS
 * while it lives, and its methods only set or read the shared State, so only one may exist at a
 * time.
 */
#include "support/FaultVfs.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr const char* kName = "recordcopy-fault";

// Everything the C callbacks need lives here, at file scope, because SQLite hands them no pointer
// back to a FaultVfs object.
struct State {
  // The VFS wrapped, found once by the first construction and kept for later objects.
  sqlite3_vfs* below = nullptr;
  // Indexed by the Operation's value: 0 for writes, 1 for syncs.
  long counts[2] = {0, 0};
  // An absolute count, not a distance from now: FailFrom adds the current count to `k`.
  long fail_from[2] = {0, 0};  // 0: not armed
  int code = SQLITE_OK;
  long hook_at = 0;
  std::function<void()> hook;
  long waits = 0;
  bool live = false;
};
State state;
sqlite3_vfs shim{};

// Our file object: the shim's methods, then the file of the VFS below right after it.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* below;
};

// The cast holds because `base` is ShimFile's first member, so SQLite's pointer to the file is
// also a pointer to the ShimFile.
sqlite3_file* Below(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->below; }

// The result for one more operation of `kind`: SQLITE_OK to let it through.
int Count(FaultVfs::Operation kind) {
  const int i = static_cast<int>(kind);
  const long n = ++state.counts[i];
  // The hook runs before the failure check and before the write reaches the file. It is moved out
  // and cleared before it is called, so a hook that writes again or arms a new hook does not run
  // twice. Example: HookWrite(3, h) when 10 writes were counted sets hook_at to 13, so the 13th
  // write calls h.
  if (kind == FaultVfs::Operation::Write && state.hook && n == state.hook_at) {
    const std::function<void()> hook = std::move(state.hook);
    state.hook = nullptr;
    hook();
  }
  // Example: FailFrom(Sync, 2, SQLITE_FULL) after 5 syncs sets fail_from to 7. The 6th sync
  // passes, and the 7th and every one after it return SQLITE_FULL. The counter still rises for the
  // failed ones.
  if (state.fail_from[i] > 0 && n >= state.fail_from[i]) return state.code;
  return SQLITE_OK;
}

int Close(sqlite3_file* f) {
  sqlite3_file* below = Below(f);
  // The lower file is closed only if its own open set methods on it.
  const int rc = below->pMethods != nullptr ? below->pMethods->xClose(below) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}
// Reads and the methods below are passed straight on and never counted or failed.
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return Below(f)->pMethods->xRead(Below(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (const int rc = Count(FaultVfs::Operation::Write); rc != SQLITE_OK) return rc;
  return Below(f)->pMethods->xWrite(Below(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Below(f)->pMethods->xTruncate(Below(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (const int rc = Count(FaultVfs::Operation::Sync); rc != SQLITE_OK) return rc;
  return Below(f)->pMethods->xSync(Below(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Below(f)->pMethods->xFileSize(Below(f), size);
}
int Lock(sqlite3_file* f, int level) { return Below(f)->pMethods->xLock(Below(f), level); }
int Unlock(sqlite3_file* f, int level) { return Below(f)->pMethods->xUnlock(Below(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Below(f)->pMethods->xCheckReservedLock(Below(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Below(f)->pMethods->xFileControl(Below(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Below(f)->pMethods->xSectorSize(Below(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Below(f)->pMethods->xDeviceCharacteristics(Below(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Below(f)->pMethods->xShmMap(Below(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Below(f)->pMethods->xShmLock(Below(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Below(f)->pMethods->xShmBarrier(Below(f)); }
int ShmUnmap(sqlite3_file* f, int delete_flag) {
  return Below(f)->pMethods->xShmUnmap(Below(f), delete_flag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Below(f)->pMethods->xFetch(Below(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return Below(f)->pMethods->xUnfetch(Below(f), offset, page);
}

// Version 3 of the io methods, so SQLite may also use the shared-memory and memory-mapped fetch
// entries, which forward as well.
const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<ShimFile*>(f);
  file->base.pMethods = nullptr;
  // The lower file object sits right after the ShimFile, in the space that the larger szOsFile set
  // at construction reserves.
  file->below = reinterpret_cast<sqlite3_file*>(file + 1);
  std::memset(file->below, 0, state.below->szOsFile);
  const int rc = state.below->xOpen(state.below, name, file->below, flags, out_flags);
  // Methods are set only when the lower open set its own, so SQLite sees a failed open just as it
  // would see it on the lower VFS.
  if (file->below->pMethods != nullptr) file->base.pMethods = &kMethods;
  return rc;
}

int Sleep(sqlite3_vfs*, int microseconds) {
  // The busy handler's first pause of each wait is 1000 microseconds, so each such sleep counts
  // one wait begun.
  if (microseconds == 1000) ++state.waits;
  return state.below->xSleep(state.below, microseconds);
}

}  // namespace

FaultVfs::FaultVfs() {
  if (state.live) throw std::logic_error("one FaultVfs at a time");
  if (state.below == nullptr) {
    state.below = sqlite3_vfs_find(nullptr);
    // Copying the whole lower VFS keeps its other entries, such as xAccess, going straight to it;
    // only the name, the file size, xOpen and xSleep are the shim's own.
    shim = *state.below;
    shim.pNext = nullptr;
    shim.zName = kName;
    shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + state.below->szOsFile;
    shim.xOpen = Open;
    shim.xSleep = Sleep;
  }
  state.live = true;
  // Construction starts disarmed, with zero counts, before the shim becomes the default.
  Stop();
  ResetCounts();
  sqlite3_vfs_register(&shim, 1);
}

FaultVfs::~FaultVfs() {
  Stop();
  // Files opened through the shim may outlive it: it stays registered, just not the default.
  sqlite3_vfs_register(state.below, 1);
  state.live = false;
}

void FaultVfs::FailFrom(Operation operation, long k, int code) {
  const int i = static_cast<int>(operation);
  state.fail_from[i] = state.counts[i] + k;
  state.code = code;
}

void FaultVfs::HookWrite(long k, std::function<void()> hook) {
  state.hook_at = state.counts[0] + k;
  state.hook = std::move(hook);
}

void FaultVfs::Stop() {
  // Counts are kept; ResetCounts clears them.
  state.fail_from[0] = state.fail_from[1] = 0;
  state.hook = nullptr;
  state.hook_at = 0;
}

long FaultVfs::Count(Operation operation) const {
  return state.counts[static_cast<int>(operation)];
}

void FaultVfs::ResetCounts() {
  Stop();
  state.counts[0] = state.counts[1] = 0;
  state.waits = 0;
}

long FaultVfs::Waits() const { return state.waits; }

}  // namespace testing_support
