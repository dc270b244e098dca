/*
 * Prepares a statement translated by MariaDbDialect on a shared Session, binds its parameters,
 * runs it and reads its rows into Values. Prepare translates against the session's
 * TranslationCatalog and reads the catalog again at most once: when the statement changes the
 * schema, names an unknown table, or the server reports a missing table or column. A statement
 * with no parameters that controls a transaction or changes the schema gets no prepared handle;
 * Execute then runs it as text through Session::Query and carries out the session's deferred DROP
 * and CREATE handling. Any other statement is prepared, executed and stored with the connector's
 * non-blocking calls, each waited out by Session::Await. Step executes on its first call and then
 * fetches one row per call into row_, which the Column accessors read.
 */
#include "engine/mariadb/MariaDbStatement.h"

#include <mysqld_error.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/AsciiCase.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"
#include "engine/mariadb/MariaDbDialect.h"

namespace engine::mariadb {
namespace {

using Kind = EngineError::Kind;

// True only when charsetnr is 63 and the field is a blob or string type; any other charset, or any
// other field type, arrives as text.
bool IsBinary(const MYSQL_FIELD& field) {
  if (field.charsetnr != 63) return false;
  switch (field.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
      return true;
    default:
      return false;
  }
}

// A statement the prepared protocol may refuse, and that has nothing to bind or read.
bool RunsAsText(const Translation& translation) {
  // A statement chosen here never gets a prepared handle, so Execute takes its text path through
  // Session::Query.
  return translation.parameters == 0 &&
         (translation.controls_transaction || translation.changes_schema);
}

// A table or a column that the server does not find.
bool NamesMissing(unsigned code) { return code == ER_NO_SUCH_TABLE || code == ER_BAD_FIELD_ERROR; }

}  // namespace

// Enter comes first, so a call made inside the progress handler, or after the connection was given
// up, fails before any translation or server work.
std::unique_ptr<MariaDbStatement> MariaDbStatement::Prepare(std::shared_ptr<Session> session,
                                                            std::string_view sql) {
  // The first line of the SQL names the statement in every error message this object throws.
  const std::string shown = FirstLine(sql);
  session->Enter(shown);
  const TableScope scope{session->database(), session->dropped_table()};
  // A translation error is thrown again with the statement appended, keeping its kind and code.
  auto translate = [&](const Catalog& tables) {
    try {
      return MariaDbDialect::Translate(sql, tables, scope);
    } catch (const EngineError& error) {
      throw EngineError(error.kind(), error.Message() + InStatement(shown), error.code());
    }
  };
  // names_read limits Prepare to one catalog reload; it starts true when the catalog is not held,
  // since the names are then being read now.
  bool names_read = !session->CatalogHeld();
  Translation translation = translate(session->TranslationCatalog());
  // With a held catalog, a schema change or an unknown table may rest on stale names, so the
  // catalog is read again and the statement translated anew.
  if (!names_read && (translation.changes_schema || translation.unknown_table)) {
    session->Reload();
    translation = translate(session->TranslationCatalog());
    names_read = true;
  }
  // Only a statement that does not change the schema is redirected to the table being built in
  // place of one whose DROP is deferred.
  if (!translation.changes_schema) translation.sql = session->Redirected(translation.sql);
  // A statement of max_packet bytes or more is refused before anything is sent; with the default
  // of 16777216, a statement of exactly 16777216 bytes is refused.
  if (translation.sql.size() >= session->max_packet()) {
    throw EngineError(Kind::General,
                      "The statement is " + std::to_string(translation.sql.size()) +
                          " bytes long, more than the " + std::to_string(session->max_packet()) +
                          " bytes the server takes at once (max_allowed_packet); nothing was "
                          "run." +
                          InStatement(shown));
  }
  // The key list travels as the last parameter (see the constructor), so the list and the
  // statement together must stay under max_packet.
  if (translation.keys &&
      translation.keys->size() + translation.sql.size() >= session->max_packet()) {
    throw EngineError(Kind::General,
                      "The key list is " + std::to_string(translation.keys->size()) +
                          " bytes long, more than the " + std::to_string(session->max_packet()) +
                          " bytes the server takes at once (max_allowed_packet); nothing was "
                          "copied. Select fewer rows, or raise max_allowed_packet on the server." +
                          InStatement(shown));
  }
  // Such a statement needs no handle: nullptr marks it for Execute's text path.
  if (RunsAsText(translation)) {
    return std::unique_ptr<MariaDbStatement>(
        new MariaDbStatement(std::move(session), std::move(translation), shown, nullptr));
  }
  MYSQL* mysql = session->handle();
  // The loop runs at most twice: a retry sets names_read, so a second failure throws.
  for (;;) {
    StatementHandle handle(mysql_stmt_init(mysql));
    if (!handle) throw session->Error(shown);
    MYSQL_STMT* statement = handle.get();
    // Asks the connector to fill max_length when results are stored, which Execute uses to size
    // its text and blob buffers.
    const my_bool update_max_length = 1;
    mysql_stmt_attr_set(statement, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
    int result = 0;
    const int status = mysql_stmt_prepare_start(&result, statement, translation.sql.data(),
                                                translation.sql.size());
    // Preparing is not stoppable, so the progress handler cannot ask the server to stop it.
    session->Await(
        status, [&](int ready) { return mysql_stmt_prepare_cont(&result, statement, ready); },
        false);
    // Await may give up the connection, so a zero result alone does not count as success.
    if (result == 0 && !session->Abandoned()) {
      return std::unique_ptr<MariaDbStatement>(new MariaDbStatement(
          std::move(session), std::move(translation), shown, std::move(handle)));
    }
    // The error is taken from this statement before deciding whether a retry is worth making.
    EngineError error = session->ErrorOf(statement, shown, &translation);
    // A table or column another session made or renamed since the names were read: read them
    // again and try once more when that changes the statement.
    if (names_read || session->Abandoned() || !NamesMissing(mysql_stmt_errno(statement))) {
      throw error;
    }
    names_read = true;
    session->Reload();
    Translation again = translate(session->TranslationCatalog());
    if (!again.changes_schema) again.sql = session->Redirected(again.sql);
    // When the fresh names translate to the same SQL, a second prepare would fail the same way, so
    // the first error is thrown.
    if (again.sql == translation.sql) throw error;
    translation = std::move(again);
  }
}

// The constructor sizes bound_ for every parameter, the key slot included, and works out how each
// result column is read.
MariaDbStatement::MariaDbStatement(std::shared_ptr<Session> session, Translation translation,
                                   std::string shown, StatementHandle handle)
    : session_(std::move(session)),
      translation_(std::move(translation)),
      shown_(std::move(shown)),
      handle_(std::move(handle)) {
  bound_.resize(static_cast<std::size_t>(translation_.parameters));
  // The key list fills the last parameter slot, which ParameterCount hides from callers, so Bind
  // never overwrites it.
  if (translation_.keys && !bound_.empty()) bound_.back() = Value(*translation_.keys);
  if (!handle_) return;
  // Metadata is null for a statement that yields no rows; columns_ then stays empty, and Execute
  // takes that as its no-rows path.
  MYSQL_RES* metadata = mysql_stmt_result_metadata(handle_.get());
  if (metadata == nullptr) return;
  const unsigned count = mysql_num_fields(metadata);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& field = fields[i];
    ColumnInfo column{field.name, "", field.org_table != nullptr ? field.org_table : "",
                      field.org_name != nullptr ? field.org_name : ""};
    // The declared type comes from the catalog by the column's original table and name; an
    // expression has no origin and keeps "". When several stored columns match, the last one wins.
    if (!column.table.empty() && !column.origin.empty()) {
      for (const StoredTable& table : session_->Tables()) {
        if (table.name != column.table) continue;
        for (const StoredColumn& stored : table.columns) {
          if (stored.name == column.origin) column.declared_type = stored.type;
        }
      }
    }
    columns_.push_back(std::move(column));
    // The category chosen here sets both the buffer type in Execute and the conversion in
    // FetchRow; YEAR is read as an integer, and any type not listed is read as text or bytes.
    Arrives arrives = Arrives::Text;
    switch (field.type) {
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_YEAR:
        arrives = Arrives::Integer;
        break;
      case MYSQL_TYPE_FLOAT:
        arrives = Arrives::Single;
        break;
      case MYSQL_TYPE_DOUBLE:
        arrives = Arrives::Float;
        break;
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL:
        arrives = Arrives::Decimal;
        break;
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_TIME:
        arrives = Arrives::Time;
        break;
      default:
        arrives = IsBinary(field) ? Arrives::Blob : Arrives::Text;
        break;
    }
    arrives_.push_back(arrives);
  }
  mysql_free_result(metadata);
}

// The key slot is not counted: 3 parameters with a key list give 2.
int MariaDbStatement::ParameterCount() const {
  return translation_.parameters - (translation_.keys ? 1 : 0);
}

// The index is zero-based, while the message shows it one-based. Reset comes first, so a result
// still being read is freed and the next Step runs again with the new value.
void MariaDbStatement::Bind(int index, const Value& value) {
  session_->Enter(shown_);
  if (index < 0 || index >= ParameterCount()) {
    throw EngineError(Kind::General, "There is no parameter " + std::to_string(index + 1) +
                                         " in the statement." + InStatement(shown_));
  }
  Reset();
  bound_[static_cast<std::size_t>(index)] = value;
}

// The server rounds a number with a fraction stored into a whole-number column, and holds no
// infinity or NaN: such a value bound for a column is refused here, as the other engines refuse
// it, naming the column when one parameter alone is stored into it.
void MariaDbStatement::RefuseMisfits() const {
  // Only Float values are checked; integers, text, blobs and nulls pass through unchanged.
  for (std::size_t i = 0; i < bound_.size(); ++i) {
    const Value& value = bound_[i];
    if (value.type() != Value::Type::Float) continue;
    const double number = value.AsFloat();
    const bool finite = std::isfinite(number);
    // The column a parameter is stored into, by parameter index; "" when the translation names
    // none, and then only the finiteness test applies.
    const std::string& column =
        i < translation_.parameter_targets.size() ? translation_.parameter_targets[i] : "";
    const StoredColumn* stored = nullptr;
    if (!column.empty()) {
      for (const StoredTable& table : session_->Tables()) {
        if (table.name != translation_.target_table) continue;
        for (const StoredColumn& candidate : table.columns) {
          if (candidate.name == column) stored = &candidate;
        }
      }
    }
    const bool whole_column = stored != nullptr && MariaDbDialect::HoldsWholeNumbers(stored->type);
    // A finite value passes unless its column holds whole numbers and the value has a fraction:
    // 2.5 into such a column goes on to the checks below, while 2.0 passes.
    if (finite && !(whole_column && number != std::trunc(number))) continue;
    if (stored != nullptr) {
      // The value itself is shown in the message only when this parameter is the one stored alone
      // into the column.
      const int alone = StoredParameter(translation_, column);
      if (auto explained = MariaDbDialect::ExplainMisfit(
              translation_.target_table, *stored,
              session_->CommentOf(translation_.target_table, column),
              alone == static_cast<int>(i) ? ShownValue(value) : std::string())) {
        throw EngineError(Kind::Constraint, *explained);
      }
    }
    // When ExplainMisfit gives no message, an infinity or NaN is still refused here with a general
    // one.
    if (!finite) {
      throw EngineError(Kind::Constraint, "The value " + ShownValue(value) +
                                              " cannot be stored: MariaDB holds no infinities "
                                              "and no NaN." +
                                              InStatement(shown_));
    }
  }
}

// Binds bound_ to the placeholders and executes the prepared statement, stoppable through the
// progress handler.
void MariaDbStatement::BindParameters() {
  RefuseMisfits();
  // Each placeholder carries a one-based parameter number, so one parameter can fill several
  // placeholders: numbers {1, 2, 1} bind bound_[0], bound_[1], bound_[0].
  const std::size_t count = translation_.placeholder_numbers.size();
  std::vector<MYSQL_BIND> binds(count);
  // These vectors are sized before any bind points into them, so their addresses stay fixed
  // through the execute below.
  std::vector<std::int64_t> integers(count);
  std::vector<double> floats(count);
  std::vector<unsigned long> lengths(count);
  for (std::size_t i = 0; i < count; ++i) {
    MYSQL_BIND& bind = binds[i];
    std::memset(&bind, 0, sizeof bind);
    const Value& value = bound_[static_cast<std::size_t>(translation_.placeholder_numbers[i] - 1)];
    switch (value.type()) {
      case Value::Type::Null:
        bind.buffer_type = MYSQL_TYPE_NULL;
        break;
      case Value::Type::Integer:
        integers[i] = value.AsInteger();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &integers[i];
        break;
      case Value::Type::Float:
        floats[i] = value.AsFloat();
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &floats[i];
        break;
      case Value::Type::Text:
        bind.buffer_type = MYSQL_TYPE_STRING;
        // Text and blob binds point into the Values in bound_, which must stay unchanged until the
        // execute returns.
        bind.buffer = const_cast<char*>(value.AsText().data());
        lengths[i] = value.AsText().size();
        bind.buffer_length = lengths[i];
        bind.length = &lengths[i];
        break;
      case Value::Type::Blob:
        bind.buffer_type = MYSQL_TYPE_BLOB;
        // The connector sends a null buffer as NULL: an empty value points at something.
        bind.buffer = value.AsBlob().empty() ? static_cast<void*>(&lengths[i])
                                             : const_cast<std::byte*>(value.AsBlob().data());
        lengths[i] = value.AsBlob().size();
        bind.buffer_length = lengths[i];
        bind.length = &lengths[i];
        break;
    }
  }
  // The connector copies what is bound when the statement is sent, within Execute's call.
  if (count > 0 && mysql_stmt_bind_param(handle_.get(), binds.data()) != 0) {
    throw session_->ErrorOf(handle_.get(), shown_, &translation_, &bound_);
  }
  MYSQL_STMT* statement = handle_.get();
  int result = 0;
  // Clears any earlier stop request before the stoppable execute.
  session_->BeginWork();
  const int status = mysql_stmt_execute_start(&result, statement);
  session_->Await(
      status, [&](int ready) { return mysql_stmt_execute_cont(&result, statement, ready); }, true);
  // An exception the progress handler threw during the wait is thrown first, ahead of the server's
  // error.
  session_->RethrowPending();
  if (result != 0 || session_->Abandoned()) {
    throw session_->ErrorOf(statement, shown_, &translation_, &bound_);
  }
}

// The statement's first word, in capitals.
static std::string FirstWord(std::string_view sql) {
  std::size_t begin = 0;
  while (begin < sql.size() && IsSqlBlank(sql[begin])) ++begin;
  std::string word;
  for (std::size_t i = begin; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]));
       ++i) {
    word += UpperAscii(sql[i]);
  }
  return word;
}

