#include "engine/postgresql/PostgresConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "engine/AsciiCase.h"
#include "engine/JetSyntax.h"
#include "engine/JetTypes.h"
#include "engine/StatementText.h"
#include "engine/postgresql/PostgresAddress.h"
#include "engine/postgresql/PostgresDialect.h"

namespace engine::postgresql {

class PostgresStatement;

namespace {

using Kind = EngineError::Kind;
using Clock = std::chrono::steady_clock;

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Type identifiers of the built-in types (pg_type.h is a server header).
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kNumeric = 1700;

// How often a long statement calls the progress handler.
constexpr std::chrono::milliseconds kProgressEvery{50};

// libpq's messages end with a line feed and indent their hints, and a lost connection can
// repeat its lines; one line, each said once, reads better in a box.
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

// The name PostgreSQL gives a column's type, with its size, as information_schema spells it.
std::string TypeName(Oid type, int modifier) {
  switch (type) {
    case kBool:
      return "boolean";
    case kBytea:
      return "bytea";
    case kInt8:
      return "bigint";
    case kInt2:
      return "smallint";
    case kInt4:
      return "integer";
    case kText:
      return "text";
    case kFloat4:
      return "real";
    case kFloat8:
      return "double precision";
    case kVarchar:
      return modifier >= 4 ? "character varying(" + std::to_string(modifier - 4) + ")"
                           : "character varying";
    case kBpchar:
      return modifier >= 4 ? "character(" + std::to_string(modifier - 4) + ")" : "character";
    case kNumeric:
      return "numeric";
    default:
      return "";
  }
}

std::string SchemaTypeName(const std::string& data_type, const char* length) {
  if (length != nullptr && *length != '\0' &&
      (data_type == "character varying" || data_type == "character")) {
    return data_type + "(" + length + ")";
  }
  return data_type;
}

Value::Type ValueTypeOf(Oid type) {
  switch (type) {
    case kBool:
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid:
      return Value::Type::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return Value::Type::Float;
    case kBytea:
      return Value::Type::Blob;
    default:
      return Value::Type::Text;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea's text form: "\x" and two hex digits per byte (the server's default output).
void DecodeBytea(std::string_view text, Bytes& out) {
  out.clear();
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      out.push_back(static_cast<std::byte>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    }
    return;
  }
  std::size_t length = 0;
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(std::string(text).c_str()), &length);
  if (bytes == nullptr) return;
  out.assign(reinterpret_cast<std::byte*>(bytes), reinterpret_cast<std::byte*>(bytes) + length);
  PQfreemem(bytes);
}

std::string FloatText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// The names a table's columns have, by the position the server gives them.
struct TableNames {
  std::string table;
  std::map<int, std::string> columns;
};

}  // namespace

// The session with the server, shared by the connection, its statements and its work locks.
struct Session {
  PGconn* conn = nullptr;
  std::string where;  // database "d" on host h port p
  std::string user;

  Catalog catalog;
  bool catalog_fresh = false;
  std::map<Oid, TableNames> table_names;

  int next_name = 0;
  std::vector<std::string> to_deallocate;
  // The statement whose rows are still arriving: the connection carries nothing else meanwhile.
  PostgresStatement* streaming = nullptr;

  std::int64_t changed_rows = 0;
  std::int64_t last_insert_id = 0;

  // The work locks this session holds: the server's advisory locks are re-entrant within a
  // session, where a work lock is held once at a time.
  std::set<std::uint32_t> held_locks;

  ProgressHandler progress;
  Clock::time_point last_progress;
  bool cancel_sent = false;

  ~Session() { Close(); }

  void Close() {
    if (conn != nullptr) PQfinish(conn);
    conn = nullptr;
    streaming = nullptr;
  }

  void CheckOpen(std::string_view shown) const {
    if (conn == nullptr) {
      throw EngineError(Kind::ConnectionLost,
                        "The connection to the " + where + " is closed." + InStatement(shown));
    }
  }

  bool Lost() const { return conn == nullptr || PQstatus(conn) == CONNECTION_BAD; }

