// Reading server addresses as libpq reads them: a password in any spelling libpq decodes is
// refused before anything connects, and no message shows it; the engine's limits give way to
// what the address, its service or the environment gives. No server is needed: an address names
// a socket folder that does not exist, so one that slipped through fails at once, with another
// message, or one where a socket listens and never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/EngineTable.h"
#include "engine/postgresql/PostgresAddress.h"
#include "support/TempDatabase.h"
#include "support/TestDatabase.h"

namespace {

using engine::ConnectionString;
using engine::EngineError;
using engine::postgresql::AddressReading;
using engine::postgresql::ReadAddress;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using Kind = EngineError::Kind;
using Verdict = AddressReading::Verdict;

std::unique_ptr<engine::Connection> ConnectTo(const std::string& data_source) {
  return engine::Connect(
      ConnectionString::Parse(testing_support::JetConnectionString(data_source)));
}

struct Secret {
  const char* address;
  std::vector<std::string> forms;  // the password as written and as decoded
};

TEST(PostgresAddressTest, APasswordInAnySpellingLibpqReadsIsRefusedWithoutShowingIt) {
  const Secret cases[] = {
      {"postgresql://recordcopy@%2Fnowhere/x?password=Secret1", {"Secret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?sslmode=disable&PASSWORD=Secret1", {"Secret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?%70assword=Secret1", {"Secret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?p%61ssword=Secret1", {"Secret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?pass%77ord=S%65cret1", {"Secret1", "S%65cret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?password=", {}},
      {"postgresql://recordcopy@%2Fnowhere/x?sslpassword=Secret1", {"Secret1"}},
      {"postgresql://recordcopy:Secret1@%2Fnowhere/x", {"Secret1"}},
      {"postgresql://recordcopy:S%65cret1@%2Fnowhere/x", {"Secret1", "S%65cret1"}},
      {"postgresql://%72ecordcopy:Secret1%40home@%2Fnowhere/x", {"Secret1"}},
      {"postgres://recordcopy:@%2Fnowhere/x", {}},
      {"POSTGRESQL://recordcopy:Secret1@%2Fnowhere/x", {"Secret1"}},
      // libpq cannot read these, and its reasons would quote the password.
      {"postgresql://recordcopy@%2Fnowhere/x?password=Secret1%zz", {"Secret1"}},
      {"postgresql://recordcopy:Secret1@[::1/x", {"Secret1"}},
      {"postgresql://recordcopy@%2Fnowhere/x?password", {}},
      // libpq's key=value settings, read by libpq or not.
      {"host=/nowhere dbname=x password=Secret1", {"Secret1"}},
      {"sslpassword=Secret1 host=/nowhere", {"Secret1"}},
      {"host=/nowhere dbname=x PASSWORD=Secret1", {"Secret1"}},
      {"host=/nowhere password='Secret1", {"Secret1"}},
      {"host=/nowhere password = Secret1 x", {"Secret1"}},
  };
  for (const Secret& secret : cases) {
    EXPECT_EQ(ReadAddress(secret.address).verdict, Verdict::HoldsSecret) << secret.address;
    const EngineError error = CaughtEngineError([&] { ConnectTo(secret.address); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
    EXPECT_NE(error.Message().find("holds a password"), std::string::npos) << error.Message();
    for (const std::string& form : secret.forms) {
      EXPECT_EQ(error.Message().find(form), std::string::npos) << error.Message();
    }
  }
}

TEST(PostgresAddressTest, LibpqReadsTheAddressDecodedAndTheEngineAddsOnlyItsLimits) {
  const AddressReading reading = ReadAddress(
      "postgresql://%72ecord%3Acopy@%2Ftmp%2Fsock:5433/sh%6Fp?passfile=/home/u/.pg%70ass"
      "&service=shop&connect_timeout=3");
  ASSERT_EQ(reading.verdict, Verdict::Usable) << reading.why;
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < reading.keys.size(); ++i) {
    options[reading.keys[i]] = reading.values[i];
  }
  // An escaped colon belongs to the user's name, where libpq looks for no password.
  const std::map<std::string, std::string> read = {
      {"user", "record:copy"},
      {"host", "/tmp/sock"},
      {"port", "5433"},
      {"dbname", "shop"},
      {"service", "shop"},
      {"connect_timeout", "3"},
      {"passfile", "/home/u/.pgpass"},
  };
  EXPECT_EQ(options, read);
  EXPECT_EQ(ReadAddress("POSTGRES:///shop").verdict, Verdict::Usable);

  const struct {
    const char* address;
    std::map<std::string, std::string> some;
  } connects[] = {
      {"postgresql:///shop?connect_timeout=3", {{"connect_timeout", "3"}, {"dbname", "shop"}}},
      {"postgresql:///shop",
       {{"connect_timeout", "10"},
        {"client_encoding", "UTF8"},
        {"keepalives", "1"},
        {"tcp_user_timeout", "30000"}}},
      // The address's own limits win, each said once.
      {"postgresql:///shop?keepalives_idle=60&tcp_user_timeout=5000&keepalives=0",
       {{"keepalives", "0"},
        {"keepalives_idle", "60"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", "5000"}}},
  };
  for (const auto& c : connects) {
    const engine::postgresql::ConnectOptions given =
        engine::postgresql::ConnectOptionsFor(c.address);
    std::multimap<std::string, std::string> all;
    for (std::size_t i = 0; given.keys()[i] != nullptr; ++i) {
      all.emplace(given.keys()[i], given.values()[i]);
    }
    for (const auto& [key, value] : c.some) {
      EXPECT_EQ(all.count(key), 1u) << c.address << " " << key;
      EXPECT_EQ(all.find(key)->second, value) << c.address << " " << key;
    }
  }
}

TEST(PostgresAddressTest, AnAddressLibpqCannotReadSaysWhyWithoutConnecting) {
  const struct {
    const char* address;
    const char* says;
  } cases[] = {
      {"postgresql://recordcopy@%2Fnowhere/x?nosuchsetting=1",
       "not a valid PostgreSQL address: invalid URI query parameter: \"nosuchsetting\""},
      {"postgresql://recordcopy@%2Fnowhere/x?sslmode=disable&host", "missing key/value"},
      {"postgresql://recordcopy@%2Fnow%zzhere/x", "invalid percent-encoded token"},
  };
  for (const auto& c : cases) {
    const EngineError error = CaughtEngineError([&] { ConnectTo(c.address); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
    EXPECT_NE(error.Message().find(c.says), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find(".."), std::string::npos) << error.Message();
  }
}

// The environment variables libpq reads, set for one test and put back as they were after it.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_.emplace(name, value);
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (const char* name : kNames) {
      if (auto found = saved_.find(name); found != saved_.end()) {
        ::setenv(name, found->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"PGCONNECT_TIMEOUT", "PGSERVICE", "PGSERVICEFILE",
                                           "PGSYSCONFDIR", "HOME"};
  std::map<std::string, std::string> saved_;
};

// What the engine connects with for `address`, each setting as often as it is given.
std::multimap<std::string, std::string> ConnectsWith(const std::string& address) {
  const engine::postgresql::ConnectOptions given = engine::postgresql::ConnectOptionsFor(address);
  std::multimap<std::string, std::string> all;
  for (std::size_t i = 0; given.keys()[i] != nullptr; ++i) {
    all.emplace(given.keys()[i], given.values()[i]);
  }
  return all;
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// libpq's order: what the address gives, then the service's file, then the environment; the
// engine's limits fill in only what none of them gives, and a connect_timeout of no limit gives
// way to the engine's.
TEST(PostgresAddressTest, TheEngineLimitsOnlyWhatNeitherAddressServiceNorEnvironmentGives) {
  const testing_support::TempFolder folder;
  const std::string home = (folder / "home").string();
  const std::string system = (folder / "etc").string();
  const std::string named = (folder / "services.conf").string();
  Write(folder / "home" / ".pg_service.conf",
        "# the user's own\n[slow]\n  connect_timeout=2  \nkeepalives_idle=60\n"
        "[slowish]\ntcp_user_timeout=1\n[none]\nconnect_timeout=0\n");
  Write(folder / "etc" / "pg_service.conf",
        "[slow]\ntcp_user_timeout=7\n[shared]\nkeepalives=0\nconnect_timeout=4\n");
  Write(named, "[slow]\nkeepalives_count=9\n");

  using Settings = std::map<std::string, std::string>;  // "" for a setting left to libpq
  const struct {
    const char* what;
    std::string address;
    std::map<std::string, std::string> environment;
    Settings expected;
  } cases[] = {
      {"the engine's own",
       "postgresql:///shop",
       {{"HOME", home}},
       {{"connect_timeout", "10"}, {"keepalives_idle", "15"}, {"tcp_user_timeout", "30000"}}},
      {"an environment variable",
       "postgresql:///shop",
       {{"HOME", home}, {"PGCONNECT_TIMEOUT", "2"}},
       {{"connect_timeout", ""}, {"keepalives", "1"}}},
      {"the address over the environment",
       "postgresql:///shop?connect_timeout=3",
       {{"HOME", home}, {"PGCONNECT_TIMEOUT", "2"}},
       {{"connect_timeout", "3"}}},
      {"the address's no limit",
       "postgresql:///shop?connect_timeout=0",
       {{"HOME", home}},
       {{"connect_timeout", "10"}}},
      {"the environment's no limit",
       "postgresql:///shop",
       {{"HOME", home}, {"PGCONNECT_TIMEOUT", " -1 "}},
       {{"connect_timeout", "10"}}},
      {"the user's service file, by the address",
       "postgresql:///shop?service=slow",
       {{"HOME", home}, {"PGSYSCONFDIR", system}},
       {{"connect_timeout", ""},
        {"keepalives_idle", ""},
        {"keepalives", "1"},
        // Found in the user's file, the service is not looked for in the system's.
        {"tcp_user_timeout", "30000"}}},
      {"the user's service file, by PGSERVICE",
       "postgresql:///shop",
       {{"HOME", home}, {"PGSERVICE", "slow"}},
       {{"connect_timeout", ""}}},
      {"a service's no limit",
       "postgresql:///shop?service=none",
       {{"HOME", home}},
       {{"connect_timeout", "10"}}},
      {"a group whose name only begins with the service's",
       "postgresql:///shop?service=slo",
       {{"HOME", home}},
       {{"tcp_user_timeout", "30000"}, {"connect_timeout", "10"}}},
      {"the system's file, for a service the user's does not hold",
       "postgresql:///shop?service=shared",
       {{"HOME", home}, {"PGSYSCONFDIR", system}},
       {{"keepalives", ""}, {"connect_timeout", ""}, {"keepalives_idle", "15"}}},
      {"the file PGSERVICEFILE names, in place of the user's",
       "postgresql:///shop?service=slow",
       {{"HOME", home}, {"PGSERVICEFILE", named}, {"PGSYSCONFDIR", system}},
       {{"keepalives_count", ""}, {"connect_timeout", "10"}, {"tcp_user_timeout", "30000"}}},
      {"the service over the environment",
       "postgresql:///shop?service=shared",
       {{"HOME", home}, {"PGSYSCONFDIR", system}, {"PGCONNECT_TIMEOUT", "0"}},
       {{"connect_timeout", ""}}},
  };
  for (const auto& c : cases) {
    Environment environment;
    for (const auto& [name, value] : c.environment) environment.Set(name.c_str(), value);
    const std::multimap<std::string, std::string> all = ConnectsWith(c.address);
    for (const auto& [key, value] : c.expected) {
      if (value.empty()) {
        EXPECT_EQ(all.count(key), 0u) << c.what << ": " << key;
        continue;
      }
      ASSERT_EQ(all.count(key), 1u) << c.what << ": " << key;
      EXPECT_EQ(all.find(key)->second, value) << c.what << ": " << key;
    }
  }
}

// A server that takes a connection and never says a word, as one whose machine stalled: a Unix
// socket listening where libpq looks for the server's in `folder`.
class SilentServer {
 public:
  explicit SilentServer(const std::filesystem::path& folder)
      : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / ".s.PGSQL.5432").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ =
        socket_ >= 0 &&
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket_, 8) == 0;
  }
  ~SilentServer() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool listening() const { return listening_; }

 private:
  int socket_;
  bool listening_ = false;
};

// A limit of 2 s from the environment or from a service file is the limit connecting keeps to,
// not the engine's 10 s.
TEST(PostgresAddressTest, ALimitFromTheEnvironmentOrAServiceFileIsTheOneConnectingKeeps) {
  const testing_support::TempFolder folder;
  const SilentServer server(folder.path());
  ASSERT_TRUE(server.listening()) << std::strerror(errno);
  const std::string services = (folder / "services.conf").string();
  Write(services, "[silent]\nhost=" + folder.path().string() + "\nconnect_timeout=2\n");
  const struct {
    const char* what;
    std::string address;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"PGCONNECT_TIMEOUT",
       "postgresql:///shop?host=" + folder.path().string(),
       {{"PGCONNECT_TIMEOUT", "2"}}},
      {"a service file", "postgresql:///shop?service=silent", {{"PGSERVICEFILE", services}}},
  };
  for (const auto& c : cases) {
    Environment environment;
    for (const auto& [name, value] : c.environment) environment.Set(name.c_str(), value);
    const auto began = std::chrono::steady_clock::now();
    const EngineError error = CaughtEngineError([&] { ConnectTo(c.address); });
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << c.what << ": " << KindName(error.kind());
    EXPECT_NE(error.Message().find("timeout"), std::string::npos)
        << c.what << ": " << error.Message();
    // Well before the engine's own 10 s, on however loaded a machine.
    EXPECT_LT(took, std::chrono::seconds(8)) << c.what;
  }
}

// Which text names a server is the table of engines' to say, as the window, the build's check and
// the importer ask it: a URI in any letter case, blanks around it, or libpq's key=value settings;
// a file's path, even one holding "=", stays a path.
TEST(PostgresAddressTest, KeywordSettingsAreAServerAndPathsAreNot) {
  const struct {
    const char* data_source;
    bool server;
  } cases[] = {
      {"postgresql://alice@db/shop", true},
      {"POSTGRESQL://alice@db/shop", true},
      {"  postgres:///shop", true},
      {"host=localhost dbname=imp user=alice", true},
      {" HOST=localhost", true},
      {"dbname = shop", true},
      {"shop.db", false},
      {"data/host=x.db", false},
      {"/srv/dbname=shop.db", false},
      {"notakeyword=1", false},
      {"shop password=x", false},
      {"postgresql:/localhost/shop", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::AddressingFor(c.data_source).server, c.server) << c.data_source;
  }
  EXPECT_TRUE(engine::LooksLikeUri("postgresql:/localhost/shop?password=x"));
  EXPECT_TRUE(engine::LooksLikeUri(" https://x"));
  EXPECT_FALSE(engine::LooksLikeUri("shop.db"));
  EXPECT_FALSE(engine::LooksLikeUri("/srv/a:/b"));

  const AddressReading reading = ReadAddress("host=/tmp/sock dbname='my shop' user=alice");
  ASSERT_EQ(reading.verdict, Verdict::Usable) << reading.why;
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < reading.keys.size(); ++i) {
    options[reading.keys[i]] = reading.values[i];
  }
  EXPECT_EQ(options, (std::map<std::string, std::string>{
                         {"host", "/tmp/sock"}, {"dbname", "my shop"}, {"user", "alice"}}));
  // libpq's reason for settings it cannot read quotes them; the engine's does not.
  const AddressReading unreadable = ReadAddress("host=/tmp/sock dbname=shop frobnicate=mine");
  EXPECT_EQ(unreadable.verdict, Verdict::Invalid);
  EXPECT_EQ(unreadable.why.find("frobnicate"), std::string::npos) << unreadable.why;
}

}  // namespace
