#include "engine/postgresql/PostgresServiceFile.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>

#include "engine/postgresql/LibpqHandles.h"

namespace engine::postgresql {
namespace {

// libpq reads a line into a buffer of this many bytes and refuses one that fills it.
constexpr std::size_t kLineBuffer = 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

// The keywords libpq knows, from its own table of options.
std::set<std::string, std::less<>> Keywords() {
  std::set<std::string, std::less<>> keywords;
  char* error = nullptr;
  const ConninfoOptions all(PQconninfoParse("", &error));
  PQfreemem(error);
  for (const PQconninfoOption* option = all.get(); option && option->keyword; ++option) {
    keywords.emplace(option->keyword);
  }
  return keywords;
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// libpq's home folder: HOME when it is set and not empty, else the user's entry.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir) {
    return entry->pw_dir;
  }
  return {};
}

enum class Reading { GroupNotFound, GroupFound, Failed };

// Adds to `settings` what the group `service` of the file at `path` gives, keeping the values
// already there.
Reading ReadFile(const std::string& path, const std::string& service,
                 std::map<std::string, std::string>& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Reading::Failed;
  static const std::set<std::string, std::less<>> keywords = Keywords();
  bool in_group = false;
  std::string text;
  while (std::getline(in, text)) {
    if (text.size() + (in.eof() ? 0 : 1) >= kLineBuffer - 1) return Reading::Failed;
    const std::string_view line = Trimmed(text);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (in_group) return Reading::GroupFound;  // the group ends where the next begins
      // As libpq compares: the name, then "]"; what follows it does not count.
      in_group = line.substr(1, service.size()) == service && line.size() > service.size() + 1 &&
                 line[service.size() + 1] == ']';
      continue;
    }
    if (!in_group) continue;
    // An LDAP lookup gives settings that only asking the directory tells; those read so far
    // are what is known.
    if (line.substr(0, 4) == "ldap") return Reading::GroupFound;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Reading::Failed;
    const std::string_view keyword = line.substr(0, equals);
    if (keyword == "service" || keywords.find(keyword) == keywords.end()) return Reading::Failed;
    settings.emplace(std::string(keyword), std::string(line.substr(equals + 1)));
  }
  return in_group ? Reading::GroupFound : Reading::GroupNotFound;
}

}  // namespace

std::map<std::string, std::string> ServiceSettings(const std::string& service) {
  std::map<std::string, std::string> settings;
  std::string user_file;
  if (const char* named = std::getenv("PGSERVICEFILE"); named != nullptr) {
    user_file = named;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    user_file = home + "/.pg_service.conf";
    if (!Exists(user_file)) user_file.clear();
  }
  if (!user_file.empty() && ReadFile(user_file, service, settings) != Reading::GroupNotFound) {
    return settings;
  }
  const char* folder = std::getenv("PGSYSCONFDIR");
  const std::string system_file =
      std::string(folder != nullptr ? folder : RECORDCOPY_LIBPQ_SYSCONFDIR) + "/pg_service.conf";
  if (Exists(system_file)) ReadFile(system_file, service, settings);
  return settings;
}

}  // namespace engine::postgresql
