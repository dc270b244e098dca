#pragma once

#include <string>
#include <string_view>
#include <vector>

// Server addresses: which data sources name a PostgreSQL server, what libpq reads from one, and
// how messages say where a database is. Built on libpq and the engine's headers alone, so that
// the build checks the address it binds the program to with this same code (DataSourceCheck).
namespace engine::postgresql {

// True when `data_source` is a PostgreSQL connection address: a URI (postgresql:// or
// postgres://, the scheme in any letter case), or libpq's key=value settings ("host=db
// dbname=shop": the word before the first "=" is one of libpq's keywords, in any letter case,
// and no "/" comes before that "=", as one would in a file's path).
bool IsAddress(std::string_view data_source);

// What libpq reads from an address.
struct AddressReading {
  enum class Verdict {
    Usable,       // `keys` and `values` hold every option the address gives, decoded
    HoldsSecret,  // it gives a password; `keys`, `values` and `why` are empty
    Invalid,      // libpq cannot read it; `why` says so
  };
  Verdict verdict = Verdict::Invalid;
  std::string why;
  std::vector<std::string> keys;
  std::vector<std::string> values;
};

// Key=value settings are read by PQconninfoParse too: HoldsSecret when they give a password, and
// when libpq cannot read them but a word before an "=" names a secret option in any letter case;
// `why` never quotes them (libpq's reason would).
//
// Reads `address` as libpq reads it: PQconninfoParse, which decodes percent-escapes in the user
// part, the host, the database and every parameter's name and value. HoldsSecret when libpq
// would take a value for an option it keeps secret (the password, the client key's password),
// however it is spelt, or when the user part has a password separator (`user:...@`, even with
// nothing after it). An address libpq cannot read is HoldsSecret too when it seems to give one
// (a password separator in the user part, or a parameter whose decoded name is a secret option's
// in any letter case), since libpq's reason may quote it. `why` never holds a secret. A password
// file (passfile=) or a service file (service=) names where a password is, and is usable.
AddressReading ReadAddress(std::string_view address);

// The options the engine connects with, as PQconnectdbParams takes them: two lists, each ending
// in a null pointer, valid while this object lives. Moves, never copies.
class ConnectOptions {
 public:
  ConnectOptions(std::vector<std::string> keys, std::vector<std::string> values);
  ConnectOptions(ConnectOptions&&) = default;
  ConnectOptions& operator=(ConnectOptions&&) = default;

  const char* const* keys() const { return key_list_.data(); }
  const char* const* values() const { return value_list_.data(); }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> values_;
  std::vector<const char*> key_list_;
  std::vector<const char*> value_list_;
};

// What the address gives (see ReadAddress), with what libpq takes from elsewhere for what it
// leaves out, and the engine's limits that keep a dead network from hanging the window, each
// only where neither the address, nor the service it names (or PGSERVICE names) in its service
// file, nor the option's environment variable gives it (libpq's own order): connect_timeout=10,
// TCP keepalives (idle 15 s, then every 5 s, 3 times) and tcp_user_timeout=30000 (30 s). A
// connect_timeout given as no limit (0) is the engine's 10 s all the same: connecting blocks the
// window. And client_encoding=UTF8 and fallback_application_name=recordcopy.
// Throws EngineError (CannotOpen) when the address holds a password or libpq cannot read it;
// the message never shows the address.
ConnectOptions ConnectOptionsFor(std::string_view address);

// "database "name" on host h port p", as messages show where a database is; libpq's defaults
// for what is null or empty.
std::string Describe(const char* database, const char* host, const char* port);

}  // namespace engine::postgresql