  EngineError LostError(std::string_view why, std::string_view shown) const {
    return EngineError(Kind::ConnectionLost,
                       "The connection to the " + where + " was lost" +
                           (why.empty() ? std::string() : ": " + std::string(why)) +
                           ". Connect again to go on." + InStatement(shown));
  }

  // Makes the connection free for a new command: the rows still arriving for another statement
  // are read into that statement first, and statements released meanwhile are dropped.
  void Claim(PostgresStatement* by);

  // Calls the progress handler when it is due; asks the server to stop the statement when the
  // handler says so.
  void Progress() {
    if (!progress || cancel_sent) return;
    const Clock::time_point now = Clock::now();
    if (now - last_progress < kProgressEvery) return;
    last_progress = now;
    bool go_on = true;
    try {
      go_on = progress();
    } catch (...) {
      Cancel();
      throw;
    }
    if (!go_on) Cancel();
  }

  void Cancel() {
    if (cancel_sent || conn == nullptr) return;
    cancel_sent = true;
    if (PGcancel* cancel = PQgetCancel(conn)) {
      char error[256];
      PQcancel(cancel, error, sizeof error);
      PQfreeCancel(cancel);
    }
  }

  // Waits until a whole result can be taken without blocking (or the connection failed),
  // calling the progress handler meanwhile.
  void AwaitResult() {
    while (PQisBusy(conn)) {
      pollfd socket{PQsocket(conn), POLLIN, 0};
      if (socket.fd < 0) return;
      const int timeout = progress ? static_cast<int>(kProgressEvery.count()) : -1;
      const int ready = poll(&socket, 1, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0 && PQconsumeInput(conn) == 0) return;  // the connection failed
      Progress();
    }
  }

  // The next result of the command in progress, nullptr when it has none left.
  Result Next() {
    AwaitResult();
    return Result(PQgetResult(conn));
  }

  // Reads the rest of the command in progress and throws nothing.
  void Drain() {
    while (conn != nullptr) {
      Result result = Next();
      if (!result) break;
    }
  }

  // The error a failed result stands for. With the statement's translation and its bound
  // values, a value that does not fit its column is explained naming the column and the value.
  EngineError ErrorFor(const PGresult* result, std::string_view shown,
                       const Translation* translation = nullptr, std::span<const Value> bound = {});

