#include "engine/postgresql/PostgresStatement.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/dialect/StatementText.h"
#include "engine/postgresql/PostgresErrors.h"
#include "engine/postgresql/PostgresSession.h"
#include "engine/postgresql/PostgresValues.h"

namespace engine::postgresql {

namespace {

using Kind = EngineError::Kind;

// A table or a column that the server does not find.
bool NamesMissing(const std::string& state) { return state == "42703" || state == "42P01"; }

}  // namespace

std::unique_ptr<PostgresStatement> PostgresStatement::Prepare(std::shared_ptr<Session> session,
                                                              std::string_view sql) {
  const std::string shown = FirstLine(sql);
  session->Enter(shown);
  Prepared prepared = session->Stoppable([&] { return PrepareOnServer(*session, sql, shown); });
  return std::unique_ptr<PostgresStatement>(
      new PostgresStatement(std::move(session), std::move(prepared), shown));
}

PostgresStatement::Prepared PostgresStatement::PrepareOnServer(Session& session,
                                                               std::string_view sql,
                                                               const std::string& shown) {
  CatalogCache& catalog = session.catalog();
  auto translate = [&](const Catalog& tables) {
    try {
      return PostgresDialect::Translate(sql, tables, {catalog.schema(), session.dropped_table()});
    } catch (const EngineError& error) {
      throw EngineError(error.kind(), error.Message() + InStatement(shown), error.code());
    }
  };
  bool names_read = !catalog.Held();
  Translation translation = translate(catalog.Tables(session));
  // Another session may have made, dropped or renamed a table since the names were read: a
  // statement that changes the schema acts on the catalog as it is now, and a table the names
  // do not hold may have been made since.
  if (!names_read && (translation.changes_schema || translation.unknown_table)) {
    translation = translate(catalog.Reload(session));
    names_read = true;
  }

  session.Claim(nullptr);
  Prepared prepared;
  prepared.name = session.NewStatementName();
  std::optional<EngineError> error;
  for (;;) {
    // A statement the server refuses would abort a transaction too.
    const bool guarded = session.Guard(translation.controls_transaction);
    session.SendPrepare(prepared.name, translation.sql, shown);
    std::string state;
    while (Result result = session.Next()) {
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !error) {
        error = session.ErrorFor(result.get(), shown, &translation);
        state = SqlState(result.get());
      }
    }
    if (session.Abandoned()) throw session.LostOrGeneral(shown);
    if (guarded) session.Unguard(error.has_value());
    if (!error) break;
    // A column or table another session made or renamed since the names were read: read them
    // again and try once more when that changes the statement.
    if (names_read || !NamesMissing(state)) throw *error;
    names_read = true;
    Translation again = translate(catalog.Reload(session));
    if (again.sql == translation.sql && again.own_values == translation.own_values) throw *error;
    translation = std::move(again);
    error.reset();
  }

  Result described;
  try {
    session.SendDescribe(prepared.name, shown);
    while (Result result = session.Next()) {
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !error) {
        error = session.ErrorFor(result.get(), shown, &translation);
      }
      described = std::move(result);
    }
    if (session.Abandoned()) throw session.LostOrGeneral(shown);
    if (error) throw *error;
    if (!described) throw session.LostOrGeneral(shown);
  } catch (...) {
    session.Release(prepared.name);
    throw;
  }

  const PGresult* description = described.get();
  for (int i = 0; i < PQnparams(description); ++i) {
    prepared.parameter_types.push_back(PQparamtype(description, i));
  }
  translation.parameter_columns.resize(prepared.parameter_types.size());
  translation.parameter_targets.resize(prepared.parameter_types.size());
  const int count = translation.returns_generated ? 0 : PQnfields(description);
  for (int i = 0; i < count; ++i) {
    ColumnInfo column{PQfname(description, i), "", "", ""};
    const Oid table = PQftable(description, i);
    const int position = PQftablecol(description, i);
    prepared.column_types.push_back(PQftype(description, i));
    if (table != InvalidOid && position > 0) {
      column.declared_type = TypeName(PQftype(description, i), PQfmod(description, i));
      if (const TableNames* names = catalog.NamesOf(session, table)) {
        column.table = names->table;
        if (auto found = names->columns.find(position); found != names->columns.end()) {
          column.origin = found->second;
        }
      }
    }
    prepared.columns.push_back(std::move(column));
  }
  prepared.binary =
      !prepared.column_types.empty() &&
      std::all_of(prepared.column_types.begin(), prepared.column_types.end(), ReadableInBinary);
  prepared.translation = std::move(translation);
  return prepared;
}

