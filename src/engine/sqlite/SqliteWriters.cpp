// Who may change a database file, its folder and the files beside it (see SqliteWriters.h). The
// access list is read as the kernel stores it, the system.posix_acl_access attribute, whose
// layout is part of the kernel's interface (linux/posix_acl_xattr.h).
#include "engine/sqlite/SqliteWriters.h"

#include <endian.h>
#include <grp.h>
#include <linux/magic.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "engine/sqlite/SqliteFile.h"

namespace engine::sqlite {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kWhy =
    " can be changed by users who may not change the database; the folder must be writable only "
    "by those who may";

struct Writers {
  bool everyone = false;
  std::set<uid_t> users;
  std::set<gid_t> groups;
  // Users the access list names without the right to write: their own entry decides for them,
  // whatever their groups or others may do.
  std::set<uid_t> held_back;
};

// The raw access list that `get` (getxattr or fgetxattr with the name bound) reads: empty for
// none, as on a file system that keeps none; nullopt when it cannot be read.
template <typename Get>
std::optional<std::vector<char>> AccessList(Get get) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA || errno == ENOTSUP) return std::vector<char>{};
      return std::nullopt;
    }
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t read = get(value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  return std::nullopt;
}

// nullopt for an access list this reading does not know.
std::optional<Writers> WritersOf(const struct stat& info, const std::vector<char>& acl) {
  Writers writers;
  if (info.st_uid != 0) writers.users.insert(info.st_uid);  // the owner may change the bits
  writers.everyone = (info.st_mode & S_IWOTH) != 0;
  if (acl.empty()) {
    if ((info.st_mode & S_IWGRP) != 0) writers.groups.insert(info.st_gid);
    return writers;
  }
  std::uint32_t version = 0;
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (acl.size() < sizeof version || (acl.size() - sizeof version) % kEntry != 0) {
    return std::nullopt;
  }
  std::memcpy(&version, acl.data(), sizeof version);
  if (le32toh(version) != POSIX_ACL_XATTR_VERSION) return std::nullopt;
  struct Entry {
    unsigned tag;
    unsigned perm;
    std::uint32_t id;
  };
  std::vector<Entry> entries;
  unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;  // a list of three entries has no mask
  for (std::size_t at = sizeof version; at < acl.size(); at += kEntry) {
    posix_acl_xattr_entry raw{};
    std::memcpy(&raw, acl.data() + at, kEntry);
    entries.push_back({le16toh(raw.e_tag), le16toh(raw.e_perm), le32toh(raw.e_id)});
    if (entries.back().tag == ACL_MASK) mask = entries.back().perm;
  }
  for (const Entry& entry : entries) {
    const bool writes = (entry.perm & mask & ACL_WRITE) != 0;
    switch (entry.tag) {
      case ACL_USER_OBJ:
      case ACL_MASK:
        break;
      case ACL_USER:
        if (!writes) {
          writers.held_back.insert(entry.id);
        } else if (entry.id != 0) {
          writers.users.insert(entry.id);
        }
        break;
      case ACL_GROUP_OBJ:
        if (writes) writers.groups.insert(info.st_gid);
        break;
      case ACL_GROUP:
        if (writes) writers.groups.insert(entry.id);
        break;
      case ACL_OTHER:
        writers.everyone = (entry.perm & ACL_WRITE) != 0;
        break;
      default:
        return std::nullopt;
    }
  }
  return writers;
}

struct Account {
  std::string name;
  gid_t group;
};

std::optional<Account> AccountOf(uid_t user) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr) return std::nullopt;
  return Account{entry.pw_name, entry.pw_gid};
}

std::string UserName(uid_t user) {
  const std::optional<Account> account = AccountOf(user);
  return "user " + (account ? account->name : std::to_string(user));
}

