#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Exception.h"
#include "engine/postgresql/LibpqHandles.h"
#include "engine/postgresql/PostgresAddress.h"
#include "engine/postgresql/PostgresServiceFile.h"

// What the engine connects with: the address as libpq reads it, and the engine's limits where
// neither the address, nor its service, nor the environment gives them.
namespace engine::postgresql {
namespace {

using Verdict = AddressReading::Verdict;

// The settings libpq takes from elsewhere for what an address leaves out, in libpq's order: the
// service the address names (else PGSERVICE) from its service file, then each option's
// environment variable (PGCONNECT_TIMEOUT...), as libpq's own table of options names it.
class GivenSettings {
 public:
  GivenSettings(const std::vector<std::string>& keys, const std::vector<std::string>& values)
      : keys_(keys), values_(values) {
    std::optional<std::string> service = Find("service");
    if (!service) {
      if (const char* named = std::getenv("PGSERVICE")) service = named;
    }
    if (service) service_ = ServiceSettings(*service);
    char* error = nullptr;
    options_.reset(PQconninfoParse("", &error));
    PQfreemem(error);
  }

  // The value libpq connects with for `key` before its compiled-in defaults; nothing when only
  // those would give one.
  std::optional<std::string> Find(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) return values_[i];
    }
    if (auto found = service_.find(std::string(key)); found != service_.end()) {
      return found->second;
    }
    for (const PQconninfoOption* option = options_.get(); option && option->keyword; ++option) {
      if (key != option->keyword || option->envvar == nullptr) continue;
      if (const char* value = std::getenv(option->envvar)) return std::string(value);
    }
    return std::nullopt;
  }

 private:
  const std::vector<std::string>& keys_;
  const std::vector<std::string>& values_;
  std::map<std::string, std::string> service_;
  ConninfoOptions options_;
};

// A connect_timeout libpq reads as no limit: an integer (blank space around it allowed) that is
// 0 or less. Anything else is a limit, or a value libpq refuses with its own message.
bool MeansNoLimit(const std::string& value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno != 0 || number != static_cast<int>(number)) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  return *end == '\0' && number <= 0;
}

}  // namespace

ConnectOptions ConnectOptionsFor(std::string_view address) {
  AddressReading reading = ReadAddress(address);
  switch (reading.verdict) {
    case Verdict::HoldsSecret:
      throw EngineError(EngineError::Kind::CannotOpen,
                        "The database address holds a password, which the connection settings "
                        "must not keep; put it in the password file (~/.pgpass, or the file "
                        "PGPASSFILE names) or in a service file instead.");
    case Verdict::Invalid:
      throw EngineError(
          EngineError::Kind::CannotOpen,
          "The database address is not a valid PostgreSQL address: " + reading.why + ".");
    case Verdict::Usable:
      break;
  }
  // The address decides, then the service it names and the environment, as libpq reads them;
  // the engine adds only limits that keep a dead network from hanging the window, where none of
  // those gives them.
  std::vector<std::string>& keys = reading.keys;
  std::vector<std::string>& values = reading.values;
  auto add = [&](const char* key, const char* value) {
    keys.emplace_back(key);
    values.emplace_back(value);
  };
  const GivenSettings given(keys, values);
  auto limit = [&](const char* key, const char* value) {
    if (!given.Find(key)) add(key, value);
  };
  // No limit at all (0, or less) would leave the window waiting as long as connecting takes.
  if (const std::optional<std::string> timeout = given.Find("connect_timeout");
      !timeout || MeansNoLimit(*timeout)) {
    const auto at = std::find(keys.begin(), keys.end(), "connect_timeout");
    if (at != keys.end()) {
      values[static_cast<std::size_t>(at - keys.begin())] = "10";
    } else {
      add("connect_timeout", "10");
    }
  }
  add("fallback_application_name", "recordcopy");
  add("client_encoding", "UTF8");
  // Keepalives find a server that went away while the connection idles; they are not sent while
  // a request waits for its answer, and tcp_user_timeout (milliseconds) bounds that wait, and
  // that of a request to stop a statement, when the server stops acknowledging what is sent.
  limit("keepalives", "1");
  limit("keepalives_idle", "15");
  limit("keepalives_interval", "5");
  limit("keepalives_count", "3");
  limit("tcp_user_timeout", "30000");
  return ConnectOptions(std::move(keys), std::move(values));
}

}  // namespace engine::postgresql