  // Runs a statement of the engine's own to its end and returns its last result.
  Result RunOwn(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    CheckOpen("");
    Claim(nullptr);
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    cancel_sent = false;
    // Without parameters the simple protocol runs several statements in one go.
    const int sent = values.empty()
                         ? PQsendQuery(conn, sql.c_str())
                         : PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()),
                                             nullptr, values.data(), nullptr, nullptr, 0);
    if (sent == 0) {
      throw LostOrGeneral("");
    }
    Result last;
    std::optional<EngineError> error;
    while (Result result = Next()) {
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
        if (!error) error = ErrorFor(result.get(), "");
      }
      last = std::move(result);
    }
    if (error) throw *error;
    if (!last) throw LostOrGeneral("");
    return last;
  }

  // Inside a transaction a failing statement would abort the whole transaction on this server,
  // where the program's dialect undoes only that statement: such a statement runs inside a
  // savepoint of its own. True when one was set.
  bool Guard(bool controls_transaction) {
    if (controls_transaction || conn == nullptr || PQtransactionStatus(conn) != PQTRANS_INTRANS) {
      return false;
    }
    RunOwn("SAVEPOINT recordcopy_statement");
    return true;
  }

  // Ends the statement's savepoint; `undo` first undoes what the statement did.
  void Unguard(bool undo) {
    try {
      RunOwn(undo ? "ROLLBACK TO SAVEPOINT recordcopy_statement; "
                    "RELEASE SAVEPOINT recordcopy_statement"
                  : "RELEASE SAVEPOINT recordcopy_statement");
    } catch (const EngineError&) {
      // A lost connection says so at the next command.
    }
  }

  EngineError LostOrGeneral(std::string_view shown) const {
    const std::string why = OneLine(conn != nullptr ? PQerrorMessage(conn) : "");
    if (Lost()) return LostError(why, shown);
    return EngineError(Kind::General, why + InStatement(shown));
  }

  const Catalog& Names() {
    if (!catalog_fresh) LoadCatalog();
    return catalog;
  }

  void Invalidate() {
    catalog_fresh = false;
    table_names.clear();
  }

  // The tables and views the search path reaches, each with its columns, first schema first.
  void LoadCatalog() {
    Result result = RunOwn(
        "SELECT c.table_schema, c.table_name, c.column_name, c.data_type, "
        "c.character_maximum_length, "
        "c.is_identity = 'YES' OR coalesce(c.column_default, '') LIKE 'nextval(%' "
        "FROM information_schema.columns c "
        "WHERE c.table_schema = ANY (current_schemas(false)) "
        "ORDER BY array_position(current_schemas(false), c.table_schema::name), c.table_name, "
        "c.ordinal_position");
    Catalog loaded;
    std::set<std::string> seen;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      auto text = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
      const std::string schema = text(0);
      const std::string table = text(1);
      if (loaded.empty() || loaded.back().name != table || loaded.back().schema != schema) {
        if (!seen.insert(table).second) continue;  // hidden by the same name earlier in the path
        loaded.push_back({schema, table, {}});
      }
      loaded.back().columns.push_back(
          {text(2), SchemaTypeName(text(3), PQgetvalue(result.get(), row, 4)), text(5) == "t"});
    }
    catalog = std::move(loaded);
    catalog_fresh = true;
  }

  const StoredTable* FindStored(std::string_view table) {
    auto find = [&]() -> const StoredTable* {
      for (const StoredTable& stored : catalog) {
        if (stored.name == table) return &stored;
      }
      for (const StoredTable& stored : catalog) {
        if (EqualIgnoringAsciiCase(stored.name, table)) return &stored;
      }
      return nullptr;
    };
    Names();
    if (const StoredTable* found = find()) return found;
    LoadCatalog();  // made by another session since it was read
    return find();
  }

  // The stored names of base columns the server identifies by table and position.
  const TableNames* NamesOf(Oid table) {
    if (auto found = table_names.find(table); found != table_names.end()) return &found->second;
    Result result = RunOwn(
        "SELECT c.relname, a.attnum, a.attname FROM pg_catalog.pg_attribute a "
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
        "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
        {std::to_string(table)});
    TableNames& names = table_names[table];
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      names.table = PQgetvalue(result.get(), row, 0);
      names.columns[std::atoi(PQgetvalue(result.get(), row, 1))] = PQgetvalue(result.get(), row, 2);
    }
    return &names;
  }
};

// A statement prepared on the server under a name of its own. Its rows arrive one at a time
// (libpq's single-row mode), so a result is never held whole in the client.
class PostgresStatement final : public Statement {
 public:
  PostgresStatement(std::shared_ptr<Session> session, std::string name, Translation translation,
                    std::string shown, std::vector<Oid> parameter_types,
                    std::vector<ColumnInfo> columns, std::vector<Oid> column_types)
      : session_(std::move(session)),
        name_(std::move(name)),
        translation_(std::move(translation)),
        shown_(std::move(shown)),
        parameter_types_(std::move(parameter_types)),
        bound_(parameter_types_.size()),
        columns_(std::move(columns)),
        column_types_(std::move(column_types)),
        blobs_(columns_.size()) {}

  ~PostgresStatement() override {
    if (session_->conn == nullptr) return;
    try {
      if (state_ == State::Running) Abandon();
    } catch (...) {
      // A progress handler that throws while the rest is read: the next command reports the
      // connection's state.
    }
    session_->to_deallocate.push_back(name_);
  }

  int ParameterCount() const override { return static_cast<int>(parameter_types_.size()); }

