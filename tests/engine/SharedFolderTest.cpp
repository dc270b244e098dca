// A database in a folder others may write: who may change the folder and the files beside the
// database must be among who may change the database, or the database is not opened.
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "support/OrdinaryUser.h"
#include "support/TempDatabase.h"

namespace {

namespace fs = std::filesystem;
using engine::ConnectionString;
using engine::EngineError;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::MadeUpUser;
using testing_support::TempFolder;
using Kind = EngineError::Kind;

// The shared middle of every refusal message: each expected message puts the refused path before
// it and the named writer after it, so the tests compare whole strings.
constexpr const char* kWhy =
    " can be changed by users who may not change the database; the folder must be writable only "
    "by those who may";

// Mode=Read is added only for read_only, so the tests can show that a refusal comes when the
// database is opened, whether or not writing is asked for.
std::unique_ptr<engine::Connection> ConnectTo(const fs::path& path, bool read_only = false) {
  return engine::Connect(ConnectionString::Parse(std::string("Provider=Microsoft.Jet.OLEDB.4.0;") +
                                                 (read_only ? "Mode=Read;" : "") +
                                                 "Data Source=" + path.string()));
}

// Quotes the path as the engine's messages show it. Quotes inside the path are not escaped.
std::string Q(const fs::path& path) { return "\"" + path.string() + "\""; }

// A failing statement records a nonfatal failure with its SQL and SQLite's message, so the test
// goes on. sqlite3_free accepts the null pointer left when nothing failed.
void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "?");
  }
  sqlite3_free(message);
}

// A database in write-ahead mode, as the program leaves one, with OldTable's row "Kept".
void MakeShop(const fs::path& path) {
  sqlite3* db = nullptr;
  // ASSERT_EQ in a void function only returns from MakeShop, so the caller carries on with
  // whatever file exists.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  Exec(db,
       "PRAGMA journal_mode=WAL; create table OldTable (OldTableID integer primary key, "
       "OldTable_Name text(40), price float); insert into OldTable values (1, 'Kept', 1.5);");
  // Closing the last connection in WAL mode normally checkpoints the log and removes it, so the
  // row ends up in the main file.
  sqlite3_close(db);
}

// Ordering by OldTableID makes the returned vector comparable with a fixed list.
std::vector<std::string> Names(engine::Connection& connection) {
  std::vector<std::string> names;
  auto select = connection.Prepare("select OldTable_Name from OldTable order by OldTableID");
  while (select->Step()) names.emplace_back(select->ColumnText(0));
  return names;
}

