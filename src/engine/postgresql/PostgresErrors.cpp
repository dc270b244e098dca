/*
 * Turns libpq's failures into EngineError values whose kind and message fit the program. ErrorFor
 * reads a result's SQLSTATE, primary message and detail, then sorts the state into a kind. Lost
 * connections go to LostError. Check violations and data errors go to ExplainedMisfit, which finds
 * the target table in site.catalog and the column through MisfitColumn, then words the message
 * through PostgresDialect. OneLine and Lines tidy libpq's multi-line messages, and WhyNotConnected
 * adds a note on a skipped password file.
 */
#include "engine/postgresql/PostgresErrors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/LibpqHandles.h"

namespace engine::postgresql {

namespace {

using Kind = EngineError::Kind;

// A column a rejected value was meant for, with the parameter that carried it when that is known.
struct Misfit {
  std::string column;
  int parameter = -1;  // the 0-based parameter that holds the value, -1 when unknown
};

// Which column of the statement's target a value that did not fit was meant for: the one its
// parameter feeds (the server names the parameter it could not read), else the only target
// column of the type the server names.
std::optional<Misfit> MisfitColumn(const PGresult* result, const Translation& translation,
                                   const StoredTable& table) {
  // The error's context is searched for "parameter $N". For example, "parameter $3" gives number
  // 3, which maps to parameter_columns[2] and index 2. A number out of range, or one whose column
  // name is empty, falls through to the type search below.
  const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
  if (context != nullptr) {
    const char* parameter = std::strstr(context, "parameter $");
    if (parameter != nullptr) {
      const int number = std::atoi(parameter + std::strlen("parameter $"));
      if (number >= 1 && number <= static_cast<int>(translation.parameter_columns.size()) &&
          !translation.parameter_columns[number - 1].empty()) {
        return Misfit{translation.parameter_columns[number - 1], number - 1};
      }
    }
  }
  // Fallback: scan the target table's columns, limited to translation.target_columns when that
  // list is not empty. A column matches if the message contains "type <its type>" or starts with
  // "<its type> ". For example, "smallint out of range" matches a smallint column by its prefix.
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) return std::nullopt;
  const std::string_view message(primary);
  std::optional<std::string> found;
  for (const StoredColumn& column : table.columns) {
    if (!translation.target_columns.empty() &&
        std::find(translation.target_columns.begin(), translation.target_columns.end(),
                  column.name) == translation.target_columns.end()) {
      continue;
    }
    const bool named = message.find("type " + column.type) != std::string_view::npos ||
                       message.substr(0, column.type.size() + 1) == column.type + " ";
    if (!named) continue;
    // An ambiguous type names no column, so nothing is explained rather than blaming the wrong
    // one.
    if (found) return std::nullopt;  // two columns of that type: either may be meant
    found = column.name;
  }
  if (!found) return std::nullopt;
  return Misfit{*found, StoredParameter(translation, *found)};
}

// The value of parameter `index` as a message shows it, "" when it is not known.
std::string ShownParameter(std::span<const Value> bound, int index) {
  // An index of -1 or one past the bound values yields "", which callers take as "do not name the
  // value".
  if (index < 0 || index >= static_cast<int>(bound.size())) return "";
  return ShownValue(bound[index]);
}

// A character the database's encoding cannot hold (22P05), or bytes that are no character (22021).
bool IsEncodingError(const std::string& state) { return state == "22P05" || state == "22021"; }

// The bytes the server names as "0xd0 0x96" in an encoding error: the character they spell in
// the client's encoding (UTF8, which the session sets) for 22P05, else as the server wrote them.
std::string NamedCharacter(std::string_view message, const std::string& state) {
  // Each "0xHH" group is read, a space apart. For example, "0xd0 0x96" gives the bytes D0 96 and
  // the written form "0xd0 0x96". Reading stops at a pair that is not two hex digits or at a group
  // not followed by a space. With no "0x" at all the result is "", and the caller says "a
  // character" instead.
  const std::size_t start = message.find("0x");
  if (start == std::string_view::npos) return "";
  std::string_view sequence = message.substr(start);
  std::string written, bytes;
  while (sequence.size() >= 4 && sequence.substr(0, 2) == "0x") {
    const std::string hex(sequence.substr(2, 2));
    char* end = nullptr;
    const long byte = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) break;
    bytes += static_cast<char>(byte);
    if (!written.empty()) written += ' ';
    written += sequence.substr(0, 4);
    sequence.remove_prefix(4);
    if (sequence.empty() || sequence.front() != ' ') break;
    sequence.remove_prefix(1);
  }
  // Only for 22P05 are the bytes valid text in the client's UTF8, so only then are they shown as
  // the character itself.
  if (state == "22P05" && !bytes.empty()) return "the character \"" + bytes + "\"";
  return "the bytes " + written + ", which are no character in UTF8,";
}

