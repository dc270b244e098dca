#pragma once

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/ProgressCallback.h"
#include "engine/StopRequest.h"
#include "engine/dialect/CatalogTranslation.h"
#include "engine/mariadb/MariaDbAddress.h"

// The session with the server, shared by the connection, its statements and its work locks: the
// one place that waits for the connector. Every call that reaches the server goes through the
// connector's non-blocking calls (mysql_..._start and _cont) and Await, which waits on the
// socket while calling the progress handler; so the window never blocks in the connector.
namespace engine::mariadb {

struct HandleCloser {
  void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

class Session {
 public:
  // How often a long command calls the progress handler.
  static constexpr std::chrono::milliseconds kProgressEvery{50};
  // How long the server may take to end a command it was asked to stop (KILL QUERY ID from a
  // second connection, made within the same time) before the connection is given up, as on the
  // other server engine. Unlike StopRequest's thread, the request is sent here with the
  // connector's non-blocking calls under that same deadline, so the stop is taken (or the
  // connection given up) before the next command can go out.
  static constexpr std::chrono::milliseconds kStopAnswer = StopRequest::kAnswerWithin;

  // Connects as `address` says. Throws EngineError (CannotOpen) saying why, never with a secret.
  static std::shared_ptr<Session> Open(const Address& address, bool read_only);
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  MYSQL* handle() const { return handle_.get(); }
  // Ends the server's session, giving its work locks up first, so that another connection can
  // take them as soon as this returns. Statements and work locks of a closed session fail
  // cleanly.
  void Close() noexcept;
  const std::string& where() const { return where_; }
  const std::string& database() const { return address_.database; }
  // The largest statement or value the server takes in one packet.
  std::uint64_t max_packet() const { return max_packet_; }

  // At every entry point: throws EngineError (General) inside the progress handler, and
  // (ConnectionLost) once the connection was given up.
  void Enter(std::string_view shown) const;

  // Waits until the non-blocking call that returned `status` is done, continuing it with
  // `cont(ready)` (returning the next status) each time the socket is ready. With `stoppable`
  // the progress handler is called every kProgressEvery; when it says stop, the server is asked
  // to stop the running command (KILL QUERY ID), and the connection is given up when that does
  // not end it within kStopAnswer.
  void Await(int status, const std::function<int(int)>& cont, bool stoppable);

  // Runs a statement of the engine's own through the text protocol, waiting as Await does but
  // never stoppable; its rows, when it has any, are stored (nullptr when it has none). Throws
  // the error mapped by ErrorFor.
  MYSQL_RES* Query(std::string_view sql, std::string_view shown, bool stoppable = false);
  // Query for one value: the first column of the first row ("" for none or null).
  std::string QueryValue(std::string_view sql);

  // ---- the progress handler ----
  void SetProgressHandler(ProgressHandler handler) { progress_.Set(std::move(handler)); }
  void BeginWork() { stop_requested_ = false; }
  bool ProgressInstalled() const { return progress_.Installed(); }
  bool StopRequested() const { return stop_requested_; }
  void RethrowPending() { progress_.RethrowPending(); }

  // The error for the connection's last failure: mapped by its SQLSTATE and code.
  EngineError Error(std::string_view shown, const Translation* translation = nullptr) const;
  // `bound`: the program's parameters, to name a value that does not fit its column.
  EngineError ErrorOf(MYSQL_STMT* statement, std::string_view shown, const Translation* translation,
                      const std::vector<Value>* bound = nullptr) const;
  // Whether the connection was given up (a stop the server did not answer, a lost server).
  bool Abandoned() const { return abandoned_; }

  // ---- the catalog as read, for the translation and DescribeTable ----
  const Catalog& Tables();
  const Catalog& Reload();
  void Invalidate() { catalog_held_ = false; }
  bool CatalogHeld() const { return catalog_held_; }
  // The stored table `name` means, read again once when it is not held; nullptr when none.
  const StoredTable* Find(std::string_view name);
  bool IsPrimaryKey(const std::string& table, const std::string& column) const;
  // The comment of a column as read with the catalog: the program's type it was made with.
  std::string CommentOf(const std::string& table, const std::string& column) const;

  // The work locks this session holds, by their server-wide names.
  std::vector<std::string> held_locks;

  // ---- DROP and CREATE inside a transaction ----
  // The server commits a DROP or a CREATE at once, ending any transaction. So that a table
  // dropped and made again inside a transaction stays as it was when the transaction is rolled
  // back or a step fails, the session defers such a DROP to the COMMIT, builds the new table
  // under a name of its own, and swaps it in with one RENAME TABLE at the COMMIT (which the
  // server does whole or not at all).
  bool InTransaction() const { return in_transaction_; }
  // Runs BEGIN, COMMIT, ROLLBACK or another transaction statement `sql` whose first word is
  // `word` (in capitals), carrying out what was deferred. Throws the error of a failed step,
  // the old table then kept as it was.
  void RunTransactionStatement(const std::string& word, const std::string& sql,
                               std::string_view shown);
  // A DROP TABLE of the stored `table` inside a transaction: carried out at the COMMIT.
  void DeferDrop(const std::string& table) { deferred_drop_ = table; }
  // The name to build the new `table` under when it replaces the one whose DROP is deferred;
  // "" when it replaces none.
  std::string ReplacementFor(const std::string& table);
  // A table `created` inside a transaction, not replacing one: dropped again by a ROLLBACK.
  void RecordCreated(const std::string& table) { created_.push_back(table); }
  // The catalog statements are translated against: while a replacement is built, the new
  // table in the place of the old one.
  const Catalog& TranslationCatalog();
  // `sql`, translated against TranslationCatalog, naming the table being built where it names
  // the one it replaces.
  std::string Redirected(std::string sql) const;

  // The names a replacement of `table` is built under, and the old one kept under meanwhile.
  static std::string NewName(const std::string& table);
  static std::string OldName(const std::string& table);

  // The table the last DROP TABLE removed, stored name.
  const std::string& dropped_table() const { return dropped_; }
  void RecordDrop(std::string table) { dropped_ = std::move(table); }

  // Rows the last statement changed, and the key it generated.
  std::int64_t changed_rows = 0;
  std::int64_t last_insert_id = 0;

 private:
  Session(Handle handle, Address address, std::string where);
  void Stop();
  void GiveUp();

  Handle handle_;
  Address address_;
  std::string where_;
  std::uint64_t max_packet_ = 16 * 1024 * 1024;
  ProgressCallback progress_;
  bool stop_requested_ = false;
  std::chrono::steady_clock::time_point stop_deadline_;
  bool abandoned_ = false;
  Catalog catalog_;
  std::vector<std::pair<std::string, std::string>> primary_keys_;  // table, column
  std::map<std::pair<std::string, std::string>, std::string> comments_;
  bool catalog_held_ = false;
  std::string dropped_;
  bool in_transaction_ = false;
  std::string deferred_drop_;  // stored name
  std::string replacement_;    // the name the new table is built under, "" for none
  std::vector<std::string> created_;
  Catalog view_;  // TranslationCatalog's, while a replacement is built
};

}  // namespace engine::mariadb
