#include "engine/postgresql/PostgresAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/AsciiCase.h"
#include "engine/EngineTable.h"
#include "engine/Exception.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/LibpqHandles.h"

namespace engine::postgresql {
namespace {

using Verdict = AddressReading::Verdict;

constexpr std::string_view kSchemeEnd = "://";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// libpq's reason as one line without its closing full stop, as a message goes on after it.
std::string Reason(const char* text) {
  std::string reason = text != nullptr ? text : "";
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  for (char& c : reason) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return reason.empty() ? "it cannot be read" : reason;
}

// The options libpq reads from `conninfo`, or nothing with libpq's reason in `why`.
ConninfoOptions Parse(const std::string& conninfo, std::string& why) {
  char* error = nullptr;
  ConninfoOptions options(PQconninfoParse(conninfo.c_str(), &error));
  const LibpqMemory<char> message(error);
  if (!options) why = Reason(message.get());
  return options;
}

// libpq shows an option marked "*" as a password field: the password and the client key's.
bool IsSecret(const PQconninfoOption& option) {
  return option.dispchar != nullptr && option.dispchar[0] == '*';
}

// The names of the options libpq knows, or of those it keeps secret, from its own table.
std::vector<std::string> OptionNames(bool secret_only) {
  std::string why;
  const ConninfoOptions all = Parse("", why);
  std::vector<std::string> names;
  for (const PQconninfoOption* option = all.get(); option && option->keyword; ++option) {
    if (!secret_only || IsSecret(*option)) names.emplace_back(option->keyword);
  }
  return names;
}

std::vector<std::string> SecretNames() { return OptionNames(true); }

bool IsUri(std::string_view data_source) {
  return StartsWithIgnoringCase(data_source, "postgresql://") ||
         StartsWithIgnoringCase(data_source, "postgres://");
}

// Whether `text` is libpq's key=value settings ("host=db dbname=shop"): the word before its first
// "=" names an option libpq knows, in any letter case (libpq itself knows them in lower case
// only, and refuses the rest as it reads them), and no "/" comes before that "=", as one does in
// a file's path.
bool IsKeywordSettings(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view word = text.substr(0, equals);
  if (word.find('/') != std::string_view::npos) return false;
  while (!word.empty() && IsSqlBlank(word.front())) word.remove_prefix(1);
  while (!word.empty() && IsSqlBlank(word.back())) word.remove_suffix(1);
  static const std::vector<std::string> known = OptionNames(false);
  for (const std::string& name : known) {
    if (EqualIgnoringAsciiCase(name, word)) return true;
  }
  return false;
}

// For key=value settings libpq cannot read: whether a word before an "=" names an option libpq
// keeps secret, in any letter case.
bool SettingsNameSecret(std::string_view text) {
  const std::vector<std::string> secrets = SecretNames();
  for (std::size_t equals = text.find('='); equals != std::string_view::npos;
       equals = text.find('=', equals + 1)) {
    std::size_t end = equals;
    while (end > 0 && IsSqlBlank(text[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !IsSqlBlank(text[begin - 1]) && text[begin - 1] != '=' &&
           text[begin - 1] != '\'') {
      --begin;
    }
    for (const std::string& secret : secrets) {
      if (EqualIgnoringAsciiCase(text.substr(begin, end - begin), secret)) return true;
    }
  }
  return false;
}

// The user part as libpq finds it: from the scheme to the first '@' that comes before any '/'.
std::string_view UserPart(std::string_view uri) {
  const std::string_view rest = uri.substr(uri.find(kSchemeEnd) + kSchemeEnd.size());
  const std::size_t end = rest.find_first_of("@/");
  if (end == std::string_view::npos || rest[end] != '@') return {};
  return rest.substr(0, end);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded where they are well formed; the rest stays as written.
std::string Decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// For an address libpq cannot read: whether a parameter's name, decoded and in any letter case,
// is that of an option libpq keeps secret.
bool NamesSecret(std::string_view uri) {
  const std::size_t query = uri.find('?');
  if (query == std::string_view::npos) return false;
  const std::vector<std::string> secrets = SecretNames();
  std::string_view parameters = uri.substr(query + 1);
  for (;;) {
    const std::size_t amp = parameters.find('&');
    const std::string name = Decoded(parameters.substr(0, parameters.substr(0, amp).find('=')));
    for (const std::string& secret : secrets) {
      if (EqualIgnoringAsciiCase(name, secret)) return true;
    }
    if (amp == std::string_view::npos) return false;
    parameters.remove_prefix(amp + 1);
  }
}

// The options of key=value settings, as ReadAddress reads them.
AddressReading ReadSettings(std::string_view settings) {
  AddressReading reading;
  std::string why;
  const ConninfoOptions options = Parse(std::string(settings), why);
  if (!options) {
    // libpq's reason quotes the text where it stopped, which may be a password: not repeated.
    if (SettingsNameSecret(settings)) {
      reading.verdict = Verdict::HoldsSecret;
    } else {
      reading.why =
          "libpq cannot read these key=value settings (each is keyword=value with the keyword in "
          "lower case, a value holding blanks in single quotes)";
    }
    return reading;
  }
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    if (IsSecret(*option)) return AddressReading{Verdict::HoldsSecret, {}, {}, {}};
    reading.keys.emplace_back(option->keyword);
    reading.values.emplace_back(option->val);
  }
  reading.verdict = Verdict::Usable;
  return reading;
}

}  // namespace

bool IsAddress(std::string_view data_source) {
  return IsUri(data_source) || IsKeywordSettings(data_source);
}

AddressReading ReadAddress(std::string_view address) {
  AddressReading reading;
  if (!IsAddress(address)) {
    reading.why = "it does not begin with postgresql:// or postgres://";
    return reading;
  }
  if (!IsUri(address)) return ReadSettings(address);
  // A URI's scheme may be written in any letter case; libpq knows it in lower case only, and
  // would read anything else as "key=value" settings.
  std::string uri(address);
  const std::size_t scheme_end = uri.find(kSchemeEnd);
  for (std::size_t i = 0; i < scheme_end; ++i) uri[i] = LowerAscii(uri[i]);

  // libpq reads a password from "user:password@"; one that is empty it leaves out, but the
  // address still says that a password belongs there.
  if (UserPart(uri).find(':') != std::string_view::npos) {
    reading.verdict = Verdict::HoldsSecret;
    return reading;
  }
  std::string why;
  const ConninfoOptions options = Parse(uri, why);
  if (!options) {
    if (NamesSecret(uri)) {
      reading.verdict = Verdict::HoldsSecret;
    } else {
      reading.why = std::move(why);
    }
    return reading;
  }
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    if (IsSecret(*option)) return AddressReading{Verdict::HoldsSecret, {}, {}, {}};
    reading.keys.emplace_back(option->keyword);
    reading.values.emplace_back(option->val);
  }
  reading.verdict = Verdict::Usable;
  return reading;
}

ConnectOptions::ConnectOptions(std::vector<std::string> keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)) {
  // The lists point into the strings, which stay where they are when the vectors move.
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    key_list_.push_back(keys_[i].c_str());
    value_list_.push_back(values_[i].c_str());
  }
  key_list_.push_back(nullptr);
  value_list_.push_back(nullptr);
}

