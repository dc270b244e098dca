// A compiled statement of the SQLite engine: binding, stepping, reading columns, and the
// checks that keep a change from reaching a file that is no longer the database.
#include "engine/sqlite/SqliteStatement.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"
#include "engine/sqlite/SqliteDialect.h"

namespace engine::sqlite {
namespace {

using Kind = EngineError::Kind;

// Whether the first token of `sql` is the word `word`. Reads that token alone: every statement
// is asked, and most are neither of the few kinds looked for.
bool StartsWithWord(std::string_view sql, std::string_view word) {
  try {
    const std::optional<JetToken> first = JetTokenReader(sql).Next();
    return first && first->kind == JetToken::Kind::Word &&
           EqualIgnoringAsciiCase(sql.substr(first->begin, first->end - first->begin), word);
  } catch (const EngineError&) {
    return false;
  }
}

// Whether `sql` is a ROLLBACK of the whole transaction (not to a savepoint).
bool IsWholeRollback(std::string_view sql) {
  if (!StartsWithWord(sql, "rollback")) return false;
  try {
    const JetTokens tokens(sql);
    if (tokens.size() == 0 || !tokens.IsWord(tokens[0], "rollback")) return false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (tokens.IsWord(tokens[i], "to")) return false;
    }
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

// The table a DROP TABLE of one table by its plain name drops, or nothing for any other statement.
std::optional<std::string> DroppedTable(std::string_view sql) {
  if (!StartsWithWord(sql, "drop")) return std::nullopt;
  try {
    const JetTokens tokens(sql);
    if (tokens.StatementLength() != 3 || !tokens.IsWord(tokens[0], "drop") ||
        !tokens.IsWord(tokens[1], "table") || !tokens.IsName(tokens[2])) {
      return std::nullopt;
    }
    return tokens.Text(2);
  } catch (const EngineError&) {
    return std::nullopt;
  }
}

// SQLite stores a NaN bound as a double as null, without a word. As the text NaN, a column that
// holds numbers refuses it by its check, as the server's does.
int BindFloat(sqlite3_stmt* statement, int position, double value) {
  if (std::isnan(value)) return sqlite3_bind_text(statement, position, "NaN", 3, SQLITE_STATIC);
  return sqlite3_bind_double(statement, position, value);
}

class SqliteStatement final : public Statement {
 public:
  // `keys`: the value of the statement's one parameter, which the translation made itself and
  // the program does not see.
  SqliteStatement(SqliteConnection& connection, StatementHandle handle, std::string shown,
                  std::optional<std::string> keys = std::nullopt)
      : connection_(connection),
        handle_(std::move(handle)),
        shown_(std::move(shown)),
        read_only_(sqlite3_stmt_readonly(handle_.get()) != 0),
        keys_(std::move(keys)),
        whole_rollback_(IsWholeRollback(sqlite3_sql(handle_.get()))),
        dropped_table_(DroppedTable(sqlite3_sql(handle_.get()))) {
    sqlite3_stmt* s = handle_.get();
    if (keys_) {
      // Bound once: the statement keeps the text, which no later bind or reset touches.
      const int rc =
          sqlite3_bind_text64(s, 1, keys_->data(), keys_->size(), SQLITE_STATIC, SQLITE_UTF8);
      if (rc != SQLITE_OK) Fail(rc);
    }
    bound_.resize(ParameterCount());
    const int count = sqlite3_column_count(s);
    columns_.reserve(count);
    auto text = [](const char* value) {
      return value != nullptr ? std::string(value) : std::string();
    };
    for (int i = 0; i < count; ++i) {
      columns_.push_back({text(sqlite3_column_name(s, i)), text(sqlite3_column_decltype(s, i)),
                          text(sqlite3_column_table_name(s, i)),
                          text(sqlite3_column_origin_name(s, i))});
    }
  }

  int ParameterCount() const override {
    connection_.RefuseReentry();
    return sqlite3_bind_parameter_count(handle_.get()) - (keys_ ? 1 : 0);
  }

  void Bind(int index, const Value& value) override {
    connection_.RefuseReentry();
    sqlite3_stmt* s = handle_.get();
    // Binding starts a new run; SQLite refuses a bind after a run that ended until it is reset.
    if (ended_ || sqlite3_stmt_busy(s)) sqlite3_reset(s);
    ended_ = false;
    const int position = index + 1;
    if (index < 0 || position > ParameterCount()) {
      throw EngineError(Kind::General, "The statement has no parameter " +
                                           std::to_string(position) + "." + InStatement(shown_));
    }
    int rc = SQLITE_OK;
    switch (value.type()) {
      case Value::Type::Null:
        rc = sqlite3_bind_null(s, position);
        break;
      case Value::Type::Integer:
        rc = sqlite3_bind_int64(s, position, value.AsInteger());
        break;
      case Value::Type::Float:
        rc = BindFloat(s, position, value.AsFloat());
        break;
      case Value::Type::Text: {
        const std::string& text = value.AsText();
        rc = sqlite3_bind_text64(s, position, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
      case Value::Type::Blob: {
        const Bytes& blob = value.AsBlob();
        // An empty blob has no data pointer, which SQLite would bind as null.
        rc = blob.empty()
                 ? sqlite3_bind_zeroblob(s, position, 0)
                 : sqlite3_bind_blob64(s, position, blob.data(), blob.size(), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) Fail(rc);
    bound_[index] = value;
  }

  bool Step() override {
    connection_.RefuseReentry();
    // A change goes only to the file this connection opened, never to one put in its place.
    bool emptied = false;
    if (!read_only_ && !sqlite3_stmt_busy(handle_.get())) {
      connection_.CheckFileAtPath();
      connection_.CountChange();
      if (dropped_table_) {
        emptied = connection_.EmptyBeforeDrop(*dropped_table_, handle_.get(), shown_);
      }
    }
    const int rc = sqlite3_step(handle_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE || NothingLeftToRollBack(rc)) {
      ended_ = true;
      return false;
    }
    if (!emptied) Fail(rc);
    // The table stands emptied, and undoing the DROP alone would leave it so: the whole
    // transaction is undone instead, so that nothing of it stays half done.
    try {
      Fail(rc);
    } catch (...) {
      connection_.RollBackAfterFailure();
      throw;
    }
  }

  void Reset() override {
    connection_.RefuseReentry();
    sqlite3_reset(handle_.get());
    ended_ = false;
  }

  int ColumnCount() const override {
    connection_.RefuseReentry();
    return static_cast<int>(columns_.size());
  }
  const ColumnInfo& Column(int index) const override {
    connection_.RefuseReentry();
    return columns_.at(index);
  }

  Value::Type ColumnType(int index) const override {
    connection_.RefuseReentry();
    switch (sqlite3_column_type(handle_.get(), index)) {
      case SQLITE_INTEGER:
        return Value::Type::Integer;
      case SQLITE_FLOAT:
        return Value::Type::Float;
      case SQLITE_TEXT:
        return Value::Type::Text;
      case SQLITE_BLOB:
        return Value::Type::Blob;
      default:
        return Value::Type::Null;
    }
  }
  std::int64_t ColumnInteger(int index) const override {
    connection_.RefuseReentry();
    return sqlite3_column_int64(handle_.get(), index);
  }
  double ColumnFloat(int index) const override {
    connection_.RefuseReentry();
    return sqlite3_column_double(handle_.get(), index);
  }
  std::string_view ColumnText(int index) const override {
    connection_.RefuseReentry();
    return TextAt(index);
  }
  std::span<const std::byte> ColumnBlob(int index) const override {
    connection_.RefuseReentry();
    return BlobAt(index);
  }
  void ReadRow(RowSink& sink) const override {
    connection_.RefuseReentry();
    sqlite3_stmt* row = handle_.get();
    const int count = static_cast<int>(columns_.size());
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(row, i)) {
        case SQLITE_INTEGER:
          sink.Integer(sqlite3_column_int64(row, i));
          break;
        case SQLITE_FLOAT:
          sink.Float(sqlite3_column_double(row, i));
          break;
        case SQLITE_TEXT:
          sink.Text(TextAt(i));
          break;
        case SQLITE_BLOB:
          sink.Blob(BlobAt(i));
          break;
        default:
          sink.Null();
          break;
      }
    }
  }

 private:
  std::string_view TextAt(int index) const {
    // text before bytes: the length is that of the converted value.
    const auto* text = sqlite3_column_text(handle_.get(), index);
    if (text == nullptr) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), index))};
  }
  std::span<const std::byte> BlobAt(int index) const {
    const void* blob = sqlite3_column_blob(handle_.get(), index);
    if (blob == nullptr) return {};
    return {static_cast<const std::byte*>(blob),
            static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), index))};
  }

  // SQLite rolls a transaction back by itself after some failures (a full disk at COMMIT, an I/O
  // error); the ROLLBACK that follows then finds none. It has happened, as asked: as on a server,
  // that is no error.
  bool NothingLeftToRollBack(int code) {
    if (code != SQLITE_ERROR || !whole_rollback_) return false;
    if (sqlite3_get_autocommit(sqlite3_db_handle(handle_.get())) == 0) return false;
    sqlite3_reset(handle_.get());
    return true;
  }

  // The message is taken before the reset, which would otherwise replace it.
  [[noreturn]] void Fail(int code) {
    EngineError error = connection_.ErrorFor(
        code, shown_, sqlite3_sql(handle_.get()),
        [this](std::string_view column) -> std::optional<std::string> {
          for (const auto& [name, index] :
               SqliteDialect::ParameterColumns(sqlite3_sql(handle_.get()))) {
            if (EqualIgnoringAsciiCase(name, column) && index < static_cast<int>(bound_.size())) {
              return ShownValue(bound_[index]);
            }
          }
          return std::nullopt;
        });
    sqlite3_reset(handle_.get());
    connection_.Raise(error);
  }

  SqliteConnection& connection_;
  StatementHandle handle_;
  std::string shown_;                // first line of the program's statement, for messages
  bool read_only_;                   // changes nothing in the database
  std::optional<std::string> keys_;  // bound to the translation's own parameter, when it made one
  bool whole_rollback_;              // a ROLLBACK of the whole transaction
  bool ended_ = false;               // ran to its end and was not reset since
  std::vector<Value> bound_;         // by position, for messages about a value that does not fit
  // The table a DROP TABLE drops, which it empties first inside a transaction.
  std::optional<std::string> dropped_table_;
  std::vector<ColumnInfo> columns_;
};

}  // namespace

std::unique_ptr<Statement> MakeSqliteStatement(SqliteConnection& connection, StatementHandle handle,
                                               std::string shown, std::optional<std::string> keys) {
  return std::make_unique<SqliteStatement>(connection, std::move(handle), std::move(shown),
                                           std::move(keys));
}

}  // namespace engine::sqlite
