/*
 * Implements how a dataset reads its rows and writes changes back. On open, LoadRows either takes
 * over the rows of another dataset that read the same table whole at the same data version, or
 * prepares the select, binds its parameters, reads every row into the loader and frees the
 * statement; in both cases FindBaseTable then decides whether and where changes can go. Edits
 * return through WriteUpdate, WriteInsert and WriteDelete, which build SQL from table_ and
 * columns_, run it through a per-text cache of prepared statements, check that exactly one row
 * changed and read the row back by its key. RowsReleased clears all of this state, and
 * FindBaseTable relies on it having done so.
 */
#include "data/AdoDataSet.h"

#include <algorithm>

#include "data/Names.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTypes.h"

namespace {

// When the cache holds this many statements, all of them are dropped before the next one is
// prepared, not only the oldest.
constexpr std::size_t kMaxCachedStatements = 32;

}  // namespace

TCustomADODataSet::TCustomADODataSet(TComponent* owner) : TDataSet(owner) {}

// Detaching removes the dataset from the connection's clients, so a later close of the connection
// does not call back into this object.
TCustomADODataSet::~TCustomADODataSet() {
  Close();
  SetConnection(nullptr);
}

// Closing comes first, so the rows read through the old connection are let go while it is still
// held; AddClient ignores a client it already has.
void TCustomADODataSet::SetConnection(TADOConnection* connection) {
  if (connection == connection_) return;
  Close();
  if (connection_ != nullptr) connection_->RemoveClient(this);
  connection_ = connection;
  if (connection_ != nullptr) connection_->AddClient(this);
}

void TCustomADODataSet::ConnectionClosing() { Close(); }

// Only exactly four tokens, SELECT * FROM name, with no parameters, qualify: "SELECT * FROM
// Orders" gives "Orders" as written, while a WHERE clause adds tokens and gives "".
std::string TCustomADODataSet::WholeTable() const {
  if (!SelectParameters().empty()) return {};
  try {
    const std::string sql = SelectText();
    const engine::JetTokens tokens(sql);
    if (tokens.StatementLength() != 4 || !tokens.IsWord(tokens[0], "SELECT") ||
        !tokens.IsSymbol(tokens[1], '*') || !tokens.IsWord(tokens[2], "FROM") ||
        !tokens.IsName(tokens[3])) {
      return {};
    }
    return tokens.Text(3);
  } catch (const engine::EngineError&) {
    return {};  // the engine's reading of the statement says what is wrong with it
  }
}

void TCustomADODataSet::LoadRows(Loader& loader) {
  if (connection_ == nullptr)
    throw EDatabaseError("The view has no database connection to read from");
  engine::Connection& db = connection_->Engine();
  std::string whole = WholeTable();
  // The version is taken before the reading begins, so another dataset matches only when the
  // database was in the same state; a statement that is not a whole-table read skips it.
  std::string version = whole.empty() ? std::string() : db.DataVersion();
  if (!whole.empty()) {
    // A match needs the same table text and the same version; a reader whose SharedReading gives
    // nothing is passed over. On a match the columns come from that reader, and this dataset joins
    // the readers itself so that others can share from it too.
    for (TCustomADODataSet* other : connection_->TableReaders()) {
      if (other->read_table_ != whole || other->read_version_ != version) continue;
      std::shared_ptr<data::Reading> rows = other->SharedReading();
      if (!rows) continue;
      loader.Share(std::move(rows));
      read_columns_ = other->read_columns_;
      FindBaseTable(db, read_columns_);
      read_table_ = std::move(whole);
      read_version_ = std::move(version);
      connection_->AddTableReader(this);
      return;
    }
  }

  // Parameters the statement has beyond the given values are bound null; values beyond its
  // parameter count are not bound.
  std::unique_ptr<engine::Statement> statement = db.Prepare(SelectText());
  const std::vector<Variant> parameters = SelectParameters();
  for (int i = 0; i < statement->ParameterCount(); ++i) {
    statement->Bind(i, i < static_cast<int>(parameters.size()) ? parameters[i] : Variant());
  }
  const int columns = statement->ColumnCount();
  std::vector<engine::ColumnInfo> infos;
  for (int i = 0; i < columns; ++i) {
    infos.push_back(statement->Column(i));
    loader.AddField(FieldDefFromDeclaredType(infos[i].name, infos[i].declared_type));
  }
  // Each step fills one row of the loader between BeginRow and EndRow.
  while (statement->Step()) {
    statement->ReadRow(loader.BeginRow());
    loader.EndRow();
  }
  statement.reset();  // the static cursor holds every row: nothing stays open in the database

  // FindBaseTable may still throw an interrupted error here, and the open then ends as a stopped
  // one.
  FindBaseTable(db, infos);
  read_columns_ = std::move(infos);
  // Only a whole-table reading is registered, since only it can be shared.
  if (!whole.empty()) {
    read_table_ = std::move(whole);
    read_version_ = std::move(version);
    connection_->AddTableReader(this);
  }
}