  void Bind(int index, const Value& value) override {
    if (state_ != State::Idle) Reset();
    if (index < 0 || index >= ParameterCount()) {
      throw EngineError(Kind::General, "The statement has no parameter " +
                                           std::to_string(index + 1) + "." + InStatement(shown_));
    }
    const std::string& column = translation_.parameter_columns[index];
    const auto target = [&] {
      return column.empty() ? std::string("parameter ") + std::to_string(index + 1)
                            : "column \"" + column + "\"";
    };
    if (value.type() == Value::Type::Blob && parameter_types_[index] != kBytea) {
      throw EngineError(Kind::Constraint, "A binary value cannot be stored as " + target() +
                                              ", which holds no binary data." +
                                              InStatement(shown_));
    }
    // Text travels as a C string and the server's text holds no zero character: a value with
    // one would arrive cut short, so it is refused whole.
    if (value.type() == Value::Type::Text && value.AsText().find('\0') != std::string::npos) {
      throw EngineError(Kind::Constraint, "The value " + ShownValue(value) + " for " + target() +
                                              " holds a zero character, which text on the "
                                              "server cannot hold; nothing was written." +
                                              InStatement(shown_));
    }
    bound_[index] = value;
  }

  bool Step() override {
    session_->CheckOpen(shown_);
    if (state_ == State::Done) state_ = State::Idle;  // runs again, as a reset would
    if (state_ == State::Idle) Start();
    for (;;) {
      Result result = NextResult();
      if (!result) {
        Finish();
        return false;
      }
      switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
          if (translation_.returns_generated) {
            session_->last_insert_id = std::atoll(PQgetvalue(result.get(), 0, 0));
            continue;
          }
          row_ = std::move(result);
          session_->Progress();
          return true;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: {
          // Only a change counts; a query's row count leaves the last change's count standing.
          const std::string_view command = PQcmdStatus(result.get());
          if (command.starts_with("INSERT") || command.starts_with("UPDATE") ||
              command.starts_with("DELETE") || command.starts_with("MERGE")) {
            changed_ = std::atoll(PQcmdTuples(result.get()));
          }
          continue;
        }
        default: {
          EngineError error = session_->ErrorFor(result.get(), shown_, &translation_, bound_);
          while (NextResult()) {
          }
          failed_ = true;
          Finish();
          state_ = State::Idle;
          throw error;
        }
      }
    }
  }

  void Reset() override {
    if (state_ == State::Running) Abandon();
    state_ = State::Idle;
    row_.reset();
  }

  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& Column(int index) const override { return columns_.at(index); }

  Value::Type ColumnType(int index) const override {
    if (!row_ || PQgetisnull(row_.get(), 0, index)) return Value::Type::Null;
    return ValueTypeOf(column_types_[index]);
  }
  std::int64_t ColumnInteger(int index) const override {
    const std::string_view text = Raw(index);
    if (column_types_[index] == kBool) return text == "t" ? 1 : 0;
    std::int64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
      return static_cast<std::int64_t>(ColumnFloat(index));
    }
    return value;
  }
  double ColumnFloat(int index) const override {
    const std::string text(Raw(index));
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    return std::strtod(text.c_str(), nullptr);
  }
  std::string_view ColumnText(int index) const override { return Raw(index); }
  std::span<const std::byte> ColumnBlob(int index) const override {
    if (!row_ || PQgetisnull(row_.get(), 0, index)) return {};
    if (column_types_[index] != kBytea) {
      const std::string_view text = Raw(index);
      return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
    }
    DecodeBytea(Raw(index), blobs_[index]);
    return blobs_[index];
  }

  // Reads the rest of the rows into the statement, so that the connection is free.
  void Park() {
    parked_ = true;
    while (Result result = session_->Next()) parked_results_.push_back(std::move(result));
    session_->streaming = nullptr;
  }

 private:
  enum class State { Idle, Running, Done };

  std::string_view Raw(int index) const {
    if (!row_) return {};
    return {PQgetvalue(row_.get(), 0, index),
            static_cast<std::size_t>(PQgetlength(row_.get(), 0, index))};
  }

  void Start() {
    session_->Claim(this);
    guarded_ = session_->Guard(translation_.controls_transaction);
    std::vector<std::string> texts(bound_.size());
    std::vector<const char*> values(bound_.size(), nullptr);
    std::vector<int> lengths(bound_.size(), 0);
    std::vector<int> formats(bound_.size(), 0);
    for (std::size_t i = 0; i < bound_.size(); ++i) {
      const Value& value = bound_[i];
      switch (value.type()) {
        case Value::Type::Null:
          continue;
        case Value::Type::Integer:
          texts[i] = std::to_string(value.AsInteger());
          break;
        case Value::Type::Float:
          texts[i] = FloatText(value.AsFloat());
          break;
        case Value::Type::Text:
          texts[i] = value.AsText();
          break;
        case Value::Type::Blob: {
          const Bytes& blob = value.AsBlob();
          values[i] = blob.empty() ? "" : reinterpret_cast<const char*>(blob.data());
          lengths[i] = static_cast<int>(blob.size());
          formats[i] = 1;  // binary: the bytes as they are
          continue;
        }
      }
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    session_->cancel_sent = false;
    session_->last_progress = Clock::now();
    if (PQsendQueryPrepared(session_->conn, name_.c_str(), static_cast<int>(values.size()),
                            values.data(), lengths.data(), formats.data(), 0) == 0) {
      throw session_->LostOrGeneral(shown_);
    }
    PQsetSingleRowMode(session_->conn);
    session_->streaming = this;
    state_ = State::Running;
    parked_ = false;
    parked_results_.clear();
    changed_ = -1;
  }

  Result NextResult() {
    if (parked_) {
      if (parked_results_.empty()) return nullptr;
      Result result = std::move(parked_results_.front());
      parked_results_.pop_front();
      return result;
    }
    if (session_->conn == nullptr) return nullptr;
    Result result = session_->Next();
    if (!result) session_->streaming = nullptr;
    return result;
  }

  void Finish() {
    row_.reset();
    state_ = State::Done;
    if (session_->streaming == this) session_->streaming = nullptr;
    if (guarded_) {
      guarded_ = false;
      session_->Unguard(failed_ || PQtransactionStatus(session_->conn) == PQTRANS_INERROR);
    }
    failed_ = false;
    if (changed_ >= 0) session_->changed_rows = changed_;
    if (session_->conn != nullptr && translation_.changes_schema) session_->Invalidate();
  }

  // Gives up the rest of a run: a query is stopped on the server, a change runs to its end.
  void Abandon() {
    if (!parked_ && session_->streaming == this) {
      if (translation_.reads_only) session_->Cancel();
      session_->Drain();
      session_->streaming = nullptr;
    }
    parked_results_.clear();
    row_.reset();
    state_ = State::Idle;
    if (guarded_ && session_->conn != nullptr) {
      guarded_ = false;
      session_->Unguard(PQtransactionStatus(session_->conn) == PQTRANS_INERROR);
    }
  }

  std::shared_ptr<Session> session_;
  std::string name_;
  Translation translation_;
  std::string shown_;
  std::vector<Oid> parameter_types_;
  std::vector<Value> bound_;
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> column_types_;
  State state_ = State::Idle;
  Result row_;
  bool parked_ = false;
  std::deque<Result> parked_results_;
  bool guarded_ = false;  // runs inside a savepoint of its own
  bool failed_ = false;
  std::int64_t changed_ = -1;  // rows the run changed, -1 while it changed none
  mutable std::vector<Bytes> blobs_;
};