// Why the value cannot be stored, naming the character and the database's encoding.
std::string EncodingReason(const PGresult* result, const std::string& state,
                           const ErrorSite& site) {
  // A missing primary message or an unknown encoding still yields a whole sentence.
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  std::string character = NamedCharacter(primary != nullptr ? primary : "", state);
  if (character.empty()) character = "a character";
  const std::string encoding = site.encoding.empty() ? "unknown" : std::string(site.encoding);
  if (state == "22P05") {
    return character + " has no equivalent in the database's encoding, " + encoding;
  }
  return "it holds " + character + " so the database (encoding " + encoding + ") cannot take it";
}

// A database in SQL_ASCII has no characters, only bytes: its sizes count bytes, and a letter
// outside ASCII takes two or more of them.
std::string CountsBytes(const ErrorSite& site, std::span<const Value> bound, int index) {
  // Returns "" outside SQL_ASCII. Otherwise it returns a sentence with a leading space, ready to
  // append to another. The byte count is added only when the bound parameter is text.
  if (site.encoding != "SQL_ASCII") return "";
  std::string note =
      " This database's encoding is SQL_ASCII, so the server counts bytes, not characters";
  if (index >= 0 && index < static_cast<int>(bound.size()) &&
      bound[index].type() == Value::Type::Text) {
    note += ": the value is " + std::to_string(bound[index].AsText().size()) + " bytes long";
  }
  return note + ".";
}