// A statement without a handle runs as text; any other one binds, executes and, when it has
// columns, stores its rows and binds buffers for FetchRow.
void MariaDbStatement::Execute() {
  if (!handle_) {
    const std::string word = FirstWord(translation_.sql);
    session_->changed_rows = 0;
    if (translation_.controls_transaction) {
      session_->RunTransactionStatement(word, translation_.sql, shown_);
      done_ = true;
      return;
    }
    std::string sql = translation_.sql;
    // Inside a transaction, a DROP of a known stored table sends nothing now: the session carries
    // it out at the COMMIT.
    if (word == "DROP" && !translation_.dropped_table.empty() && !translation_.unknown_table &&
        session_->InTransaction()) {
      session_->DeferDrop(translation_.dropped_table);
      done_ = true;
      return;
    }
    // A CREATE of the table whose DROP is deferred is built under the replacement name; any other
    // CREATE inside a transaction is recorded so that a ROLLBACK drops it.
    if (word == "CREATE") {
      // CREATE TABLE "name" (...): the name as the translation wrote it.
      constexpr std::string_view kCreate = "CREATE TABLE ";
      std::string_view rest = std::string_view(sql).substr(kCreate.size());
      if (sql.starts_with(kCreate)) {
        if (const std::optional<std::string> table = TakeQuotedSqlName(rest)) {
          const std::string replacement = session_->ReplacementFor(*table);
          if (replacement.empty() && session_->InTransaction()) session_->RecordCreated(*table);
          if (!replacement.empty())
            sql = std::string(kCreate) + QuoteSqlName(replacement) + std::string(rest);
        }
      }
    }
    session_->BeginWork();
    MYSQL_RES* rows = nullptr;
    try {
      // Stoppable; when it fails, a pending exception from the progress handler is thrown in
      // preference to the query's error.
      rows = session_->Query(sql, shown_, true);
    } catch (...) {
      session_->RethrowPending();
      throw;
    }
    // Any rows a text statement returns are discarded.
    if (rows != nullptr) mysql_free_result(rows);
    session_->changed_rows = static_cast<std::int64_t>(mysql_affected_rows(session_->handle()));
    // A schema change reports no changed rows, whatever the connector counted.
    if (translation_.changes_schema) session_->changed_rows = 0;
    // On the text path the insert id is always overwritten, even with 0.
    session_->last_insert_id = static_cast<std::int64_t>(mysql_insert_id(session_->handle()));
    done_ = true;
    return;
  }
  BindParameters();
  MYSQL_STMT* statement = handle_.get();
  // A statement without result columns records its changed rows; its insert id replaces the
  // session's only when nonzero.
  if (columns_.empty()) {
    session_->changed_rows = static_cast<std::int64_t>(mysql_stmt_affected_rows(statement));
    if (const auto id = mysql_stmt_insert_id(statement); id != 0) {
      session_->last_insert_id = static_cast<std::int64_t>(id);
    }
    done_ = true;
    return;
  }
  int result = 0;
  // Storing the whole result fills each field's max_length and lets FetchRow read rows without
  // waiting on the server.
  const int status = mysql_stmt_store_result_start(&result, statement);
  session_->Await(
      status, [&](int ready) { return mysql_stmt_store_result_cont(&result, statement, ready); },
      true);
  session_->RethrowPending();
  if (result != 0 || session_->Abandoned()) {
    throw session_->ErrorOf(statement, shown_, &translation_, &bound_);
  }
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  const std::size_t count = columns_.size();
  // Result buffers are rebuilt on each execution, since max_length can differ from run to run.
  result_binds_.assign(count, MYSQL_BIND{});
  buffers_.assign(count, {});
  lengths_.assign(count, 0);
  nulls_.assign(count, 0);
  row_.assign(count, Value());
  for (std::size_t i = 0; i < count; ++i) {
    MYSQL_BIND& bind = result_binds_[i];
    std::memset(&bind, 0, sizeof bind);
    bind.length = &lengths_[i];
    bind.is_null = &nulls_[i];
    switch (arrives_[i]) {
      case Arrives::Integer:
        buffers_[i].resize(sizeof(std::int64_t));
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        // The unsigned flag tells the connector how the column's integers are signed.
        bind.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
        break;
      case Arrives::Single:
        buffers_[i].resize(sizeof(float));
        bind.buffer_type = MYSQL_TYPE_FLOAT;
        break;
      case Arrives::Float:
        buffers_[i].resize(sizeof(double));
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        break;
      default:
        // max_length is the longest value stored (STMT_ATTR_UPDATE_MAX_LENGTH); a time as text
        // takes at most 26 characters.
        buffers_[i].resize(std::max<std::size_t>(fields[i].max_length, 32) + 1);
        bind.buffer_type = arrives_[i] == Arrives::Blob ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        break;
    }
    bind.buffer = buffers_[i].data();
    bind.buffer_length = buffers_[i].size();
  }
  mysql_free_result(metadata);
  // Buffers are bound only after all of them are sized, because the binds point into them.
  if (mysql_stmt_bind_result(statement, result_binds_.data()) != 0) {
    throw session_->ErrorOf(statement, shown_, &translation_, &bound_);
  }
}