// Without a BaseTable, every column needs both a table and an origin, and all must name the same
// table ignoring case. For example, columns from t.a and u.b give t and then a mismatch, so the
// rows stay read-only. Each field's column is its origin, or its name when there is none.
void TCustomADODataSet::FindBaseTable(engine::Connection& db,
                                      const std::vector<engine::ColumnInfo>& infos) {
  const int columns = static_cast<int>(infos.size());
  // Where changes would go: one base table that every column comes from.
  std::string table = BaseTable();
  const bool table_from_columns = table.empty();
  std::vector<std::string> origins;
  for (int i = 0; i < columns; ++i) {
    const engine::ColumnInfo& column = infos[i];
    if (table_from_columns) {
      if (column.table.empty() || column.origin.empty() ||
          (!table.empty() && !data::SameNameIgnoringCase(table, column.table))) {
        table.clear();
        break;
      }
      table = column.table;
    }
    origins.push_back(column.origin.empty() ? column.name : column.origin);
  }

  // The dataset is closed, so RowsReleased has left no earlier base table behind.
  if (table.empty() || static_cast<int>(origins.size()) != columns) return;
  std::vector<engine::TableColumn> described;
  try {
    described = db.DescribeTable(table);
  } catch (const engine::EngineError& error) {
    // A stopped opening stays closed, like one stopped while reading.
    if (error.kind() == engine::EngineError::Kind::Interrupted) throw;
    return;  // a view the engine cannot describe is shown read-only
  }
  // Each primary-key column must match some field's column ignoring case. For a key (a, b) with
  // only a shown, whole_key turns false and no key is kept, so rows are matched by all their
  // values.
  bool whole_key = true;
  std::vector<int> key;
  for (const engine::TableColumn& column : described) {
    if (!column.primary_key) continue;
    int found = -1;
    for (int i = 0; i < columns && found < 0; ++i) {
      if (data::SameNameIgnoringCase(origins[i], column.name)) found = i;
    }
    if (found < 0) {
      whole_key = false;
    } else {
      key.push_back(found);
      if (column.generated_when_null) generated_key_field_ = found;
    }
  }
  // Only a key the dataset shows whole finds a row; a generated value fills only a one-column key.
  if (!whole_key) key.clear();
  if (key.size() != 1) generated_key_field_ = -1;
  table_ = table;
  columns_ = std::move(origins);
  key_fields_ = std::move(key);
}

// Leaving the connection's reader list means no dataset shares rows from this one after it closes;
// the cached statements are freed too.
void TCustomADODataSet::RowsReleased() {
  if (!read_table_.empty() && connection_ != nullptr) connection_->RemoveTableReader(this);
  read_table_.clear();
  read_version_.clear();
  read_columns_.clear();
  statements_.clear();
  insert_sql_.clear();
  insert_assigned_.clear();
  table_.clear();
  columns_.clear();
  key_fields_.clear();
  generated_key_field_ = -1;
}

// For key field 0 with columns id and name, and original {7, NULL}, this appends " WHERE id = ?
// AND name IS NULL" with the names quoted and binds {7}. A null is tested with IS NULL because "=
// ?" never matches a null.
void TCustomADODataSet::AppendRowCriteria(std::string& sql, std::vector<Variant>& binds,
                                          const std::vector<Variant>& original) const {
  const engine::Connection& db = connection_->Engine();
  // Key fields first, so that the engine finds the row by its key; then every other value as
  // it was read, so that a row another program changed meanwhile is not found at all.
  std::vector<int> order = key_fields_;
  for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
    if (std::find(key_fields_.begin(), key_fields_.end(), i) == key_fields_.end())
      order.push_back(i);
  }
  const char* separator = " WHERE ";
  for (int i : order) {
    sql += separator;
    separator = " AND ";
    sql += db.QuoteIdentifier(columns_[i]);
    if (original[i].IsNull()) {
      sql += " IS NULL";
    } else {
      sql += " = ?";
      binds.push_back(original[i]);
    }
  }
}