// A value that does not fit its column, explained naming the column (and the value where it is
// known); nothing when the error is not one the dialect can explain.
std::optional<std::string> ExplainedMisfit(const PGresult* result, const std::string& state,
                                           const ErrorSite& site, const Translation* translation,
                                           std::span<const Value> bound) {
  // 23514 is a check violation. Only checks whose names ParseCheckName recognises are explained.
  // The value is named only when this statement targets the table the check belongs to.
  if (state == "23514") {
    const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
    if (constraint == nullptr) return std::nullopt;
    const auto check = PostgresDialect::ParseCheckName(constraint);
    if (!check) return std::nullopt;
    const std::string value =
        translation != nullptr && translation->target_table == check->table
            ? ShownParameter(bound, StoredParameter(*translation, check->column))
            : "";
    return PostgresDialect::ExplainCheck(*check, value);
  }
  // The column search needs a data-exception state (class 22), a target table and a catalog;
  // otherwise ErrorFor falls back to the server's words.
  if (state.substr(0, 2) != "22" || translation == nullptr || translation->target_table.empty() ||
      site.catalog == nullptr) {
    return std::nullopt;
  }
  for (const StoredTable& table : *site.catalog) {
    if (table.name != translation->target_table) continue;
    const std::optional<Misfit> misfit = MisfitColumn(result, *translation, table);
    if (!misfit) continue;
    for (const StoredColumn& stored : table.columns) {
      if (stored.name != misfit->column) continue;
      // Encoding errors get their own sentence, because the problem is the character, not the
      // column's type or size.
      if (IsEncodingError(state)) {
        const std::string value = ShownParameter(bound, misfit->parameter);
        return "The value " + (value.empty() ? std::string() : value + " ") + "for column \"" +
               stored.name + "\" of table \"" + table.name +
               "\" cannot be stored: " + EncodingReason(result, state, site) + ".";
      }
      if (auto explained = PostgresDialect::ExplainMisfit(
              table.name, stored.name, stored.type, ShownParameter(bound, misfit->parameter))) {
        // For 22001 (string data right truncation), the SQL_ASCII byte note is appended. Without
        // it, a value within the character limit would seem to have fit.
        if (state == "22001") *explained += CountsBytes(site, bound, misfit->parameter);
        return explained;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Strips leading blanks from each line and drops empty and repeated lines. The rest are joined
// with spaces, and trailing spaces and periods are cut so callers can add their own ".". For
// example, "a\n  b.\n" becomes "a b".
std::string OneLine(std::string_view text) {
  std::vector<std::string_view> said;
  std::string line;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view part = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!part.empty() && (part.front() == '\t' || part.front() == ' ')) part.remove_prefix(1);
    if (part.empty() || std::find(said.begin(), said.end(), part) != said.end()) continue;
    said.push_back(part);
    if (!line.empty()) line += ' ';
    line += part;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

// Keeps separate sentences on separate lines. A line that starts with a lowercase letter continues
// the previous one unless that one ends in ".". For example, "could not connect\n\tis it running?"
// becomes a single line. Blank and duplicate lines are dropped.
std::string Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view part = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!part.empty() && (part.front() == '\t' || part.front() == ' ')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\r')) part.remove_suffix(1);
    if (part.empty() || std::find(lines.begin(), lines.end(), part) != lines.end()) continue;
    const bool goes_on =
        !lines.empty() && lines.back().back() != '.' && part.front() >= 'a' && part.front() <= 'z';
    if (goes_on) {
      lines.back() += ' ';
      lines.back() += part;
    } else {
      lines.emplace_back(part);
    }
  }
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// Only a message that mentions "password" leads to a look at the passfile option libpq resolved.
// libpq reports a skipped file only on standard error, so without this the user would see just a
// password failure.
std::string WhyNotConnected(PGconn* conn) {
  std::string why = Lines(PQerrorMessage(conn));
  if (why.find("password") == std::string::npos) return why;
  // libpq skips a password file that others may read, saying so only on the standard error.
  const ConninfoOptions options(PQconninfo(conn));
  for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
    if (std::string_view(option->keyword) != "passfile" || option->val == nullptr) continue;
    struct stat file {};
    // A passfile that cannot be stat'ed, such as one that is absent, adds nothing.
    if (stat(option->val, &file) != 0) break;
    if (!S_ISREG(file.st_mode)) {
      why += "\nThe password file " + std::string(option->val) +
             " was not read: it is not a plain file.";
    } else if ((file.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      why += "\nThe password file " + std::string(option->val) +
             " was not read: others may read it or write to it, so libpq skips it. Make it "
             "private (chmod 600).";
    }
    // Only the first passfile option is considered.
    break;
  }
  return why;
}

// Empty when the result carries no SQLSTATE, so every state comparison below simply fails.
std::string SqlState(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return state != nullptr ? state : "";
}

EngineError LostError(std::string_view where, std::string_view why, std::string_view shown,
                      std::string code) {
  // An empty reason gives "was lost."; otherwise the reason follows a colon, with the statement
  // appended.
  const std::string lines = Lines(why);
  return EngineError(Kind::ConnectionLost,
                     "The connection to the " + std::string(where) + " was lost" +
                         (lines.empty() ? std::string(".") : ": " + lines) + InStatement(shown),
                     std::move(code));
}

// The order of the checks matters. A lost connection wins over any state, and misfit explanations
// come before the generic 22/23 fallback, so a worded message replaces the server's.
EngineError ErrorFor(const PGresult* result, const ErrorSite& site, std::string_view shown,
                     const Translation* translation, std::span<const Value> bound) {
  const std::string state = SqlState(result);
  const char* primary_field = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  // Without a primary field, the whole error message is flattened to one line.
  const std::string primary =
      primary_field != nullptr ? primary_field : OneLine(PQresultErrorMessage(result));
  const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  const std::string in = InStatement(shown);
  std::string full = primary;
  if (detail != nullptr) full.append("\n").append(detail);
  full += in;
  const std::string state_class = state.substr(0, 2);
  const auto error = [&](Kind kind, const std::string& message) {
    return EngineError(kind, message, state);
  };

  // Class 08 is connection exceptions; 57P01 to 57P03 are server shutdown or a server not
  // accepting connections.
  if (site.lost || state_class == "08" || state == "57P01" || state == "57P02" ||
      state == "57P03") {
    return LostError(site.where, primary, shown, state);
  }
  // 57014 is query_canceled. It counts as Interrupted only when this program asked to stop;
  // otherwise the server's reason is shown.
  if (state == "57014") {
    if (site.stop_requested) return error(Kind::Interrupted, "The statement was stopped." + in);
    return error(Kind::General, "The server stopped the statement: " + primary + "." + in);
  }
  // lock_not_available and deadlock_detected are both reported as a lock the user can wait out.
  if (state == "55P03" || state == "40P01") {
    return error(Kind::Locked, "The " + std::string(site.where) +
                                   " is locked by another session; try again when it is free (" +
                                   primary + ")." + in);
  }
  // insufficient_privilege names the session's user.
  if (state == "42501") {
    return error(Kind::Permission, "The user \"" + std::string(site.user) +
                                       "\" may not do this: " + primary + "." + in);
  }
  if (state == "25006") return error(Kind::Permission, full);  // a read-only session
  // Class 53 is insufficient resources; only 53100 is disk_full.
  if (state_class == "53") return error(state == "53100" ? Kind::DiskFull : Kind::General, full);
  // data_corrupted and index_corrupted.
  if (state == "XX001" || state == "XX002") return error(Kind::Damaged, full);
  if (state == "42P01") return error(Kind::NoSuchTable, full);
  if (state == "42601") return error(Kind::Syntax, full);
  if (auto explained = ExplainedMisfit(result, state, site, translation, bound)) {
    return error(Kind::Constraint, *explained);
  }
  if (IsEncodingError(state)) {
    return error(Kind::Constraint,
                 "A value cannot be stored: " + EncodingReason(result, state, site) + "." + in);
  }
  // A truncation in SQL_ASCII with no column found still gets the byte note, without a length,
  // since no parameter is known.
  if (state == "22001" && site.encoding == "SQL_ASCII") {
    return error(Kind::Constraint, primary + "." + CountsBytes(site, {}, -1) + in);
  }
  // Remaining data exceptions and integrity violations (unique, foreign key, not null) keep the
  // server's full text.
  if (state_class == "22" || state_class == "23") return error(Kind::Constraint, full);
  return error(Kind::General, full);
}

}  // namespace engine::postgresql