// Returns false at the end of the rows and throws on an error (1); any other status has its
// buffers read as they stand.
bool MariaDbStatement::FetchRow() {
  MYSQL_STMT* statement = handle_.get();
  const int fetched = mysql_stmt_fetch(statement);
  if (fetched == MYSQL_NO_DATA) return false;
  if (fetched == 1) throw session_->ErrorOf(statement, shown_, &translation_, &bound_);
  for (std::size_t i = 0; i < row_.size(); ++i) {
    if (nulls_[i]) {
      row_[i] = Value();
      continue;
    }
    const char* data = buffers_[i].data();
    // The length is capped at the buffer size, so the view never reaches past the buffer.
    std::string_view text(data, std::min<std::size_t>(lengths_[i], buffers_[i].size()));
    switch (arrives_[i]) {
      case Arrives::Integer: {
        std::int64_t number = 0;
        std::memcpy(&number, data, sizeof number);
        row_[i] = Value(number);
        break;
      }
      case Arrives::Float: {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        row_[i] = Value(number);
        break;
      }
      case Arrives::Single: {
        // As the server writes a single, the shortest digits that read back as it: 0.05, not
        // the double 0.0500000007450581 it widens to.
        float number = 0;
        std::memcpy(&number, data, sizeof number);
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        // to_chars writes the shortest digits that read back as the float, and strtod turns them
        // into the nearest double.
        row_[i] = Value(std::strtod(std::string(digits, written.ptr).c_str(), nullptr));
        break;
      }
      case Arrives::Decimal:
        row_[i] = Value(MariaDbDialect::TrimmedDecimal(text));
        break;
      case Arrives::Time:
        // A DATETIME(6) of whole seconds reads as the program writes a time, without fractions.
        if (text.ends_with(".000000")) text.remove_suffix(7);
        row_[i] = Value(text);
        break;
      case Arrives::Text:
        row_[i] = Value(text);
        break;
      case Arrives::Blob: {
        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        // The blob's bytes are copied, so row_ outlives the next fetch into the buffer.
        row_[i] = Value(Bytes(bytes, bytes + text.size()));
        break;
      }
    }
  }
  return true;
}

