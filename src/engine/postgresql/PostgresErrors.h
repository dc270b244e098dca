#pragma once

#include <libpq-fe.h>

#include <span>
#include <string>
#include <string_view>

#include "engine/Exception.h"
#include "engine/Value.h"
#include "engine/postgresql/PostgresDialect.h"

// What a failed command means to the program: the server's SQLSTATE turned into an error kind,
// and a value that does not fit its column explained in the dialect's words. Every error made
// here keeps the SQLSTATE as its code.
namespace engine::postgresql {

// Where a command failed, as the messages need it.
struct ErrorSite {
  std::string_view where;            // database "d" on host h port p
  std::string_view user;             // who is connected
  bool lost = false;                 // the connection is gone
  bool stop_requested = false;       // the engine asked the server to stop the command
  const Catalog* catalog = nullptr;  // the stored tables, for the columns of a statement's target
  std::string_view encoding;         // the database's encoding (server_encoding), "" when unknown
};

// libpq's messages end with a line feed and indent their hints, and a lost connection can
// repeat its lines; one line, each said once, reads better in a box.
std::string OneLine(std::string_view text);

// libpq's message as lines for a box: each line said once, without its indent, a line that only
// goes on with the sentence before it (which has no full stop, and it starts in lower case)
// joined to that one; no trailing blanks or line feed.
std::string Lines(std::string_view text);

// The SQLSTATE of a failed result, "" when it has none (libpq's own failures).
std::string SqlState(const PGresult* result);

// A connection that went away: where and why (libpq's or the server's words, on lines of their
// own). How to go on is the program's to say, in its own terms.
EngineError LostError(std::string_view where, std::string_view why, std::string_view shown,
                      std::string code = {});

// Why a connection attempt failed, as lines for a box: libpq's words, and what libpq only writes
// to the standard error when it is the reason (a password file it skipped for its access rights).
std::string WhyNotConnected(PGconn* conn);

// The error a failed result stands for, `shown` naming the statement. With the statement's
// translation and its bound values, a value that does not fit its column is explained naming
// the column and the value.
EngineError ErrorFor(const PGresult* result, const ErrorSite& site, std::string_view shown,
                     const Translation* translation = nullptr, std::span<const Value> bound = {});

}  // namespace engine::postgresql