std::string GroupName(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  int rc = 0;
  while ((rc = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return "group " +
         (rc == 0 && found != nullptr ? std::string(entry.gr_name) : std::to_string(group));
}

// The groups the system's group database gives `user`, its primary group among them; none for a
// user it does not know.
std::vector<gid_t> GroupsOf(uid_t user) {
  const std::optional<Account> account = AccountOf(user);
  if (!account) return {};
  std::vector<gid_t> groups(32);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(account->name.c_str(), account->group, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
  }
  return {account->group};
}

bool MayWrite(const Writers& database, uid_t user) {
  if (database.users.count(user) > 0) return true;
  if (database.held_back.count(user) > 0) return false;
  if (database.everyone) return true;
  if (database.groups.empty()) return false;
  for (const gid_t group : GroupsOf(user)) {
    if (database.groups.count(group) > 0) return true;
  }
  return false;
}

// A writer of `file` that is not among the database's writers, named for a message; "" when
// there is none.
std::string Outsider(const Writers& file, const Writers& database) {
  if (database.everyone) return "";
  if (file.everyone) return "every user";
  for (const gid_t group : file.groups) {
    if (database.groups.count(group) == 0) return GroupName(group);
  }
  for (const uid_t user : file.users) {
    if (!MayWrite(database, user)) return UserName(user);
  }
  return "";
}

// Whether the permission bits decide who may write: not where a server decides (SMB), nor on a
// FUSE file system, whose bits may be made up.
bool BitsDecide(const char* path) {
  struct statfs system {};
  if (statfs(path, &system) != 0) return true;
  switch (static_cast<std::uint32_t>(system.f_type)) {
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

std::optional<Writers> WritersAt(const std::string& path, const struct stat& info) {
  const auto acl = AccessList([&](void* value, std::size_t size) {
    return getxattr(path.c_str(), kAccessList, value, size);
  });
  if (!acl) return std::nullopt;
  return WritersOf(info, *acl);
}

[[noreturn]] void AccessListUnread(const std::string& shown, const std::string& path) {
  CannotOpen("The database file " + Quoted(shown) + " cannot be opened: the access list of " +
             Quoted(path) + " cannot be read.");
}

}  // namespace

void CheckWriters(const std::string& shown, const std::filesystem::path& absolute) {
  char* resolved = realpath(absolute.c_str(), nullptr);
  if (resolved == nullptr) return;  // opening says why
  const std::string file(resolved);
  std::free(resolved);
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  struct stat info {};
  if (!BitsDecide(folder.c_str()) || stat(file.c_str(), &info) != 0) return;
  const std::optional<Writers> database = WritersAt(file, info);
  if (!database) AccessListUnread(shown, file);

  // Whoever may change the folder the path names may put another file or link there.
  std::vector<std::filesystem::path> folders{folder};
  if (absolute.parent_path() != folder) folders.push_back(absolute.parent_path());
  for (const std::filesystem::path& each : folders) {
    struct stat folder_info {};
    if (!BitsDecide(each.c_str()) || stat(each.c_str(), &folder_info) != 0) continue;
    const std::optional<Writers> writers = WritersAt(each.string(), folder_info);
    if (!writers) AccessListUnread(shown, each.string());
    const std::string outsider = Outsider(*writers, *database);
    if (outsider.empty()) continue;
    CannotOpen("The folder " + Quoted(each.string()) + " of the database " + Quoted(shown) + kWhy +
               " (" + outsider + " may write the folder, not the database).");
  }
  for (const char* suffix : {"-wal", "-shm", "-journal", "-worklock"}) {
    const std::string beside = file + suffix;
    struct stat beside_info {};
    if (stat(beside.c_str(), &beside_info) != 0) continue;
    const std::optional<Writers> writers = WritersAt(beside, beside_info);
    if (!writers) AccessListUnread(shown, beside);
    const std::string outsider = Outsider(*writers, *database);
    if (outsider.empty()) continue;
    CannotOpen("The file " + Quoted(beside) + " beside the database " + Quoted(shown) + kWhy +
               ", and so must that file (" + outsider + " may change it, not the database).");
  }
}

std::string LockFileWriters(int fd, const std::string& lock_path, const std::string& database,
                            const struct stat& info) {
  struct stat lock_info {};
  if (!BitsDecide(lock_path.c_str()) || fstat(fd, &lock_info) != 0) return "";
  const std::optional<Writers> database_writers = WritersAt(database, info);
  const auto acl = AccessList(
      [&](void* value, std::size_t size) { return fgetxattr(fd, kAccessList, value, size); });
  const std::optional<Writers> writers = acl ? WritersOf(lock_info, *acl) : std::nullopt;
  if (!database_writers || !writers) {
    return "the access list of its lock file " + Quoted(lock_path) + " cannot be read";
  }
  const std::string outsider = Outsider(*writers, *database_writers);
  if (outsider.empty()) return "";
  return "its lock file " + Quoted(lock_path) + kWhy + ", and so must that file (" + outsider +
         " may change it, not the database)";
}

}  // namespace engine::sqlite
