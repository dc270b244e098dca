#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What each engine's own client library does for the jobs the program does: the yardstick the
// benchmark holds the program's jobs against.
namespace bench {

struct Row {
  std::int64_t id;
  std::string name;
  double price;
};

[[noreturn]] void Fail(const std::string& why);

// `rows`' keys, comma-separated, as the key-list copy writes them.
std::string KeyList(const std::vector<Row>& rows);

class Baseline {
 public:
  virtual ~Baseline() = default;

  // The engine's name, and the data source the program's window is bound to.
  virtual const char* Engine() const = 0;
  virtual std::string DataSource() const = 0;

  virtual void Exec(const std::string& sql) = 0;
  // The first column of the first row, as text ("" for none or null).
  virtual std::string Scalar(const std::string& sql) = 0;

  // OldTable ("OldTableID" a key, "OldTable_Name", "Price") holding `rows`, and an empty NewTable.
  virtual void CreateTables(const std::vector<Row>& rows) = 0;
  // Drops NewTable and creates it again empty, as the program's engine creates it.
  virtual void RecreateNewTable() = 0;
  // Every row of `table` into memory.
  virtual std::vector<Row> Scan(const std::string& table) = 0;
  // What Open / Refresh asks of the engine: closes the connection and opens it again, then
  // reads every row of OldTable, and of NewTable once (its two views share one reading).
  // Returns OldTable's rows.
  std::vector<Row> OpenAndRead() {
    Reconnect();
    std::vector<Row> rows = Scan("OldTable");
    Scan("NewTable");
    return rows;
  }
  // The first `count` rows of OldTable, every column, on a new connection: what the engine takes
  // to give the first screenful of rows.
  virtual void ReadFirstRows(int count) = 0;
  // The floor of Open / Refresh: a new connection, then every row of OldTable and of NewTable,
  // every column, into one buffer, as fast as the engine gives them (a bare loop of steps, COPY
  // on a server). Returns the bytes read.
  virtual std::size_t ReadIntoOneBuffer() = 0;
  // One prepared INSERT per row, each committed on its own.
  virtual void InsertRowByRow(const std::vector<Row>& rows) = 0;
  // One INSERT ... SELECT of the OldTable rows with `rows`' keys, as the key-list copy sends it.
  virtual void InsertSelectByKeys(const std::vector<Row>& rows) = 0;
  // The floor: what the engine does at the least for a copy. Drops NewTable and creates it
  // again with the same columns but no checks of their values (the engine's plain types).
  virtual void CreateUncheckedNewTable() = 0;
  // The INSERT ... SELECT of InsertSelectByKeys with the keys bound as one value (an array): the
  // floor of a copy of some of the rows.
  virtual void InsertSelectByBoundKeys(const std::vector<Row>& rows) = 0;
  // The floor of a copy of every row: one INSERT ... SELECT of OldTable without a condition.
  virtual void InsertSelectAll() = 0;
  // Closes the connection and opens a new one on the same database, set up alike.
  virtual void Reconnect() = 0;
  // Sets whether a commit waits for its log to reach the disk, for the whole server and every
  // session on it, when the engine has such a setting (false when it has none). The benchmark
  // sets it on its own throwaway server only; the program never does.
  virtual bool SetCommitsWaitForDisk(bool) { return false; }
  // Heap the engine's library holds itself, when it can tell (to tell the view's memory apart).
  virtual std::int64_t EngineMemory() const { return 0; }
};

std::unique_ptr<Baseline> MakeSqliteBaseline(const std::string& path);
// `uri`: a postgresql:// URI of an existing, empty database.
std::unique_ptr<Baseline> MakePostgresBaseline(const std::string& uri);

}  // namespace bench
