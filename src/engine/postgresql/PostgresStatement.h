#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/postgresql/LibpqHandles.h"
#include "engine/postgresql/PostgresDialect.h"
#include "engine/postgresql/PostgresValues.h"

// A statement of the program's dialect, prepared on the server under a name of its own, and the
// states of its run.
namespace engine::postgresql {

class Session;

// Its rows arrive one at a time (libpq's single-row mode), so a result is never held whole in
// the client, except when another command needs the connection before the last row was read
// (Park). A run goes Idle -> Running (Step sent it; its results are arriving) -> Done (its last
// result was read); Reset, a new binding or a failure return it to Idle.
class PostgresStatement final : public Statement {
 public:
  // Translates `sql` against the catalog and prepares it. A statement that changes the schema
  // is translated against the catalog as it is now, read again from the server; any other is
  // read again and tried once more when it names a table the catalog does not hold, or when the
  // server finds a table or column missing. Throws EngineError with the statement's first line.
  static std::unique_ptr<PostgresStatement> Prepare(std::shared_ptr<Session> session,
                                                    std::string_view sql);
  ~PostgresStatement() override;

  int ParameterCount() const override;
  void Bind(int index, const Value& value) override;
  bool Step() override;
  void Reset() override;

  int ColumnCount() const override;
  const ColumnInfo& Column(int index) const override;
  Value::Type ColumnType(int index) const override;
  std::int64_t ColumnInteger(int index) const override;
  double ColumnFloat(int index) const override;
  std::string_view ColumnText(int index) const override;
  std::span<const std::byte> ColumnBlob(int index) const override;
  void ReadRow(RowSink& sink) const override;

  // Reads the rest of the rows into the statement, so that the connection is free.
  void Park();

 private:
  enum class State { Idle, Running, Done };

  struct Prepared {
    std::string name;
    Translation translation;
    std::vector<Oid> parameter_types;
    std::vector<ColumnInfo> columns;
    std::vector<Oid> column_types;
    bool binary = false;  // its rows arrive in binary
  };

  PostgresStatement(std::shared_ptr<Session> session, Prepared prepared, std::string shown);

  static Prepared PrepareOnServer(Session& session, std::string_view sql, const std::string& shown);

  std::string_view Raw(int index) const;
  // A value as it arrived (`raw`, in the run's form) read as an integer or a float.
  std::int64_t IntegerFrom(std::string_view raw, Oid type) const;
  double FloatFrom(std::string_view raw, Oid type) const;
  // The value's text form, whichever form it arrived in.
  std::string_view TextOf(int index) const;
  bool IsNull(int index) const;
  void Start();
  bool Advance();
  Result NextResult();
  void Finish();
  void Abandon();
  EngineError Stopped() const;

  std::shared_ptr<Session> session_;
  std::string name_;
  Translation translation_;
  std::string shown_;
  std::vector<Oid> parameter_types_;
  std::vector<Value> bound_;
  EncodedParameters encoded_;  // of the last run, its memory kept for the next one
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> column_types_;
  bool binary_;
  State state_ = State::Idle;
  Result row_;
  bool parked_ = false;
  std::deque<Result> parked_results_;
  bool guarded_ = false;  // runs inside a savepoint of its own
  bool failed_ = false;
  std::int64_t changed_ = -1;  // rows the run changed, -1 while it changed none
  mutable std::vector<Bytes> blobs_;
  mutable std::vector<std::string> texts_;  // text forms of values that arrived in binary
};

}  // namespace engine::postgresql
