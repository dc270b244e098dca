#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

// Who may change a database file and what lies beside it, counted from permission bits and POSIX
// access lists: shared by the SQLite engine's files, not part of its interface.
//
// Whoever may write the database's folder may put a write-ahead log, a rollback journal or a
// lock file beside the database (or replace the database), and SQLite applies such a log on the
// next read. So the writers of the folder must be among the writers of the database, and so must
// the writers of those files. Writers are counted the same way for each: the owner (not root,
// who may write anything anyway), the group when it may write, every user when others may, and
// each entry of the access list that may write (through its mask). A user outside them all is
// counted among a group's writers when the system's group database makes the user a member.
namespace engine::sqlite {

// Refuses (EngineError CannotOpen, naming the file and the writer) a database `shown` at
// `absolute` whose folder (the folder of the path as given and of the file it leads to), or
// whose -wal, -shm, -journal or -worklock, can be changed by users who may not change the
// database. Nothing is refused on a file system whose server decides who may write (SMB, FUSE),
// where the bits say nothing. Opens nothing: reads only metadata.
void CheckWriters(const std::string& shown, const std::filesystem::path& absolute);

// For the lock file open as `fd` beside the database `database` (whose metadata is `info`): ""
// when only the database's writers may change it, otherwise why not, for a message.
std::string LockFileWriters(int fd, const std::string& lock_path, const std::string& database,
                            const struct stat& info);

}  // namespace engine::sqlite