void Session::Claim(PostgresStatement* by) {
  if (streaming != nullptr && streaming != by) streaming->Park();
  if (!to_deallocate.empty() && PQtransactionStatus(conn) != PQTRANS_INERROR) {
    std::string sql;
    for (const std::string& name : to_deallocate) sql += "DEALLOCATE " + name + ";";
    to_deallocate.clear();
    PQclear(PQexec(conn, sql.c_str()));
  }
}

namespace {

struct Misfit {
  std::string column;
  int parameter = -1;  // the 0-based parameter that holds the value, -1 when unknown
};

// The parameter whose value is the one stored into `column`, when a single one is; -1 otherwise.
int TargetParameter(const Translation& translation, const std::string& column) {
  int found = -1;
  for (std::size_t i = 0; i < translation.parameter_targets.size(); ++i) {
    if (translation.parameter_targets[i] != column) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

// Which column of the statement's target a value that did not fit was meant for: the one its
// parameter feeds (the server names the parameter it could not read), else the only target
// column of the type the server names.
std::optional<Misfit> MisfitColumn(const PGresult* result, const Translation& translation,
                                   const StoredTable& table) {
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
    if (found) return std::nullopt;  // two columns of that type: either may be meant
    found = column.name;
  }
  if (!found) return std::nullopt;
  return Misfit{*found, TargetParameter(translation, *found)};
}

// The value of parameter `index` as a message shows it, "" when it is not known.
std::string ShownParameter(std::span<const Value> bound, int index) {
  if (index < 0 || index >= static_cast<int>(bound.size())) return "";
  return ShownValue(bound[index]);
}

}  // namespace

EngineError Session::ErrorFor(const PGresult* result, std::string_view shown,
                              const Translation* translation, std::span<const Value> bound) {
  const char* state_field = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const std::string state = state_field != nullptr ? state_field : "";
  const char* primary_field = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const std::string primary =
      primary_field != nullptr ? primary_field : OneLine(PQresultErrorMessage(result));
  const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  const std::string in = InStatement(shown);
  const std::string full = primary + (detail != nullptr ? "\n" + std::string(detail) : "") + in;
  const std::string state_class = state.substr(0, 2);

  if (Lost() || state_class == "08" || state == "57P01" || state == "57P02" || state == "57P03") {
    return LostError(primary, shown);
  }
  if (state == "57014") {
    if (cancel_sent) return EngineError(Kind::Interrupted, "The statement was stopped." + in);
    return EngineError(Kind::General, "The server stopped the statement: " + primary + "." + in);
  }
  if (state == "55P03" || state == "40P01") {
    return EngineError(Kind::Locked, "The " + where +
                                         " is locked by another session; try again when it is "
                                         "free (" +
                                         primary + ")." + in);
  }
  if (state == "42501") {
    return EngineError(Kind::Permission,
                       "The user \"" + user + "\" may not do this: " + primary + "." + in);
  }
  if (state == "25006") return EngineError(Kind::Permission, full);  // a read-only session
  if (state_class == "53") {
    return EngineError(state == "53100" ? Kind::DiskFull : Kind::General, full);
  }
  if (state == "XX001" || state == "XX002") return EngineError(Kind::Damaged, full);
  if (state == "42P01") return EngineError(Kind::NoSuchTable, full);
  if (state == "42601") return EngineError(Kind::Syntax, full);
  if (state == "23514") {
    const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
    if (constraint != nullptr) {
      if (auto check = PostgresDialect::ParseCheckName(constraint)) {
        const std::string value =
            translation != nullptr && translation->target_table == check->table
                ? ShownParameter(bound, TargetParameter(*translation, check->column))
                : "";
        if (auto explained = PostgresDialect::ExplainCheck(*check, value)) {
          return EngineError(Kind::Constraint, *explained);
        }
      }
    }
  }
  if (state_class == "22" && translation != nullptr && !translation->target_table.empty()) {
    for (const StoredTable& table : catalog) {
      if (table.name != translation->target_table) continue;
      if (auto misfit = MisfitColumn(result, *translation, table)) {
        for (const StoredColumn& stored : table.columns) {
          if (stored.name != misfit->column) continue;
          if (auto explained = PostgresDialect::ExplainMisfit(
                  table.name, stored.name, stored.type, ShownParameter(bound, misfit->parameter))) {
            return EngineError(Kind::Constraint, *explained);
          }
        }
      }
    }
  }
  if (state_class == "22" || state_class == "23") return EngineError(Kind::Constraint, full);
  return EngineError(Kind::General, full);
}

namespace {

std::uint32_t WorkLockKey(std::string_view name) { return HashJetName(name); }

// The first of the two keys of the program's advisory locks ("RC").
constexpr int kWorkLockClass = 0x5243;

class PostgresWorkLock final : public WorkLock {
 public:
  PostgresWorkLock(std::weak_ptr<Session> session, std::uint32_t key)
      : session_(std::move(session)), key_(key) {}
  ~PostgresWorkLock() override {
    const std::shared_ptr<Session> session = session_.lock();
    if (!session) return;
    session->held_locks.erase(key_);
    if (session->Lost()) return;  // a session that ends releases its locks
    try {
      session->RunOwn("SELECT pg_advisory_unlock(" + std::to_string(kWorkLockClass) + ", " +
                      std::to_string(static_cast<std::int32_t>(key_)) + ")");
    } catch (const EngineError&) {
    }
  }