// The reference stays valid only until a later call clears the cache, so each caller uses it
// before preparing another statement.
engine::Statement& TCustomADODataSet::CachedStatement(const std::string& sql) {
  auto cached = statements_.find(sql);
  if (cached == statements_.end()) {
    if (statements_.size() >= kMaxCachedStatements) statements_.clear();
    cached = statements_.emplace(sql, connection_->Engine().Prepare(sql)).first;
  }
  return *cached->second;
}

// Reset lets the cached statement be bound and run again; the count comes from the connection, for
// the statement just run.
std::int64_t TCustomADODataSet::RunBound(engine::Statement& statement) {
  while (statement.Step()) {
  }
  statement.Reset();
  return connection_->Engine().ChangedRows();
}

std::int64_t TCustomADODataSet::RunWrite(const std::string& sql,
                                         const std::vector<Variant>& binds) {
  engine::Statement& statement = CachedStatement(sql);
  // Values are bound by position, in the order of the ? marks.
  for (int i = 0; i < static_cast<int>(binds.size()); ++i) statement.Bind(i, binds[i]);
  return RunBound(statement);
}

std::string TCustomADODataSet::RowName(const std::vector<Variant>& original) const {
  std::vector<int> fields = key_fields_;
  if (fields.empty()) fields.push_back(0);
  std::string name = "The row with ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) name += ", ";
    const int field = fields[i];
    name += Fields(field)->FieldName() + " " +
            (original[field].IsNull() ? std::string("NULL") : engine::ShownValue(original[field]));
  }
  return name;
}

void TCustomADODataSet::ThrowConflict(const std::vector<Variant>& original,
                                      const char* done) const {
  const bool saving = std::string_view(done) == "saved";
  throw ERowChanged(RowName(original) + " was changed by another program since it was read; " +
                    (saving ? "your change was not saved" : "it was not deleted"));
}

// With a key, any count other than 1 means the row was changed or removed, and it is reported as a
// conflict. Without a key, the write runs in its own transaction so that a match of several rows
// can be undone: 0 is a conflict, and 2 or more is rolled back and reported with the count.
void TCustomADODataSet::WriteOneRow(const std::string& sql, const std::vector<Variant>& binds,
                                    const std::vector<Variant>& original, const char* done) {
  if (!key_fields_.empty()) {
    if (RunWrite(sql, binds) != 1) ThrowConflict(original, done);
    return;
  }
  // Without a key, identical rows cannot be told apart: change one or nothing.
  engine::Connection& db = connection_->Engine();
  db.Execute("BEGIN");
  try {
    const std::int64_t changed = RunWrite(sql, binds);
    if (changed != 1) {
      db.Execute("ROLLBACK");
      if (changed == 0) ThrowConflict(original, done);
      // For example: "The row with name Bob was not deleted: the table holds 3 identical rows
      // ...". These errors are not EngineError, so they pass through the catch below with their
      // ROLLBACK already run.
      throw EDatabaseError(RowName(original) + " was not " + done + ": the table holds " +
                           std::to_string(changed) +
                           " identical rows and has no key to tell them apart");
    }
    db.Execute("COMMIT");
  } catch (const engine::EngineError&) {
    try {
      db.Execute("ROLLBACK");
    } catch (const engine::EngineError&) {
      // The failing statement may have ended the transaction itself.
    }
    throw;
  }
}

// Reads all columns back WHERE each key column = ?. A null key value, such as a generated key not
// yet known, means there is no read back. The values are replaced only when a row is found with
// the expected column count.
void TCustomADODataSet::ReadBack(std::vector<Variant>& values) {
  if (key_fields_.empty()) return;
  engine::Connection& db = connection_->Engine();
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    sql += (i > 0 ? ", " : "") + db.QuoteIdentifier(columns_[i]);
  }
  sql += " FROM " + db.QuoteIdentifier(table_);
  const char* separator = " WHERE ";
  for (int key : key_fields_) {
    if (values[key].IsNull()) return;
    sql += separator + db.QuoteIdentifier(columns_[key]) + " = ?";
    separator = " AND ";
  }
  try {
    engine::Statement& statement = CachedStatement(sql);
    for (std::size_t i = 0; i < key_fields_.size(); ++i) {
      statement.Bind(static_cast<int>(i), values[key_fields_[i]]);
    }
    if (statement.Step() && statement.ColumnCount() == static_cast<int>(values.size())) {
      for (int i = 0; i < statement.ColumnCount(); ++i) values[i] = statement.ColumnValue(i);
    }
    statement.Reset();
  } catch (const engine::EngineError&) {
    // The row is written; only its reading back failed. The statement goes, in whatever state.
    statements_.erase(sql);
  }
}

