#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/Component.h"
#include "engine/Engine.h"

enum TConnectMode {
  cmUnknown,
  cmRead,
  cmWrite,
  cmReadWrite,
  cmShareDenyRead,
  cmShareDenyWrite,
  cmShareExclusive,
  cmShareDenyNone
};

enum TIsolationLevel {
  ilUnspecified,
  ilChaos,
  ilReadUncommitted,
  ilBrowse,
  ilCursorStability,
  ilReadCommitted,
  ilRepeatableRead,
  ilSerializable,
  ilIsolated
};

class TCustomADODataSet;

// Something that uses a connection and must let go of the engine before it closes: datasets
// close, commands drop their compiled statements. A client that outlives its connection is told
// when the connection goes and then holds none.
class TConnectionClient {
 public:
  virtual void ConnectionClosing() = 0;
  virtual void ConnectionDestroyed() = 0;

 protected:
  ~TConnectionClient() = default;
};

// The one connection to a database, opened from a connection string (see
// engine::ConnectionString). Every other data component reaches the engine through it.
class TADOConnection : public TComponent {
 public:
  explicit TADOConnection(TComponent* owner);
  ~TADOConnection() override;

  const std::string& ConnectionString() const { return connection_string_; }
  void SetConnectionString(std::string value);
  // Used when the connection string names no provider.
  const std::string& Provider() const { return provider_; }
  void SetProvider(std::string value) { provider_ = std::move(value); }
  // Used when the connection string has no "Mode": cmRead opens the database read-only;
  // cmReadWrite, cmWrite and the sharing modes open it for reading and writing (sharing is left
  // to the engine's own locking), as does cmUnknown. Takes effect at the next open.
  TConnectMode Mode() const { return mode_; }
  void SetMode(TConnectMode value) { mode_ = value; }
  TIsolationLevel IsolationLevel() const { return isolation_level_; }
  void SetIsolationLevel(TIsolationLevel value) { isolation_level_ = value; }
  // The connection string carries everything needed, so no login dialog is ever shown.
  bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool value) { login_prompt_ = value; }

  bool Connected() const { return engine_ != nullptr; }
  // Opening throws EngineError (the database cannot be opened), Exception (a malformed
  // connection string) or EDatabaseError (data access not initialised on this thread) and leaves
  // the connection closed. Closing tells every client first (datasets close, commands drop their
  // compiled statements), newest first.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The stored layout says whether to connect once loading is done; Loaded() then connects.
  void SetConnectOnLoad(bool value) { connect_on_load_ = value; }
  void Loaded() override;

  // The open engine connection; throws EDatabaseError when closed.
  engine::Connection& Engine() const;

  // The work lock `name` on the database (see engine::WorkLock), or nullptr when another
  // connection holds it. Throws EDatabaseError when closed, EngineError when the engine cannot
  // lock. The lock must not outlive this connection's engine; closing releases it.
  std::unique_ptr<engine::WorkLock> TryLockWork(std::string_view name) const {
    return Engine().TryLockWork(name);
  }

  // One transaction at a time, as the engine has it (SQL BEGIN, COMMIT, ROLLBACK; every engine
  // served undoes schema changes too). BeginTrans returns the nesting level, 1. Each throws
  // EngineError as the engine reports it, EDatabaseError when closed; a failed CommitTrans
  // leaves the transaction to RollbackTrans. Closing the connection undoes an open one.
  int BeginTrans();
  // As BeginTrans, for a transaction that changes nothing and in which every statement sees the
  // database as one moment left it (engine::Connection::BeginReading): the datasets opened in it
  // agree with each other, and one that reads a table another read whole shares its rows.
  int BeginReadTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return Connected() && in_transaction_; }

  // The engine's handler for long statements (see engine::ProgressHandler); kept across
  // reconnections, so that it also covers the statements of a connection opened later. An
  // empty one removes it.
  const engine::ProgressHandler& ProgressHandler() const { return progress_; }
  void SetProgressHandler(engine::ProgressHandler handler);

  // The datasets open on this connection that read a table whole, for another dataset that would
  // read the same rows to share them (see TCustomADODataSet).
  const std::vector<TCustomADODataSet*>& TableReaders() const { return table_readers_; }
  void AddTableReader(TCustomADODataSet* dataset) { table_readers_.push_back(dataset); }
  void RemoveTableReader(TCustomADODataSet* dataset);

  void AddClient(TConnectionClient* client);
  void RemoveClient(TConnectionClient* client);

 private:
  std::string connection_string_;
  std::string provider_ = "MSDASQL.1";
  TConnectMode mode_ = cmUnknown;
  TIsolationLevel isolation_level_ = ilCursorStability;
  bool login_prompt_ = true;
  bool connect_on_load_ = false;
  bool in_transaction_ = false;
  engine::ProgressHandler progress_;
  std::unique_ptr<engine::Connection> engine_;
  std::vector<TConnectionClient*> clients_;
  std::vector<TCustomADODataSet*> table_readers_;
};