std::string Describe(const char* database, const char* host, const char* port) {
  auto given = [](const char* value) { return value != nullptr && *value != '\0'; };
  return "database \"" + std::string(given(database) ? database : "") + "\" on host " +
         (given(host) ? std::string(host) : std::string("localhost")) + " port " +
         (given(port) ? std::string(port) : std::string("5432"));
}

namespace {

DataSourceVerdict CheckAddress(std::string_view data_source) {
  const AddressReading reading = ReadAddress(Trim(data_source));
  switch (reading.verdict) {
    case Verdict::Usable:
      return {DataSourceVerdict::Kind::Usable, "", ""};
    case Verdict::HoldsSecret:
      return {DataSourceVerdict::Kind::HoldsSecret,
              "Give the URI without it and keep the password in ~/.pgpass (or the file "
              "PGPASSFILE names); see the README.",
              ""};
    case Verdict::Invalid:
      break;
  }
  return {DataSourceVerdict::Kind::Invalid,
          "It is not a valid PostgreSQL address: " + reading.why + ".", ""};
}

bool ServesAddress(std::string_view data_source) { return IsAddress(Trim(data_source)); }

}  // namespace

const EngineAddressing kAddressing{"postgresql", "PostgreSQL", true, ServesAddress, CheckAddress};

}  // namespace engine::postgresql
