// Reading server addresses as libpq reads them: a password in any spelling libpq decodes is
// refused before anything connects, and no message shows it. No server is needed: every address
// names a socket folder that does not exist, so one that slipped through fails at once, with
// another message.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/EngineTable.h"
#include "engine/postgresql/PostgresAddress.h"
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
