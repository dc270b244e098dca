#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/dialect/Translation.h"
#include "engine/mariadb/MariaDbSession.h"

// A statement on the server: compiled there (mysql_stmt_prepare) with its parameters bound in
// the binary protocol, never written into the text. Its rows are stored on this side when it
// runs, so that the session is free for the next statement while they are read. A statement
// that begins or ends a transaction or changes the schema, without parameters, runs through the
// text protocol, which takes every statement.
namespace engine::mariadb {

struct StatementCloser {
  void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

class MariaDbStatement final : public Statement {
 public:
  // Throws EngineError as Connection::Prepare says.
  static std::unique_ptr<MariaDbStatement> Prepare(std::shared_ptr<Session> session,
                                                   std::string_view sql);
  ~MariaDbStatement() override = default;

  int ParameterCount() const override;
  void Bind(int index, const Value& value) override;
  bool Step() override;
  void Reset() override;
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& Column(int index) const override { return columns_.at(index); }
  Value::Type ColumnType(int index) const override { return row_.at(index).type(); }
  std::int64_t ColumnInteger(int index) const override;
  double ColumnFloat(int index) const override;
  std::string_view ColumnText(int index) const override;
  std::span<const std::byte> ColumnBlob(int index) const override;

 private:
  // How a result column's values arrive.
  enum class Arrives { Integer, Single, Float, Text, Decimal, Time, Blob };

  MariaDbStatement(std::shared_ptr<Session> session, Translation translation, std::string shown,
                   StatementHandle handle);
  void Execute();
  bool FetchRow();
  void BindParameters();
  void RefuseMisfits() const;

  std::shared_ptr<Session> session_;
  Translation translation_;
  std::string shown_;
  StatementHandle handle_;  // null for a statement run through the text protocol
  std::vector<Value> bound_;
  std::vector<ColumnInfo> columns_;
  std::vector<Arrives> arrives_;
  // The result's buffers, one a column, and the current row read from them.
  std::vector<MYSQL_BIND> result_binds_;
  std::vector<std::vector<char>> buffers_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<Value> row_;
  bool executed_ = false;
  bool done_ = false;
};

}  // namespace engine::mariadb
