#include "engine/mariadb/MariaDbAddress.h"

#include <charconv>
#include <optional>

#include "engine/AsciiCase.h"
#include "engine/EngineTable.h"
#include "engine/dialect/StatementText.h"

namespace engine::mariadb {
namespace {

using Verdict = AddressReading::Verdict;

constexpr std::string_view kScheme = "mariadb://";
// A Unix socket's address holds 108 bytes, its path's ending NUL among them.
constexpr std::size_t kMaxSocketPath = 107;

// Decodes percent-escapes: "a%20b" gives "a b". A "%" without two hex digits after it ("%4" at the
// end, "%zz") makes the whole text unreadable.
std::optional<std::string> Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // For "%41" (size 3, i 0), 2 >= 3 is false, so two characters follow; for "%4" (size 2) it
    // fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// "Password", "PASSWD" and "pwd" all count, while "pw" does not.
bool IsSecretName(std::string_view name) {
  const std::string lowered = Lowered(name);
  return lowered.find("pass") != std::string::npos || lowered == "pwd";
}

// The parameter's name with "-" for "_", in lower case.
std::string ParameterName(std::string_view name) {
  // "SSL_CA" becomes "ssl-ca", so either spelling reaches the same setting.
  std::string out = Lowered(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

bool IsTlsName(std::string_view name) {
  for (std::string_view known :
       {"ssl", "ssl-ca", "ssl-capath", "ssl-cert", "ssl-key", "ssl-cipher", "ssl-crl",
        "ssl-crlpath", "tls-version", "ssl-verify-server-cert"}) {
    if (name == known) return true;
  }
  return false;
}

// Accepts only a whole, unsigned decimal number no greater than `high`; empty text, a sign,
// trailing characters or an overflow all give nothing.
std::optional<unsigned> Number(std::string_view text, unsigned high) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > high)
    return std::nullopt;
  return value;
}

AddressReading Invalid(std::string why) { return {Verdict::Invalid, std::move(why), {}}; }

// Whether the text seems to give a password, read as loosely as possible: for an address that
// cannot be read, whose reason must not repeat one.
bool SeemsToHoldSecret(std::string_view rest) {
  // The authority runs to the first "/" or, when there is none, to the end, query included, so a
  // password is caught even in an address Read would reject. "u:@h/db" counts, because only the
  // ":" before the last "@" matters.
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
    return true;
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = rest.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::string_view name = pair.substr(0, pair.find('='));
    // A name whose escapes are broken is checked as written, so "pass%zz" still counts as a
    // secret.
    const std::optional<std::string> decoded = Decoded(name);
    if (IsSecretName(decoded ? *decoded : std::string(name))) return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

// Splits the text at the first "?" before looking for "/", so a "/" inside a parameter value, such
// as a socket path, cannot end the authority.
AddressReading Read(std::string_view rest) {
  AddressReading reading;
  Address& address = reading.address;
  const std::size_t question = rest.find('?');
  const std::string_view before_query = rest.substr(0, question);
  const std::size_t slash = before_query.find('/');
  if (slash == std::string_view::npos) return Invalid("it names no database (mariadb://host/name)");
  const std::string_view authority = before_query.substr(0, slash);
  const std::string_view path = before_query.substr(slash + 1);

  std::string_view host_port = authority;
  // The last "@" ends the user, so "a@b@h" has the user "a@b" and the host "h".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::optional<std::string> user = Decoded(authority.substr(0, at));
    if (!user) return Invalid("its user name has a broken percent-escape");
    address.user = *user;
    host_port = authority.substr(at + 1);
  }
  std::string_view host = host_port;
  std::string_view port;
  // A bracketed host keeps its colons: "[::1]:3307" gives the host ::1 and the port 3307.
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return Invalid("its IPv6 host has no closing ]");
    host = host_port.substr(1, close - 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Invalid("something follows its IPv6 host");
      port = after.substr(1);
    }
  } else if (const std::size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
    // Without brackets the last ":" starts the port, so "h:3307" splits there.
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  const std::optional<std::string> decoded_host = Decoded(host);
  if (!decoded_host) return Invalid("its host has a broken percent-escape");
  address.host = *decoded_host;
  // "h:" with nothing after it has an empty port, which Number rejects, so it is invalid rather
  // than taken to mean the default port.
  if (!port.empty() || host_port.ends_with(":")) {
    const std::optional<unsigned> number = Number(port, 65535);
    if (!number || *number == 0) return Invalid("its port is not a number from 1 to 65535");
    address.port = *number;
  }
  const std::optional<std::string> database = Decoded(path);
  if (!database) return Invalid("its database name has a broken percent-escape");
  if (database->empty()) return Invalid("it names no database (mariadb://host/name)");
  // Checked after decoding, so "%2F" or "%00" in the name is refused as well.
  if (database->find('/') != std::string::npos || database->find('\0') != std::string::npos)
    return Invalid("its database name holds a / or a NUL");
  address.database = *database;

  std::string_view query = question == std::string_view::npos ? "" : rest.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or a trailing "&", are skipped.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::optional<std::string> raw_name = Decoded(pair.substr(0, equals));
    const std::optional<std::string> value =
        Decoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (!raw_name || !value) return Invalid("a parameter has a broken percent-escape");
    const std::string name = ParameterName(*raw_name);
    // The name is normalised before this check so the message spells it as the other messages do.
    if (equals == std::string_view::npos) return Invalid("the parameter " + name + " has no value");
    if (name == "socket") {
      if (value->empty() || value->front() != '/') return Invalid("its socket is not a full path");
      if (value->size() > kMaxSocketPath)
        return Invalid("its socket's path is longer than the " + std::to_string(kMaxSocketPath) +
                       " bytes a socket address holds");
      // A repeated socket or connect-timeout keeps the last value given, while TLS settings are
      // appended in the order written, repeats included.
      address.socket = *value;
    } else if (name == "connect-timeout") {
      const std::optional<unsigned> seconds = Number(*value, 3600);
      if (!seconds || *seconds == 0)
        return Invalid("its connect-timeout is not a number of seconds from 1 to 3600");
      address.connect_timeout = *seconds;
    } else if (IsTlsName(name)) {
      // Only these two settings are checked against "1" or "0"; the others are passed on as
      // written.
      if ((name == "ssl" || name == "ssl-verify-server-cert") && *value != "0" && *value != "1")
        return Invalid("its " + name + " is neither 1 nor 0");
      address.tls.emplace_back(name, *value);
    } else {
      return Invalid("the parameter \"" + name + "\" is not known");
    }
  }
  // The verdict stays at its default, Invalid, until every part has been read.
  reading.verdict = Verdict::Usable;
  return reading;
}

DataSourceVerdict CheckAddress(std::string_view data_source) {
  // Trims first, so spaces or tabs around the address do not make it unusable.
  const AddressReading reading = ReadAddress(Trim(data_source));
  switch (reading.verdict) {
    case Verdict::Usable:
      return {DataSourceVerdict::Kind::Usable, "", ""};
    case Verdict::HoldsSecret:
      return {DataSourceVerdict::Kind::HoldsSecret,
              "Give the address without it and keep the password in the [client] group of "
              "~/.my.cnf; see the README.",
              ""};
    case Verdict::Invalid:
      break;
  }
  return {DataSourceVerdict::Kind::Invalid,
          "It is not a valid MariaDB address: " + reading.why + ".", ""};
}

bool ServesAddress(std::string_view data_source) { return IsAddress(Trim(data_source)); }

}  // namespace

bool IsAddress(std::string_view data_source) {
  return data_source.size() >= kScheme.size() &&
         EqualIgnoringAsciiCase(data_source.substr(0, kScheme.size()), kScheme);
}

AddressReading ReadAddress(std::string_view data_source) {
  if (!IsAddress(data_source)) return Invalid("it does not start with mariadb://");
  const std::string_view rest = data_source.substr(kScheme.size());
  // The secret check runs before any parsing, so a message about a broken address can never quote
  // a password.
  if (SeemsToHoldSecret(rest)) {
    return {Verdict::HoldsSecret, "it gives a password", {}};
  }
  return Read(rest);
}

// Address{database "shop", port 3307, host and socket empty} reads `database "shop" on host
// localhost port 3307`. When a socket is set, host and port are left out.
std::string Describe(const Address& address) {
  std::string where = "database \"" + address.database + "\" on ";
  if (!address.socket.empty()) return where + "the socket " + address.socket;
  where += "host " + (address.host.empty() ? std::string("localhost") : address.host);
  if (address.port != 0) where += " port " + std::to_string(address.port);
  return where;
}

const EngineAddressing kAddressing{"mariadb", "MariaDB", true, ServesAddress, CheckAddress};

}  // namespace engine::mariadb