// A statement stepped past its end runs again from the start on the next Step, as on the other
// engines.
bool MariaDbStatement::Step() {
  session_->Enter(shown_);
  // After the end, the next Step resets and runs the statement again with the same bound values.
  if (done_) Reset();
  try {
    if (!executed_) {
      executed_ = true;
      Execute();
      // A schema change drops the session's cached catalog, and a DROP is recorded for the next
      // translation's scope.
      if (translation_.changes_schema) {
        session_->Invalidate();
        if (!translation_.dropped_table.empty()) session_->RecordDrop(translation_.dropped_table);
      }
      // done_ is already set by the paths that yield no rows, so no fetch is tried.
      if (done_) return false;
    }
    if (FetchRow()) return true;
  } catch (...) {
    // On any failure the statement resets, so the next Step executes again instead of fetching.
    Reset();
    throw;
  }
  done_ = true;
  return false;
}

// Frees the stored result only for a prepared statement that was executed, has columns, and whose
// connection was not given up; the bound values stay for the next run.
void MariaDbStatement::Reset() {
  if (handle_ && executed_ && !columns_.empty() && !session_->Abandoned()) {
    mysql_stmt_free_result(handle_.get());
  }
  executed_ = false;
  done_ = false;
}

// A value of another type, null included, reads as 0; an index out of range throws from at.
std::int64_t MariaDbStatement::ColumnInteger(int index) const {
  const Value& value = row_.at(index);
  return value.type() == Value::Type::Integer ? value.AsInteger() : 0;
}

// An integer value is widened to double; a null, text or blob reads as 0.
double MariaDbStatement::ColumnFloat(int index) const {
  const Value& value = row_.at(index);
  if (value.type() == Value::Type::Float) return value.AsFloat();
  if (value.type() == Value::Type::Integer) return static_cast<double>(value.AsInteger());
  return 0;
}

// The view points into row_, valid until the next fetch; a value that is not text gives an empty
// view.
std::string_view MariaDbStatement::ColumnText(int index) const {
  const Value& value = row_.at(index);
  return value.type() == Value::Type::Text ? std::string_view(value.AsText()) : std::string_view();
}

// The span points into row_, valid until the next fetch; a value that is not a blob gives an empty
// span.
std::span<const std::byte> MariaDbStatement::ColumnBlob(int index) const {
  const Value& value = row_.at(index);
  if (value.type() == Value::Type::Blob) return value.AsBlob();
  return {};
}

}  // namespace engine::mariadb