 private:
  std::weak_ptr<Session> session_;
  std::uint32_t key_;
};

}  // namespace

PostgresConnection::PostgresConnection(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

PostgresConnection::~PostgresConnection() {
  // The server releases a session's locks when its process ends, which is a moment after the
  // connection closes; released here, they are free at once.
  if (!session_->Lost()) {
    try {
      session_->RunOwn("SELECT pg_advisory_unlock_all()");
    } catch (const EngineError&) {
    }
  }
  session_->Close();
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& address,
                                                             bool read_only) {
  const ConnectOptions options = ConnectOptionsFor(address);
  auto session = std::make_shared<Session>();
  session->conn = PQconnectdbParams(options.keys(), options.values(), 0);
  if (session->conn == nullptr) {
    throw EngineError(Kind::CannotOpen, "The database cannot be opened: out of memory.");
  }
  // The server's notices (a table missing for DROP IF EXISTS, a shutdown) would go to the
  // standard error; the program writes no messages of its own.
  PQsetNoticeProcessor(
      session->conn, [](void*, const char*) {}, nullptr);
  session->where = Describe(PQdb(session->conn), PQhost(session->conn), PQport(session->conn));
  if (PQstatus(session->conn) != CONNECTION_OK) {
    throw EngineError(Kind::CannotOpen, "The " + session->where + " cannot be opened: " +
                                            OneLine(PQerrorMessage(session->conn)) + ".");
  }
  session->user = PQuser(session->conn);
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(session));
  try {
    session->RunOwn("SET lock_timeout = " + std::to_string(kDefaultLockWait.count()) +
                    "; SET statement_timeout = " +
                    std::to_string(std::chrono::milliseconds(kStatementLimit).count()) +
                    (read_only ? "; SET default_transaction_read_only = on" : ""));
  } catch (const EngineError& error) {
    throw EngineError(Kind::CannotOpen,
                      "The " + session->where + " cannot be opened: " + error.Message() + ".");
  }
  return connection;
}

void PostgresConnection::SetLockWait(std::chrono::milliseconds wait) {
  session_->RunOwn("SET lock_timeout = " + std::to_string(wait.count()));
}

std::string PostgresConnection::Where() const { return session_->where; }

std::unique_ptr<Statement> PostgresConnection::Prepare(std::string_view sql) {
  Session& session = *session_;
  const std::string shown = FirstLine(sql);
  session.CheckOpen(shown);
  auto translate = [&](const Catalog& catalog) {
    try {
      return PostgresDialect::Translate(sql, catalog);
    } catch (const EngineError& error) {
      throw EngineError(error.kind(), error.Message() + InStatement(shown));
    }
  };
  Translation translation = translate(session.Names());
  bool names_read = false;
  if (translation.unknown_table) {
    // Perhaps made by another session since the names were read.
    session.LoadCatalog();
    translation = translate(session.catalog);
    names_read = true;
  }
  session.Claim(nullptr);
  const std::string name = "recordcopy_" + std::to_string(++session.next_name);
  std::optional<EngineError> error;
  for (;;) {
    // A statement the server refuses would abort a transaction too.
    const bool guarded = session.Guard(translation.controls_transaction);
    session.cancel_sent = false;
    if (PQsendPrepare(session.conn, name.c_str(), translation.sql.c_str(), 0, nullptr) == 0) {
      throw session.LostOrGeneral(shown);
    }
    std::string state;
    while (Result result = session.Next()) {
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !error) {
        error = session.ErrorFor(result.get(), shown, &translation);
        const char* field = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        state = field != nullptr ? field : "";
      }
    }
    if (guarded) session.Unguard(error.has_value());
    if (!error) break;
    // A column or table another session made or renamed since the names were read: read them
    // again and try once more when that changes the statement.
    if (names_read || (state != "42703" && state != "42P01")) throw *error;
    session.LoadCatalog();
    names_read = true;
    Translation again = translate(session.catalog);
    if (again.sql == translation.sql) throw *error;
    translation = std::move(again);
    error.reset();
  }
  if (PQsendDescribePrepared(session.conn, name.c_str()) == 0) throw session.LostOrGeneral(shown);
  Result described;
  while (Result result = session.Next()) {
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !error) {
      error = session.ErrorFor(result.get(), shown, &translation);
    }
    described = std::move(result);
  }
  if (error) throw *error;
  if (!described) throw session.LostOrGeneral(shown);

  std::vector<Oid> parameter_types;
  for (int i = 0; i < PQnparams(described.get()); ++i) {
    parameter_types.push_back(PQparamtype(described.get(), i));
  }
  translation.parameter_columns.resize(parameter_types.size());
  translation.parameter_targets.resize(parameter_types.size());
  std::vector<ColumnInfo> columns;
  std::vector<Oid> column_types;
  const int count = translation.returns_generated ? 0 : PQnfields(described.get());
  for (int i = 0; i < count; ++i) {
    ColumnInfo column{PQfname(described.get(), i), "", "", ""};
    const Oid table = PQftable(described.get(), i);
    const int position = PQftablecol(described.get(), i);
    column_types.push_back(PQftype(described.get(), i));
    if (table != InvalidOid && position > 0) {
      column.declared_type = TypeName(PQftype(described.get(), i), PQfmod(described.get(), i));
      if (const TableNames* names = session.NamesOf(table)) {
        column.table = names->table;
        if (auto found = names->columns.find(position); found != names->columns.end()) {
          column.origin = found->second;
        }
      }
    }
    columns.push_back(std::move(column));
  }
  return std::make_unique<PostgresStatement>(session_, name, std::move(translation), shown,
                                             std::move(parameter_types), std::move(columns),
                                             std::move(column_types));
}