void TCustomADODataSet::WriteUpdate(const std::vector<Variant>& original,
                                    std::vector<Variant>& values,
                                    const std::vector<bool>& modified) {
  // A key that is emptied finds no row again; each engine refuses it in its own words (SQLite's
  // row number says only "datatype mismatch"), so it is refused here, as a value that does not
  // fit its column.
  for (const int key : key_fields_) {
    // Only a key field that was modified to null is refused; an unmodified key keeps the value it
    // was read with.
    if (!modified[key] || !values[key].IsNull()) continue;
    throw EDatabaseError(
        engine::NullKeyMessage(table_, columns_[key], read_columns_[key].declared_type));
  }
  engine::Connection& db = connection_->Engine();
  std::string sql = "UPDATE " + db.QuoteIdentifier(table_) + " SET ";
  std::vector<Variant> binds;
  const char* separator = "";
  // SET lists only the modified fields, and their binds come before the criteria binds, matching
  // the order of the ? marks.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!modified[i]) continue;
    sql += separator;
    separator = ", ";
    sql += db.QuoteIdentifier(columns_[i]) + " = ?";
    binds.push_back(values[i]);
  }
  AppendRowCriteria(sql, binds, original);
  WriteOneRow(sql, binds, original, "saved");
  ReadBack(values);
}

void TCustomADODataSet::WriteInsert(std::vector<Variant>& values,
                                    const std::vector<bool>& assigned) {
  engine::Connection& db = connection_->Engine();
  // Rows inserted one after another assign the same fields: their statement is written once.
  if (insert_sql_.empty() || insert_assigned_ != assigned) {
    std::string columns;
    std::string placeholders;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!assigned[i]) continue;
      if (!columns.empty()) {
        columns += ", ";
        placeholders += ", ";
      }
      columns += db.QuoteIdentifier(columns_[i]);
      placeholders += "?";
    }
    insert_sql_ =
        "INSERT INTO " + db.QuoteIdentifier(table_) +
        (columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + placeholders + ")");
    insert_assigned_ = assigned;
  }
  // The values are bound where they are, without a copy of the row.
  engine::Statement& statement = CachedStatement(insert_sql_);
  int parameter = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (assigned[i]) statement.Bind(parameter++, values[i]);
  }
  RunBound(statement);
  // A one-column generated key that was left null takes the engine's last insert row id, so that
  // ReadBack can find the row by it.
  if (generated_key_field_ >= 0 && values[generated_key_field_].IsNull()) {
    values[generated_key_field_] = Variant(db.LastInsertRowId());
  }
  ReadBack(values);
}

void TCustomADODataSet::WriteDelete(const std::vector<Variant>& original) {
  engine::Connection& db = connection_->Engine();
  std::string sql = "DELETE FROM " + db.QuoteIdentifier(table_);
  std::vector<Variant> binds;
  AppendRowCriteria(sql, binds, original);
  WriteOneRow(sql, binds, original, "deleted");
}

TADOQuery::TADOQuery(TComponent* owner) : TCustomADODataSet(owner) {}

void TADOQuery::SetSQL(std::string text) {
  sql_ = std::move(text);
  // The markers are turned into parameters at each assignment; SelectText scans the text again at
  // open.
  if (param_check_) parameters_.Assign(ScanParameters(sql_).names);
}

std::string TADOQuery::SelectText() const {
  // The scan leaves text empty when it would equal the statement, hence value_or.
  return param_check_ ? ScanParameters(sql_).text.value_or(sql_) : sql_;
}

std::vector<Variant> TADOQuery::SelectParameters() const {
  std::vector<Variant> values;
  if (!param_check_) return values;
  // Values follow the parameter order, which matches the positional placeholders.
  for (int i = 0; i < parameters_.Count(); ++i) values.push_back(parameters_.Items(i)->Value());
  return values;
}

TADOTable::TADOTable(TComponent* owner) : TCustomADODataSet(owner) {}

std::string TADOTable::SelectText() const {
  if (table_name_.empty()) throw EDatabaseError("The table view names no table");
  // The table name is also the BaseTable, so FindBaseTable does not need column metadata to find
  // the table.
  return "SELECT * FROM " + Connection()->Engine().QuoteIdentifier(table_name_);
}