PostgresStatement::PostgresStatement(std::shared_ptr<Session> session, Prepared prepared,
                                     std::string shown)
    : session_(std::move(session)),
      name_(std::move(prepared.name)),
      translation_(std::move(prepared.translation)),
      shown_(std::move(shown)),
      parameter_types_(std::move(prepared.parameter_types)),
      bound_(parameter_types_.size()),
      columns_(std::move(prepared.columns)),
      column_types_(std::move(prepared.column_types)),
      binary_(prepared.binary),
      blobs_(columns_.size()),
      texts_(binary_ ? columns_.size() : 0) {
  // The translation's own parameters, last, are bound once and never shown to the program.
  const std::size_t own = translation_.own_values.size();
  if (bound_.size() >= own + (translation_.keys ? 1 : 0)) {
    for (std::size_t i = 0; i < own; ++i) {
      bound_[bound_.size() - own + i] = Value(translation_.own_values[i]);
    }
    if (translation_.keys) bound_[bound_.size() - own - 1] = Value(std::move(*translation_.keys));
  }
}

PostgresStatement::~PostgresStatement() {
  if (session_->InsideHandler()) {
    // Called from the progress handler, which must not wait on the connection: the rest of a
    // run is left to the next command, which then fails clearly instead of reading it.
    session_->EndStream(this);
  } else if (state_ == State::Running) {
    try {
      Abandon();
    } catch (...) {
      // The next command reports the connection's state.
    }
  }
  session_->Release(name_);
}

int PostgresStatement::ParameterCount() const {
  session_->RefuseReentry();
  return static_cast<int>(parameter_types_.size() - translation_.own_values.size()) -
         (translation_.keys ? 1 : 0);
}

void PostgresStatement::Bind(int index, const Value& value) {
  session_->RefuseReentry();
  if (state_ != State::Idle) Reset();
  if (index < 0 || index >= ParameterCount()) {
    throw EngineError(Kind::General, "The statement has no parameter " + std::to_string(index + 1) +
                                         "." + InStatement(shown_));
  }
  const std::string& column = translation_.parameter_columns[index];
  CheckBindable(
      value, parameter_types_[index],
      column.empty() ? "parameter " + std::to_string(index + 1) : "column \"" + column + "\"",
      shown_);
  bound_[index] = value;
}

bool PostgresStatement::Step() {
  session_->Enter(shown_);
  if (state_ == State::Done) state_ = State::Idle;  // runs again, as a reset would
  if (state_ == State::Idle) Start();
  try {
    return Advance();
  } catch (...) {
    // The run has ended: what the progress handler threw comes out in place of the error.
    session_->RethrowPending();
    throw;
  }
}

void PostgresStatement::Reset() {
  session_->RefuseReentry();
  if (state_ == State::Running) Abandon();
  state_ = State::Idle;
  row_.reset();
}

int PostgresStatement::ColumnCount() const {
  session_->RefuseReentry();
  return static_cast<int>(columns_.size());
}

const ColumnInfo& PostgresStatement::Column(int index) const {
  session_->RefuseReentry();
  return columns_.at(index);
}

Value::Type PostgresStatement::ColumnType(int index) const {
  session_->RefuseReentry();
  if (IsNull(index)) return Value::Type::Null;
  return ValueTypeOf(column_types_[index]);
}

std::int64_t PostgresStatement::ColumnInteger(int index) const {
  session_->RefuseReentry();
  return IntegerFrom(Raw(index), column_types_[index]);
}

double PostgresStatement::ColumnFloat(int index) const {
  session_->RefuseReentry();
  return FloatFrom(Raw(index), column_types_[index]);
}

std::string_view PostgresStatement::ColumnText(int index) const {
  session_->RefuseReentry();
  return TextOf(index);
}

std::span<const std::byte> PostgresStatement::ColumnBlob(int index) const {
  session_->RefuseReentry();
  if (IsNull(index)) return {};
  const auto bytes = [](std::string_view text) {
    return std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size());
  };
  if (column_types_[index] != type_id::kBytea) return bytes(TextOf(index));
  if (binary_) return bytes(Raw(index));
  DecodeBytea(Raw(index), blobs_[index]);
  return blobs_[index];
}

void PostgresStatement::ReadRow(RowSink& sink) const {
  session_->RefuseReentry();
  const PGresult* row = row_.get();
  const int count = static_cast<int>(columns_.size());
  for (int i = 0; i < count; ++i) {
    if (row == nullptr || PQgetisnull(row, 0, i)) {
      sink.Null();
      continue;
    }
    const Oid type = column_types_[i];
    const std::string_view raw(PQgetvalue(row, 0, i),
                               static_cast<std::size_t>(PQgetlength(row, 0, i)));
    switch (ValueTypeOf(type)) {
      case Value::Type::Integer:
        sink.Integer(IntegerFrom(raw, type));
        break;
      case Value::Type::Float:
        sink.Float(FloatFrom(raw, type));
        break;
      case Value::Type::Blob:
        sink.Blob(ColumnBlob(i));
        break;
      default:
        sink.Text(raw);  // a text type: its bytes are its text in either form
        break;
    }
  }
}

void PostgresStatement::Park() {
  parked_ = true;
  while (Result result = session_->Next()) parked_results_.push_back(std::move(result));
  session_->EndStream(this);
}

