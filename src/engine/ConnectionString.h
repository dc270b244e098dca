#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// An OLE DB style connection string: pairs "Key=Value" separated by ";". A value may be quoted
// with double quotes (a doubled quote inside stands for one); an empty value is written as "".
// Keys keep their order and are compared ignoring ASCII letter case.
class ConnectionString {
 public:
  // Throws Exception naming the position of the first malformed pair.
  static ConnectionString Parse(std::string_view text);

  // The value of the first pair whose key equals `key` ignoring case, or nothing.
  std::optional<std::string> Find(std::string_view key) const;
  std::string Get(std::string_view key, std::string_view fallback = {}) const;
  // Adds the pair `key`=`value` at the end unless a pair with that key is there already, so that
  // a setting the text gives always wins over a default.
  void AddIfMissing(std::string key, std::string value);

  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace engine