std::int64_t PostgresConnection::ChangedRows() const { return session_->changed_rows; }

std::int64_t PostgresConnection::LastInsertRowId() const { return session_->last_insert_id; }

std::vector<TableColumn> PostgresConnection::DescribeTable(std::string_view table) {
  const StoredTable* stored = session_->FindStored(table);
  if (stored == nullptr) {
    throw EngineError(Kind::NoSuchTable, "no such table: " + std::string(table));
  }
  Result result = session_->RunOwn(
      "SELECT c.column_name, c.data_type, c.character_maximum_length, "
      "EXISTS (SELECT 1 FROM information_schema.table_constraints t "
      "JOIN information_schema.key_column_usage k ON k.constraint_schema = t.constraint_schema "
      "AND k.constraint_name = t.constraint_name "
      "WHERE t.constraint_type = 'PRIMARY KEY' AND t.table_schema = c.table_schema "
      "AND t.table_name = c.table_name AND k.column_name = c.column_name), "
      "c.is_identity = 'YES' OR coalesce(c.column_default, '') LIKE 'nextval(%' "
      "FROM information_schema.columns c WHERE c.table_schema = $1 AND c.table_name = $2 "
      "ORDER BY c.ordinal_position",
      {stored->schema, stored->name});
  std::vector<TableColumn> columns;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    auto text = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
    columns.push_back({text(0), SchemaTypeName(text(1), PQgetvalue(result.get(), row, 2)),
                       text(3) == "t", text(4) == "t"});
  }
  if (columns.empty()) {
    throw EngineError(Kind::NoSuchTable, "no such table: " + std::string(table));
  }
  return columns;
}

std::string PostgresConnection::QuoteIdentifier(std::string_view name) const {
  return PostgresDialect::Quote(name);
}

std::unique_ptr<WorkLock> PostgresConnection::TryLockWork(std::string_view name) {
  const std::uint32_t key = WorkLockKey(name);
  if (session_->held_locks.count(key) > 0) return nullptr;
  Result result = session_->RunOwn("SELECT pg_try_advisory_lock(" + std::to_string(kWorkLockClass) +
                                   ", " + std::to_string(static_cast<std::int32_t>(key)) + ")");
  if (PQntuples(result.get()) != 1 || std::string_view(PQgetvalue(result.get(), 0, 0)) != "t") {
    return nullptr;
  }
  session_->held_locks.insert(key);
  return std::make_unique<PostgresWorkLock>(session_, key);
}

void PostgresConnection::SetProgressHandler(ProgressHandler handler) {
  session_->progress = std::move(handler);
}

}  // namespace engine::postgresql