std::string_view PostgresStatement::Raw(int index) const {
  if (!row_) return {};
  return {PQgetvalue(row_.get(), 0, index),
          static_cast<std::size_t>(PQgetlength(row_.get(), 0, index))};
}

std::int64_t PostgresStatement::IntegerFrom(std::string_view raw, Oid type) const {
  return binary_ ? ReadBinaryInteger(raw, type) : ReadInteger(raw, type);
}

double PostgresStatement::FloatFrom(std::string_view raw, Oid type) const {
  if (binary_) return ReadBinaryFloat(raw, type);
  // A boolean's text is "t" or "f", which reads as no number.
  if (ValueTypeOf(type) == Value::Type::Integer) {
    return static_cast<double>(ReadInteger(raw, type));
  }
  return ReadFloat(raw);
}

std::string_view PostgresStatement::TextOf(int index) const {
  const std::string_view raw = Raw(index);
  if (!binary_ || IsNull(index)) return raw;
  const Oid type = column_types_[index];
  std::string& text = texts_[index];
  if (type == type_id::kBytea) {
    static constexpr char kHex[] = "0123456789abcdef";
    text.assign("\\x");
    for (const char c : raw) {
      text += kHex[static_cast<std::uint8_t>(c) >> 4];
      text += kHex[static_cast<std::uint8_t>(c) & 0xF];
    }
    return text;
  }
  if (ValueTypeOf(type) == Value::Type::Text) return raw;
  text = BinaryNumberText(raw, type);
  return text;
}

bool PostgresStatement::IsNull(int index) const {
  return !row_ || PQgetisnull(row_.get(), 0, index);
}

void PostgresStatement::Start() {
  session_->BeginWork();
  if (!translation_.reads_only) session_->CountChange();
  session_->Claim(this);
  guarded_ = session_->Guard(translation_.controls_transaction);
  EncodeParameters(bound_, encoded_);
  session_->SendQueryPrepared(name_, encoded_, binary_, this, shown_);
  state_ = State::Running;
  parked_ = false;
  parked_results_.clear();
  changed_ = -1;
}

// Reads the run's results up to its next row. A read that the progress handler stopped ends at
// once, its rest thrown away; any other statement runs until the server has stopped it or it
// has finished.
bool PostgresStatement::Advance() {
  const bool stoppable_here = translation_.reads_only;
  // The row read before is given back first: libpq then builds the next one in the memory it
  // held, which is still in the processor's cache, rather than in memory elsewhere.
  row_.reset();
  for (;;) {
    Result result = NextResult();
    if (!result) {
      // Given up before the server answered: whether it did the work is not known.
      const bool abandoned = session_->Abandoned();
      failed_ = failed_ || abandoned;
      Finish();
      if (abandoned) {
        state_ = State::Idle;
        throw session_->LostOrGeneral(shown_);
      }
      if (session_->StopRequested() && stoppable_here) {
        state_ = State::Idle;
        throw Stopped();
      }
      session_->RethrowPending();
      return false;
    }
    switch (PQresultStatus(result.get())) {
      case PGRES_SINGLE_TUPLE:
        if (translation_.returns_generated) {
          session_->RecordInsertId(std::atoll(PQgetvalue(result.get(), 0, 0)));
          continue;
        }
        row_ = std::move(result);
        session_->RowArrived();
        if (session_->StopRequested() && stoppable_here) {
          Abandon();
          throw Stopped();
        }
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

Result PostgresStatement::NextResult() {
  if (parked_) {
    if (parked_results_.empty()) return nullptr;
    Result result = std::move(parked_results_.front());
    parked_results_.pop_front();
    return result;
  }
  Result result = session_->Next();
  if (!result) session_->EndStream(this);
  return result;
}

void PostgresStatement::Finish() {
  row_.reset();
  state_ = State::Done;
  session_->EndStream(this);
  if (guarded_) {
    guarded_ = false;
    session_->Unguard(failed_ || session_->InFailedTransaction());
  }
  if (!failed_ && !translation_.dropped_table.empty()) {
    session_->RecordDrop(translation_.dropped_table);
  }
  failed_ = false;
  if (changed_ >= 0) session_->RecordChange(changed_);
  if (translation_.changes_schema) session_->catalog().Invalidate();
}

// Gives up the rest of a run: a query is stopped on the server, a change runs to its end.
void PostgresStatement::Abandon() {
  if (!parked_ && session_->Streaming(this)) {
    if (translation_.reads_only) session_->Cancel();
    session_->Drain();
    session_->EndStream(this);
  }
  parked_results_.clear();
  row_.reset();
  state_ = State::Idle;
  if (guarded_) {
    guarded_ = false;
    session_->Unguard(session_->InFailedTransaction());
  }
}

EngineError PostgresStatement::Stopped() const {
  return EngineError(Kind::Interrupted, "The statement was stopped." + InStatement(shown_));
}

}  // namespace engine::postgresql
