#include "engine/sqlite/SqliteWorkLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "engine/dialect/JetSyntax.h"
#include "engine/sqlite/SqliteWriters.h"

namespace engine::sqlite {
namespace {

constexpr off_t kSlots = 4096;
// A lock file that changes under a lock this often is being fought over; one or two changes
// happen when another connection removes the file at the same moment.
constexpr int kAttempts = 50;

off_t SlotOf(std::string_view name) { return static_cast<off_t>(HashJetName(name) % kSlots); }

// `length` 0 is the whole file, however long it grows.
bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Whoever can change the database can take its locks, whatever this process's umask, as SQLite
// does for its journals. Failing, the file keeps the umask's mode and this process's owner; a
// connection that then cannot open it says so.
void ShareLikeTheDatabase(int fd, const struct stat& database) {
  if (fchmod(fd, database.st_mode & 0666) != 0) return;
  if (geteuid() == 0 && fchown(fd, database.st_uid, database.st_gid) != 0) return;
}

}  // namespace

class SqliteWorkLock final : public WorkLock {
 public:
  SqliteWorkLock(std::weak_ptr<WorkLockFile> file, off_t byte)
      : file_(std::move(file)), byte_(byte) {}
  ~SqliteWorkLock() override {
    // Once the connection is closed, its descriptor and the lock with it are gone already.
    if (const std::shared_ptr<WorkLockFile> file = file_.lock()) file->Release(byte_);
  }

 private:
  std::weak_ptr<WorkLockFile> file_;
  off_t byte_;
};

WorkLockFile::WorkLockFile(std::string database, std::string shown)
    : database_(std::move(database)), path_(database_ + "-worklock"), shown_(std::move(shown)) {}

WorkLockFile::~WorkLockFile() {
  held_.clear();
  CloseRemovingWhenUnused();
}

std::unique_ptr<WorkLock> WorkLockFile::TryLock(std::string_view name) {
  const off_t byte = SlotOf(name);
  if (held_.count(byte) > 0) return nullptr;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (fd_ < 0) Open();
    if (SetLock(fd_, F_WRLCK, byte, 1)) {
      if (AtPath()) {
        held_.insert(byte);
        return std::make_unique<SqliteWorkLock>(weak_from_this(), byte);
      }
      SetLock(fd_, F_UNLCK, byte, 1);
    } else if (errno != EAGAIN && errno != EACCES) {
      Fail(std::generic_category().message(errno));
    } else if (AtPath() && !BeingRemoved(byte)) {
      return nullptr;  // held by another connection
    }
    // The file this object has open was removed, or is being removed: the lock belongs in the
    // one at the path.
    if (!held_.empty()) {
      if (!AtPath()) Fail("its lock file " + Quoted(path_) + " was removed while work held it");
    } else {
      CloseRemovingWhenUnused();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Fail("its lock file " + Quoted(path_) + " keeps being replaced");
}

void WorkLockFile::Release(off_t byte) {
  if (fd_ < 0 || held_.erase(byte) == 0) return;
  SetLock(fd_, F_UNLCK, byte, 1);
  if (held_.empty()) CloseRemovingWhenUnused();
}

void WorkLockFile::Open() {
  struct stat database {};
  const bool known = stat(database_.c_str(), &database) == 0;
  const mode_t mode = known ? (database.st_mode & 0666) : 0644;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Never through a link: the lock file is this program's own.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      if (known) ShareLikeTheDatabase(fd_, database);
      return;
    }
    if (errno != EEXIST) break;
    fd_ = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) {
      const std::string why = known ? LockFileWriters(fd_, path_, database_, database) : "";
      if (why.empty()) return;
      close(fd_);
      fd_ = -1;
      Fail(why);
    }
    if (errno != ENOENT) break;  // removed between the two: make it again
  }
  Fail("its lock file " + Quoted(path_) + " cannot be made or opened (" +
       std::generic_category().message(errno) + ")");
}

void WorkLockFile::CloseRemovingWhenUnused() {
  if (fd_ < 0) return;
  // Nobody else holds a lock in the file while this descriptor holds all of it.
  if (SetLock(fd_, F_WRLCK, 0, 0) && AtPath()) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

bool WorkLockFile::AtPath() const {
  struct stat open_file {};
  struct stat at_path {};
  return fstat(fd_, &open_file) == 0 && stat(path_.c_str(), &at_path) == 0 &&
         open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

bool WorkLockFile::BeingRemoved(off_t byte) const {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
  // Gone meanwhile (F_UNLCK) counts as removed: the next attempt sees.
  return lock.l_type == F_UNLCK || (lock.l_start == 0 && lock.l_len == 0);
}

void WorkLockFile::Fail(const std::string& why) const {
  throw EngineError(
      EngineError::Kind::General,
      "The database " + Quoted(shown_) + " cannot be locked for this work: " + why + ".");
}

}  // namespace engine::sqlite
