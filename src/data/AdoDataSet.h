#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/DataSet.h"

enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TCursorLocation { clUseServer, clUseClient };
enum TADOLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };

// A dataset over a connection, with the client-side static cursor of TDataSet: whatever the
// CursorType, the rows are read once when it opens. Its rows can be changed when they all come
// from one table of the database: each change is one statement, written at once under optimistic
// locking. The row is found by the table's primary key together with every value as it was read;
// a table without a primary key is matched by all its values, and a change that would touch more
// than one identical row is undone. When another program changed or removed the row meanwhile,
// nothing is written and the post fails with EDatabaseError.
//
// A dataset whose statement reads one table whole ("SELECT * FROM t", a table component) shares
// the rows of another dataset open on the same connection that read that table whole, when
// nothing has changed in the database since that reading began (engine::Connection::
// DataVersion): those are the rows its own statement would read now, so they are held once.
class TCustomADODataSet : public TDataSet, private TConnectionClient {
 public:
  explicit TCustomADODataSet(TComponent* owner);
  ~TCustomADODataSet() override;

  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* connection);
  TCursorType CursorType() const { return cursor_type_; }
  void SetCursorType(TCursorType value) { cursor_type_ = value; }
  TCursorLocation CursorLocation() const { return clUseClient; }
  TADOLockType LockType() const { return ltOptimistic; }
  std::vector<int> KeyFields() const override { return key_fields_; }

 protected:
  // The SELECT statement the dataset opens with, already in the engine's form, and the values
  // of its positional parameters.
  virtual std::string SelectText() const = 0;
  virtual std::vector<Variant> SelectParameters() const { return {}; }
  // The table the rows come from when the statement itself does not say ("" to take it from the
  // columns' metadata).
  virtual std::string BaseTable() const { return {}; }

  void LoadRows(Loader& loader) override;
  void RowsReleased() override;
  bool CanWriteRows() const override { return !table_.empty(); }
  void WriteUpdate(const std::vector<Variant>& original, std::vector<Variant>& values,
                   const std::vector<bool>& modified) override;
  void WriteInsert(std::vector<Variant>& values, const std::vector<bool>& assigned) override;
  void WriteDelete(const std::vector<Variant>& original) override;

 private:
  // The table the statement reads every row and column of, as written: "" unless the statement
  // is SELECT * FROM one table, without parameters.
  std::string WholeTable() const;
  // Where changes go, from the statement's columns, as LoadRows finds it.
  void FindBaseTable(engine::Connection& db, const std::vector<engine::ColumnInfo>& columns);

  void ConnectionClosing() override;
  void ConnectionDestroyed() override { connection_ = nullptr; }
  // Appends " WHERE ..." locating the row `original` to `sql`, and its values to `binds`.
  void AppendRowCriteria(std::string& sql, std::vector<Variant>& binds,
                         const std::vector<Variant>& original) const;
  // The statement of `sql`, prepared once and kept for the next write of the same text.
  engine::Statement& CachedStatement(const std::string& sql);
  // Runs a bound writing statement to its end; returns the rows it changed.
  std::int64_t RunBound(engine::Statement& statement);
  // Runs a writing statement, cached by text; returns the rows it changed.
  std::int64_t RunWrite(const std::string& sql, const std::vector<Variant>& binds);
  // Replaces `values`, a row just written, by the row as the database stored it, read back by
  // its key: SQLite keeps a value in a column of a loose type as the number it reads as ('1e3'
  // in a datetime column is 1000), and the view is to show what a fresh read shows. Without a
  // key the values stay as given; a failing read leaves them so too (the write has been done).
  void ReadBack(std::vector<Variant>& values);
  // Runs a statement that must change exactly the one row its criteria name; see the class.
  // `original` is the row as it was read, `done` "saved" or "deleted".
  void WriteOneRow(const std::string& sql, const std::vector<Variant>& binds,
                   const std::vector<Variant>& original, const char* done);
  // The row as messages name it, by its key fields' values as read, else by its first field:
  // "The row with OldTableID 24".
  std::string RowName(const std::vector<Variant>& original) const;
  [[noreturn]] void ThrowConflict(const std::vector<Variant>& original, const char* done) const;

  TADOConnection* connection_ = nullptr;
  TCursorType cursor_type_ = ctKeyset;

  // Where changes go, found when the dataset opens: the base table ("" when the rows cannot be
  // changed), each field's column in it, the fields that form its key, and the key field whose
  // value the database generates when it is left null (-1 for none).
  std::string table_;
  std::vector<std::string> columns_;
  std::vector<int> key_fields_;
  int generated_key_field_ = -1;
  std::unordered_map<std::string, std::unique_ptr<engine::Statement>> statements_;
  // The INSERT written last, and the fields it assigns.
  std::string insert_sql_;
  std::vector<bool> insert_assigned_;

  // While open: the table read whole ("" for another statement), the database's data version
  // just before the reading began, and the statement's columns.
  std::string read_table_;
  std::string read_version_;
  std::vector<engine::ColumnInfo> read_columns_;
};

// A dataset over a SELECT statement. With ParamCheck on, ":name" markers in the text become
// parameters (see TADOCommand).
class TADOQuery : public TCustomADODataSet {
 public:
  explicit TADOQuery(TComponent* owner);

  const std::string& SQL() const { return sql_; }
  // Replaces the whole statement text; takes effect at the next open.
  void SetSQL(std::string text);
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool Prepared() const { return prepared_; }
  void SetPrepared(bool value) { prepared_ = value; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  TParameters* Parameters() { return &parameters_; }

 protected:
  std::string SelectText() const override;
  std::vector<Variant> SelectParameters() const override;

 private:
  std::string sql_;
  bool param_check_ = true;
  bool prepared_ = false;
  bool auto_calc_fields_ = true;
  TParameters parameters_;
};

// A dataset over every row of one table.
class TADOTable : public TCustomADODataSet {
 public:
  explicit TADOTable(TComponent* owner);

  const std::string& TableName() const { return table_name_; }
  // Takes effect at the next open.
  void SetTableName(std::string name) { table_name_ = std::move(name); }

 protected:
  std::string SelectText() const override;
  std::string BaseTable() const override { return table_name_; }

 private:
  std::string table_name_;
};
