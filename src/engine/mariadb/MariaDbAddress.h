#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Server addresses of the MariaDB engine:
//
//   mariadb://[user@]host[:port]/database[?name=value&...]
//   mariadb://[user@]/database?socket=/run/mysqld/mysqld.sock
//
// Percent-escapes are decoded in the user, the host, the database and every parameter's name
// and value. The parameters: socket (a Unix socket's path, at most 107 bytes), connect-timeout
// (seconds, 10 when not given), and the TLS settings passed to the connector as written: ssl
// (1 or 0), ssl-ca, ssl-capath, ssl-cert, ssl-key, ssl-cipher, ssl-crl, ssl-crlpath,
// tls-version, ssl-verify-server-cert (1 or 0); "_" may stand for "-". A password is never
// part of an address: the connector reads it from the [client] group of ~/.my.cnf. Built on the
// engine's headers alone, so that the build checks the address it binds the program to with
// this same code (DataSourceCheck).
namespace engine::mariadb {

// True when `data_source` starts with mariadb:// (the scheme in any letter case).
bool IsAddress(std::string_view data_source);

struct Address {
  std::string user;      // "" for the connector's default (~/.my.cnf, else the login name)
  std::string host;      // "" for the local server
  unsigned port = 0;     // 0 for the default
  std::string database;  // never empty
  std::string socket;    // "" for the default
  unsigned connect_timeout = 10;
  // The TLS settings, by the parameter's name with "-" (ssl-ca), as written.
  std::vector<std::pair<std::string, std::string>> tls;
};

struct AddressReading {
  enum class Verdict {
    Usable,       // `address` holds what it gives
    HoldsSecret,  // it gives a password; `why` says only that
    Invalid,      // it cannot be read; `why` says why, as a clause, never quoting a value
  };
  Verdict verdict = Verdict::Invalid;
  std::string why;
  Address address;
};

// HoldsSecret for a password in any spelling: a ":" in the user part (even with nothing after
// it), or a parameter whose decoded name, in any letter case, holds "pass" or is "pwd"; that
// verdict wins over any other fault of the address, since a message would otherwise repeat it.
AddressReading ReadAddress(std::string_view data_source);

// "database "shop" on host h port p" (or "... on the socket /path"), as messages say where.
std::string Describe(const Address& address);

}  // namespace engine::mariadb