// Both planted files are tried: each must make the database unopenable, read-write and read-only,
// without changing its bytes.
TEST(SharedFolderTest, ALogOrLockFileAnotherUserPutsInAFolderEveryoneMayWriteIsRefused) {
  const std::optional<MadeUpUser> other = testing_support::MakeUpUser();
  if (!other) GTEST_SKIP() << "acting as a second user needs root (to take a user id of its own)";
  for (const char* planted : {"-wal", "-worklock"}) {
    SCOPED_TRACE(planted);
    TempFolder top;
    // Lets users other than root reach share, since the planting user and the ordinary user both
    // work inside it.
    fs::permissions(top.path(), fs::perms(0755));
    const fs::path share = top / "share";
    fs::create_directory(share);
    // Sticky and writable by all: anyone may add a file such as shop.db-wal beside the database,
    // though not delete another's.
    fs::permissions(share, fs::perms(01777));
    const fs::path shop = share / "shop.db";
    MakeShop(shop);
    // The database stays writable only by its owner, the user running the test, so the planting
    // user can read it but not change it.
    fs::permissions(shop, fs::perms(0644));
    testing_support::RunAs(*other, [&] {
      // The other user may read the database, not change it: a changed copy, its log kept.
      const fs::path mine = share / "mine";
      fs::create_directory(mine);
      fs::copy_file(shop, mine / "shop.db");
      sqlite3* copy = nullptr;
      ASSERT_EQ(sqlite3_open((mine / "shop.db").c_str(), &copy), SQLITE_OK);
      Exec(copy, "insert into OldTable values (2, 'Planted', 0)");
      // With the checkpoint on close turned off, the copy's -wal keeps row 2 instead of folding it
      // into the copy and deleting the log.
      sqlite3_db_config(copy, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite3_close(copy);
      if (std::string(planted) == "-wal") {
        // The log was written against an identical copy of the database, so placed beside the real
        // one it adds the planted row.
        fs::copy_file(mine / "shop.db-wal", share / "shop.db-wal");
      } else {
        // Unreadable to anybody else: before, every copy stopped at it.
        const int fd = creat((share / "shop.db-worklock").c_str(), 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        close(fd);
      }
    });
    // Snapshot to prove the refusal wrote nothing, for example by checkpointing the planted log
    // into the file.
    const std::string bytes = testing_support::ReadFile(shop);
    testing_support::RunAsOrdinaryUser([&] {
      for (const bool read_only : {false, true}) {
        // CaughtEngineError returns the EngineError the lambda throws; any connection is dropped
        // at once.
        const EngineError error = CaughtEngineError([&] { ConnectTo(shop, read_only); });
        EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
        // "every user" comes from the folder's others-write bit.
        EXPECT_EQ(error.Message(), "The folder " + Q(share) + " of the database " + Q(shop) + kWhy +
                                       " (every user may write the folder, not the database).");
      }
    });
    EXPECT_EQ(testing_support::ReadFile(shop), bytes);
    if (std::string(planted) == "-wal") {
      // What the refusal kept out: SQLite itself reads the other user's row.
      EXPECT_EQ(testing_support::CheckedRows(shop, "select OldTable_Name from OldTable"),
                (std::vector<std::string>{"Kept", "Planted"}));
    }
  }
}

// Who owns a file or folder in the cases below, or is its group, or is named by its access list.
enum class Who { Root, Alice, Bob, Member, Team, Everyone };

// Alice and Bob are users of the test's own, unknown to the system; Member is an account of this
// machine whose primary group is Team, so the system's group database makes it a member.
struct People {
  MadeUpUser alice;
  MadeUpUser bob;
  uid_t member;
  gid_t team;

  // Maps a Who to the uid to chown to. Root, Team and Everyone give 0; Team and Everyone have no
  // user of their own, and Named answers for Everyone before calling this.
  uid_t User(Who who) const {
    switch (who) {
      case Who::Alice:
        return alice.uid;
      case Who::Bob:
        return bob.uid;
      case Who::Member:
        return member;
      default:
        return 0;
    }
  }
  // Member and Team share the group team, so a file given to Member's group and one given to Team
  // look the same to the kernel.
  gid_t Group(Who who) const {
    switch (who) {
      case Who::Alice:
        return alice.gid;
      case Who::Bob:
        return bob.gid;
      case Who::Member:
      case Who::Team:
        return team;
      default:
        return 0;
    }
  }
  // Builds the writer phrase of the engine's messages. If getpwuid or getgrgid finds no entry, as
  // for users unknown to the system, the numeric id follows "user " or "group ".
  std::string Named(Who who, bool group) const {
    if (who == Who::Everyone) return "every user";
    if (group) {
      const struct group* entry = getgrgid(Group(who));
      return "group " +
             (entry != nullptr ? std::string(entry->gr_name) : std::to_string(Group(who)));
    }
    const struct passwd* entry = getpwuid(User(who));
    return "user " + (entry != nullptr ? std::string(entry->pw_name) : std::to_string(User(who)));
  }
};

std::optional<People> FindPeople() {
  // The arguments 0 and 1 ask for two distinct made-up users. Callers skip when this returns
  // nothing.
  const std::optional<MadeUpUser> alice = testing_support::MakeUpUser(0);
  const std::optional<MadeUpUser> bob = testing_support::MakeUpUser(1);
  if (!alice || !bob) return std::nullopt;
  for (const char* account : {"daemon", "bin", "nobody"}) {
    const struct passwd* entry = getpwnam(account);
    // Member must be neither root nor in root's group, or cases granting rights to it would not
    // differ from those of Root.
    if (entry != nullptr && entry->pw_uid != 0 && entry->pw_gid != 0) {
      return People{*alice, *bob, entry->pw_uid, entry->pw_gid};
    }
  }
  return std::nullopt;
}

// An entry of an access list beyond those the mode gives.
struct Grant {
  // perm holds read 4, write 2 and execute 1, as in one octal digit of a mode.
  unsigned tag;  // ACL_USER or ACL_GROUP
  Who who;
  unsigned perm;
};

struct Node {
  Who owner;
  Who group;
  // Also carries setgid or sticky bits, such as 02770 or 01777; Apply passes it to chmod
  // unchanged.
  unsigned mode;
  std::vector<Grant> grants = {};
  std::optional<unsigned> mask = std::nullopt;  // every grant's rights when not given
};

// The access list as the kernel stores it: the mode's three entries, the grants, the mask.
std::string AccessList(const People& people, const Node& node) {
  struct Entry {
    unsigned tag;
    unsigned perm;
    std::uint32_t id;
  };
  std::vector<Entry> entries{{ACL_USER_OBJ, (node.mode >> 6) & 7, ~0u}};
  // With no mask given, the mask is the union of the group owner's bits and every grant's bits.
  // For 0755 plus Bob 7 that is 5|7 = 7.
  unsigned mask = (node.mode >> 3) & 7;
  for (const unsigned tag : {unsigned{ACL_USER}, unsigned{ACL_GROUP}}) {
    if (tag == ACL_GROUP) entries.push_back({ACL_GROUP_OBJ, (node.mode >> 3) & 7, ~0u});
    for (const Grant& grant : node.grants) {
      if (grant.tag != tag) continue;
      entries.push_back(
          {tag, grant.perm, tag == ACL_USER ? people.User(grant.who) : people.Group(grant.who)});
      mask |= grant.perm;
    }
  }
  entries.push_back({ACL_MASK, node.mask.value_or(mask), ~0u});
  entries.push_back({ACL_OTHER, node.mode & 7, ~0u});
  const std::uint32_t version = htole32(2);
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& entry : entries) {
    const std::uint16_t tag = htole16(static_cast<std::uint16_t>(entry.tag));
    const std::uint16_t perm = htole16(static_cast<std::uint16_t>(entry.perm));
    const std::uint32_t id = htole32(entry.id);
    bytes.append(reinterpret_cast<const char*>(&tag), sizeof tag);
    bytes.append(reinterpret_cast<const char*>(&perm), sizeof perm);
    bytes.append(reinterpret_cast<const char*>(&id), sizeof id);
  }
  return bytes;
}

// False when the file system keeps no access lists.
bool Apply(const People& people, const fs::path& path, const Node& node) {
  // chown comes before chmod because a chown may clear set-id bits, and the mode given, such as
  // 02770, must be what remains.
  EXPECT_EQ(chown(path.c_str(), people.User(node.owner), people.Group(node.group)), 0)
      << std::strerror(errno);
  EXPECT_EQ(chmod(path.c_str(), node.mode), 0) << std::strerror(errno);
  // Without grants the mode alone decides, so this succeeds even where the file system keeps no
  // access lists.
  if (node.grants.empty()) return true;
  const std::string list = AccessList(people, node);
  // Storing the list replaces the file's access list; the kernel then shows the mask in the mode's
  // group bits.
  if (setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0) {
    return true;
  }
  // Only ENOTSUP counts as "no access lists"; any other error also fails the test.
  EXPECT_EQ(errno, ENOTSUP) << std::strerror(errno);
  return false;
}

struct ShareCase {
  const char* name;
  Node folder;
  Node database;
  const char* beside = "";  // the suffix of a file beside the database, if any
  Node beside_node = {Who::Root, Who::Root, 0644};
  // Empty when the database opens; else the file refused ("folder" or the suffix) and the writer
  // its message names (a user, or the group when `writer_is_group`).
  const char* refused = "";
  Who writer = Who::Everyone;
  bool writer_is_group = false;
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

// Each case sets owners and modes for the folder, the database and perhaps one file beside it. In
// AGroupMayWriteTheFolderButNotTheDatabase, Team may write the folder (02770) but only read the
// database (0640), so the folder is refused naming the group. In
// ATeamFolderWithTheLogOfAnotherMember, Member is in Team, which may write the database (0660), so
// Member's -wal is accepted. In AMemberTheDatabasesAccessListHoldsBack, an entry giving Member
// only read (4) overrides Member's group rights on the database, so the folder Member owns is
// refused.
const ShareCase kShareCases[] = {
    {"RootsOwnFolderAndDatabase", {Who::Root, Who::Root, 0700}, {Who::Root, Who::Root, 0644}},
    {"AUsersDatabaseInRootsFolder", {Who::Root, Who::Root, 0755}, {Who::Alice, Who::Alice, 0644}},
    {"AFolderOfAnotherUser",
     {Who::Bob, Who::Bob, 0755},
     {Who::Alice, Who::Alice, 0644},
     "",
     {},
     "folder",
     Who::Bob},
    {"AStickyFolderEveryoneMayWrite",
     {Who::Root, Who::Root, 01777},
     {Who::Alice, Who::Alice, 0644},
     "",
     {},
     "folder"},
    {"AFolderEveryoneMayWriteWithADatabaseEveryoneMayWrite",
     {Who::Root, Who::Root, 0777},
     {Who::Alice, Who::Alice, 0666}},
    {"AGroupMayWriteTheFolderButNotTheDatabase",
     {Who::Root, Who::Team, 02770},
     {Who::Alice, Who::Team, 0640},
     "",
     {},
     "folder",
     Who::Team,
     true},
    {"ATeamFolderWithTheLogOfAnotherMember",
     {Who::Root, Who::Team, 02770},
     {Who::Alice, Who::Team, 0660},
     "-wal",
     {Who::Member, Who::Team, 0660}},
    {"ATeamFolderAMemberMade",
     {Who::Member, Who::Team, 02770},
     {Who::Alice, Who::Team, 0660},
     "-shm",
     {Who::Member, Who::Team, 0660}},
    {"ATeamFolderOfSomeoneOutsideTheTeam",
     {Who::Bob, Who::Team, 02770},
     {Who::Alice, Who::Team, 0660},
     "",
     {},
     "folder",
     Who::Bob},
    {"AMemberTheDatabasesAccessListHoldsBack",
     {Who::Member, Who::Team, 02770},
     {Who::Alice, Who::Team, 0660, {{ACL_USER, Who::Member, 4}}},
     "",
     {},
     "folder",
     Who::Member},
    {"AFolderWhoseAccessListLetsAnotherUserWrite",
     {Who::Root, Who::Root, 0755, {{ACL_USER, Who::Bob, 7}}},
     {Who::Alice, Who::Alice, 0644},
     "",
     {},
     "folder",
     Who::Bob},
    {"AFolderAndADatabaseThatLetTheSameUserWrite",
     {Who::Root, Who::Root, 0755, {{ACL_USER, Who::Bob, 7}}},
     {Who::Alice, Who::Alice, 0644, {{ACL_USER, Who::Bob, 6}}}},
    {"AFolderWhoseMaskTakesTheRightAway",
     {Who::Root, Who::Root, 0755, {{ACL_USER, Who::Bob, 7}}, 5u},
     {Who::Alice, Who::Alice, 0644}},
    {"AFolderWhoseAccessListLetsAnotherGroupWrite",
     {Who::Root, Who::Root, 0755, {{ACL_GROUP, Who::Bob, 7}}},
     {Who::Alice, Who::Alice, 0644},
     "",
     {},
     "folder",
     Who::Bob,
     true},
    {"ALogEveryoneMayWrite",
     {Who::Root, Who::Root, 0700},
     {Who::Root, Who::Root, 0644},
     "-wal",
     {Who::Root, Who::Root, 0666},
     "-wal"},
    {"AJournalOfAnotherUser",
     {Who::Root, Who::Root, 0755},
     {Who::Alice, Who::Alice, 0644},
     "-journal",
     {Who::Bob, Who::Bob, 0644},
     "-journal",
     Who::Bob},
    {"ALockFileOfAnotherUser",
     {Who::Root, Who::Root, 0755},
     {Who::Alice, Who::Alice, 0644},
     "-worklock",
     {Who::Bob, Who::Bob, 0600},
     "-worklock",
     Who::Bob},
    {"AnIndexOfTheDatabasesOwner",
     {Who::Root, Who::Root, 0755},
     {Who::Alice, Who::Alice, 0644},
     "-shm",
     {Who::Alice, Who::Alice, 0644}},
};

// Empty fixture: it exists only to carry ShareCase parameters.
class SharedFolderCases : public ::testing::TestWithParam<ShareCase> {};

TEST_P(SharedFolderCases, OpensOnlyWhereWhoMayChangeTheFolderMayChangeTheDatabase) {
  const std::optional<People> people = FindPeople();
  if (!people) {
    GTEST_SKIP() << "these cases need root (to own files as other users) and an account of this "
                    "machine with a group of its own";
  }
  const ShareCase& c = GetParam();
  TempFolder top;
  const fs::path share = top / "share";
  fs::create_directory(share);
  const fs::path shop = share / "shop.db";
  MakeShop(shop);
  // Short-circuit: if the database's list cannot be stored, the folder is left untouched before
  // skipping.
  if (!Apply(*people, shop, c.database) || !Apply(*people, share, c.folder)) {
    GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
  }
  // With an empty suffix this is the database's own path, so it is used only when beside is
  // non-empty.
  const fs::path beside = shop.string() + c.beside;
  if (*c.beside != '\0') {
    // Created empty by root, then given the case's owner and mode.
    ASSERT_EQ(close(creat(beside.c_str(), 0600)), 0) << std::strerror(errno);
    Apply(*people, beside, c.beside_node);
  }
  if (*c.refused == '\0') {
    std::unique_ptr<engine::Connection> connection = ConnectTo(shop);
    EXPECT_EQ(Names(*connection), std::vector<std::string>{"Kept"});
    // A non-null result means the work lock was taken, so files beside the database passed this
    // check too.
    EXPECT_NE(connection->TryLockWork("NewTable"), nullptr);
    return;
  }
  const std::string writer = people->Named(c.writer, c.writer_is_group);
  // Two shapes: a refused folder names who may write it, and a refused beside-file adds ", and so
  // must that file". For AJournalOfAnotherUser the tail is "(user <Bob's name or uid> may change
  // it, not the database)."
  const std::string expected =
      std::string(c.refused) == "folder"
          ? "The folder " + Q(share) + " of the database " + Q(shop) + kWhy + " (" + writer +
                " may write the folder, not the database)."
          : "The file " + Q(beside) + " beside the database " + Q(shop) + kWhy +
                ", and so must that file (" + writer + " may change it, not the database).";
  for (const bool read_only : {false, true}) {
    const EngineError error = CaughtEngineError([&] { ConnectTo(shop, read_only); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
    EXPECT_EQ(error.Message(), expected);
  }
}

// Test names come from ShareCase::name, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shares, SharedFolderCases, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                           return std::string(info.param.name);
                         });

// Whoever may change the folder of a link to the database may point the link elsewhere.
TEST(SharedFolderTest, ALinkInAFolderEveryoneMayWriteIsRefused) {
  // Needs no root: the link and the sticky folder are made by the user running the test.
  TempFolder top;
  const fs::path shop = top / "shop.db";
  MakeShop(shop);
  const fs::path share = top / "share";
  fs::create_directory(share);
  fs::permissions(share, fs::perms(01777));
  fs::create_symlink(shop, share / "shop.db");
  const EngineError error = CaughtEngineError([&] { ConnectTo(share / "shop.db"); });
  // The message names the link's folder and path, not the target's, though the target sits in a
  // folder only its owner writes.
  EXPECT_EQ(error.Message(), "The folder " + Q(share) + " of the database " + Q(share / "shop.db") +
                                 kWhy + " (every user may write the folder, not the database).");
  // Once the folder is no longer world-writable, the same link opens and reads the target.
  fs::permissions(share, fs::perms(0755));
  EXPECT_EQ(Names(*ConnectTo(share / "shop.db")), std::vector<std::string>{"Kept"});
}

// A lock file someone else puts beside the database after it was opened takes no lock.
TEST(SharedFolderTest, ALockFileAnotherUserOwnsIsRefusedWhenWorkIsLocked) {
  const std::optional<People> people = FindPeople();
  if (!people) GTEST_SKIP() << "needs root, to own a file as another user";
  TempFolder top;
  const fs::path shop = top / "shop.db";
  MakeShop(shop);
  Apply(*people, shop, {Who::Alice, Who::Alice, 0644});
  // Opened while no lock file exists, so the lock file is checked again when work is locked, not
  // only at open.
  std::unique_ptr<engine::Connection> connection = ConnectTo(shop);
  const fs::path lock = shop.string() + "-worklock";
  ASSERT_EQ(close(creat(lock.c_str(), 0644)), 0) << std::strerror(errno);
  Apply(*people, lock, {Who::Bob, Who::Bob, 0644});
  const EngineError error = CaughtEngineError([&] { connection->TryLockWork("NewTable"); });
  EXPECT_EQ(error.Message(),
            "The database " + Q(shop) + " cannot be locked for this work: its lock file " +
                Q(lock) + kWhy + ", and so must that file (" + people->Named(Who::Bob, false) +
                " may change it, not the database).");
  // Given back to the database's owner, the same lock file is accepted on the next call.
  Apply(*people, lock, {Who::Alice, Who::Alice, 0644});
  EXPECT_NE(connection->TryLockWork("NewTable"), nullptr);
}

// A team's folder (a group, the folder 2770, the database 0660): each member opens, writes and
// locks in turn, as themselves, whoever made the files beside the database.
TEST(SharedFolderTest, ATeamFolderKeepsOpeningForEachMember) {
  const std::optional<People> people = FindPeople();
  if (!people) GTEST_SKIP() << "needs root, to act as the team's members";
  TempFolder top;
  fs::permissions(top.path(), fs::perms(0755));
  const fs::path share = top / "share";
  fs::create_directory(share);
  const fs::path shop = share / "shop.db";
  MakeShop(shop);
  Apply(*people, shop, {Who::Alice, Who::Team, 0660});
  Apply(*people, share, {Who::Root, Who::Team, 02770});
  // Alice's group is set to team, so files she creates belong to Team like Member's.
  const MadeUpUser alice{people->alice.uid, people->team};
  const MadeUpUser member{people->member, people->team};
  int row = 1;
  // Member goes both first and last, so each member meets files beside the database that the other
  // made. The setgid folder keeps new files in group Team.
  for (const MadeUpUser& who : {member, alice, member}) {
    ++row;
    testing_support::RunAs(who, [&] {
      std::unique_ptr<engine::Connection> connection = ConnectTo(shop);
      EXPECT_NE(connection->TryLockWork("NewTable"), nullptr);
      // Step's result is unused; the insert is checked through the row count below.
      connection
          ->Prepare("insert into OldTable values (" + std::to_string(row) + ", 'By " +
                    std::to_string(who.uid) + "', 0)")
          ->Step();
      // row counts the seeded "Kept" row plus each insert so far: 2, then 3, then 4.
      EXPECT_EQ(Names(*connection).size(), static_cast<std::size_t>(row));
    });
  }
}

}  // namespace
