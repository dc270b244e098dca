#pragma once

#include <map>
#include <string>

// The connection service file, read as libpq reads it, for the settings a service gives: libpq
// has no call that tells them without connecting.
namespace engine::postgresql {

// The settings the service `service` gives, keyword to value, from the file libpq reads it from:
// the one PGSERVICEFILE names, else ~/.pg_service.conf when there is one (the home folder from
// HOME, else the user's entry); and when the service is not found there, the system-wide file
// pg_service.conf in PGSYSCONFDIR, else in the folder libpq was built to look in. Lines as libpq
// reads them: "[name]" begins a group, "keyword=value" with nothing trimmed around the "=", "#"
// begins a comment, blank space at either end of a line does not count; within the group a
// keyword's first value counts. Where libpq would fail the connection (a file PGSERVICEFILE names
// that cannot be read, a line it cannot read, a service found nowhere), the settings read until
// then, which libpq's own error then makes moot. Never throws.
std::map<std::string, std::string> ServiceSettings(const std::string& service);

}  // namespace engine::postgresql
