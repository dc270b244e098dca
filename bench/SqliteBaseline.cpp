/*
 * Implements the benchmark's yardstick on SQLite through its C API, over one connection to a file
 * that is opened, or created, on construction and reopened by each Reconnect. Every connection is
 * set up by Open in the same way, so a reconnected one matches the first. Statements either go
 * through Exec, which needs no result, or are prepared, stepped and finalized in place.
 * CreateTables has to run before the reading and copying methods, and RecreateNewTable's first
 * call reads the NewTable that exists at that moment.
 */
#include <sqlite3.h>

#include "Baseline.h"

namespace bench {
namespace {

class SqliteBaseline final : public Baseline {
 public:
  explicit SqliteBaseline(const std::string& path) : path_(path) { Open(); }
  // sqlite3_close_v2 defers the close until any statement still open is finalized, instead of
  // failing.
  ~SqliteBaseline() override { sqlite3_close_v2(db_); }

  const char* Engine() const override { return "sqlite"; }
  std::string DataSource() const override { return path_; }

  void Exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      Fail(std::string(error ? error : "?") + " in " + sql.substr(0, 80));
    }
  }

  // Only the first row is stepped; a missing row or a NULL first column gives an empty string, and
  // a statement that does not prepare ends the run.
  std::string Scalar(const std::string& sql) override {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errmsg(db_));
    }
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  }

  // Every row is inserted in one transaction through one prepared statement, which is reset
  // between rows.
  void CreateTables(const std::vector<Row>& rows) override {
    Exec(
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
        "Price float)");
    Exec("begin");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "insert into OldTable values (?, ?, ?)", -1, &insert, nullptr);
    for (const Row& row : rows) {
      sqlite3_bind_int64(insert, 1, row.id);
      // SQLITE_STATIC is enough here: the name belongs to `rows`, which outlives each step.
      sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()),
                        SQLITE_STATIC);
      sqlite3_bind_double(insert, 3, row.price);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("commit");
    Exec("create table NewTable (oldtableID integer, oldtable_Name text(40), price float)");
  }

  // SQLite keeps each table's creating statement as written, so replaying it builds the same
  // table. It is read on the first call only and kept in `ddl_`.
  void RecreateNewTable() override {
    // The table as the program's engine made it, checks and all.
    if (ddl_.empty()) ddl_ = Scalar("select sql from sqlite_master where name = 'NewTable'");
    Exec("drop table if exists NewTable");
    Exec(ddl_);
  }

  // The table name is put into the statement as given; columns are taken by position as key, name
  // and price.
  std::vector<Row> Scan(const std::string& table) override {
    std::vector<Row> rows;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db_, ("Select * From " + table).c_str(), -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(select, 0),
                      reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                      sqlite3_column_double(select, 2)});
    }
    sqlite3_finalize(select);
    return rows;
  }

  // The count is checked before stepping, so no row beyond `count` is read; finalizing ends the
  // statement before it has run through the table.
  void ReadFirstRows(int count) override {
    Reconnect();
    sqlite3_stmt* select = Prepare("Select * From OldTable");
    std::vector<Row> rows;
    while (static_cast<int>(rows.size()) < count && sqlite3_step(select) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(select, 0),
                      reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                      sqlite3_column_double(select, 2)});
    }
    sqlite3_finalize(select);
  }

  // Every value of both tables goes into one string: an integer or a float as its 8 raw bytes,
  // NULL as one zero byte, and text as a one-byte length followed by its bytes. A row (5, "Tea",
  // 1.25) thus adds 8 + 1 + 3 + 8 = 20 bytes.
  std::size_t ReadIntoOneBuffer() override {
    Reconnect();
    std::string buffer;
    for (const char* sql : {"Select * From OldTable", "Select * From NewTable"}) {
      sqlite3_stmt* select = Prepare(sql);
      const int columns = sqlite3_column_count(select);
      while (sqlite3_step(select) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
          switch (sqlite3_column_type(select, column)) {
            case SQLITE_INTEGER: {
              const sqlite3_int64 value = sqlite3_column_int64(select, column);
              buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
              break;
            }
            case SQLITE_FLOAT: {
              const double value = sqlite3_column_double(select, column);
              buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
              break;
            }
            case SQLITE_NULL:
              buffer += '\0';
              break;
            default: {
              // The text is fetched before its length, so the length counts the bytes of the text
              // form just made.
              const auto* text = sqlite3_column_text(select, column);
              const int size = sqlite3_column_bytes(select, column);
              buffer += static_cast<char>(size);
              buffer.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
            }
          }
        }
      }
      sqlite3_finalize(select);
    }
    return buffer.size();
  }

  void Reconnect() override {
    sqlite3_close_v2(db_);
    Open();
  }

  // With no transaction open, each step commits on its own; a failed step ends the run.
  void InsertRowByRow(const std::vector<Row>& rows) override {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_,
                       "Insert Into NewTable (oldtableID, oldtable_Name, price) values (?, ?, ?)",
                       -1, &insert, nullptr);
    for (const Row& row : rows) {
      sqlite3_bind_int64(insert, 1, row.id);
      sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()),
                        SQLITE_STATIC);
      sqlite3_bind_double(insert, 3, row.price);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail(sqlite3_errmsg(db_));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }

  // The keys go into the statement's text, as in "in (1,2,3)".
  void InsertSelectByKeys(const std::vector<Row>& rows) override {
    Exec(
        "Insert Into NewTable                     \n"
        " Select OldTableID, OldTable_Name, Price \n"
        " From OldTable                           \n"
        " Where OldTableID in (" +
        KeyList(rows) + ")   \n");
  }

  // Plain text and real: the name has no declared length.
  void CreateUncheckedNewTable() override {
    Exec("drop table if exists NewTable");
    Exec("create table NewTable (oldtableID integer, oldtable_Name text, price real)");
  }

  void InsertSelectByBoundKeys(const std::vector<Row>& rows) override {
    // The keys become a JSON array, e.g. "[1,2,3]", which json_each expands into rows, so one
    // bound value carries every key; `keys` outlives the step, so SQLITE_STATIC is enough.
    const std::string keys = std::string("[").append(KeyList(rows)).append("]");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "insert into NewTable select OldTableID, OldTable_Name, Price from "
                           "OldTable where OldTableID in (select value from json_each(?))",
                           -1, &insert, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errmsg(db_));
    }
    sqlite3_bind_text64(insert, 1, keys.data(), keys.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(sqlite3_errmsg(db_));
    sqlite3_finalize(insert);
  }

  void InsertSelectAll() override { Exec("insert into NewTable select * from OldTable"); }

  // Bytes SQLite's allocator has outstanding across the whole process, not only on this
  // connection.
  std::int64_t EngineMemory() const override { return sqlite3_memory_used(); }

 private:
  // WAL journal with synchronous=NORMAL, under which a commit does not wait for a sync of the
  // disk. The busy timeout makes a locked database wait up to 5000 ms before reporting
  // SQLITE_BUSY.
  void Open() {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail("cannot open " + path_);
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    sqlite3_busy_timeout(db_, 5000);
  }

  // Ends the run when the statement does not prepare; the caller finalizes the statement it gets.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errmsg(db_));
    }
    return statement;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string ddl_;
};

}  // namespace

// The connection opens here, so a path that cannot be opened ends the run at once.
std::unique_ptr<Baseline> MakeSqliteBaseline(const std::string& path) {
  return std::make_unique<SqliteBaseline>(path);
}

}  // namespace bench
