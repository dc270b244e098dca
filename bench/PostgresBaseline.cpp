/*
 * Implements the benchmark's yardstick on PostgreSQL through libpq, over one connection the object
 * owns and replaces on each Reconnect. Most statements go through Run, which wraps PQexec and ends
 * the run on any unexpected status, and Result frees each PGresult when it goes out of scope.
 * Table and column names are double-quoted throughout because PostgreSQL folds unquoted names to
 * lower case, and OldTable and NewTable keep mixed case. CreateTables has to run before the
 * reading and copying methods, and RecreateNewTable's first call reads the NewTable that exists at
 * that moment.
 */
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "Baseline.h"

namespace bench {
namespace {

// Deleter for std::unique_ptr, so every result is cleared with PQclear on every path out of a
// scope, including early returns.
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

class PostgresBaseline final : public Baseline {
 public:
  // Connects at once; a connection that fails ends the run.
  explicit PostgresBaseline(const std::string& uri) : uri_(uri) { Connect(); }
  ~PostgresBaseline() override { PQfinish(db_); }

  const char* Engine() const override { return "postgresql"; }
  std::string DataSource() const override { return uri_; }

  void Exec(const std::string& sql) override { Run(sql); }

  // The value is libpq's text form; both "no row" and NULL give an empty string.
  std::string Scalar(const std::string& sql) override {
    const Result result = Run(sql);
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return {};
    return PQgetvalue(result.get(), 0, 0);
  }

  void CreateTables(const std::vector<Row>& rows) override {
    Exec(
        "create table \"OldTable\" (\"OldTableID\" integer primary key, "
        "\"OldTable_Name\" varchar(40), \"Price\" double precision)");
    // COPY is how a PostgreSQL table is filled fast; the data are the benchmark's, not a job.
    Exec("copy \"OldTable\" from stdin");
    for (const Row& row : rows) {
      // COPY's text format: one line per row, fields split by tabs. std::to_string writes six
      // decimals, so a price of 12.5 goes as "12.500000".
      const std::string line =
          std::to_string(row.id) + "\t" + row.name + "\t" + std::to_string(row.price) + "\n";
      if (PQputCopyData(db_, line.data(), static_cast<int>(line.size())) != 1) {
        Fail(PQerrorMessage(db_));
      }
    }
    // After the end of the data the COPY's own result is read, and any further results are
    // drained, so the connection is ready for the next command.
    if (PQputCopyEnd(db_, nullptr) != 1) Fail(PQerrorMessage(db_));
    Result done(PQgetResult(db_));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) Fail(PQerrorMessage(db_));
    while (PGresult* more = PQgetResult(db_)) PQclear(more);
    // Refreshes the planner's statistics and the visibility map before anything reads the table.
    Exec("vacuum analyze \"OldTable\"");
    Exec(kNewTable);
  }

  // Built from the catalog on the first call only and kept in `ddl_`, so NewTable must exist by
  // then, and changes made to it later are not picked up. The statement repeats each live column's
  // name, type with its modifier (varchar(40) stays varchar(40)) and not-null flag in column
  // order, followed by every constraint recorded for the table.
  void RecreateNewTable() override {
    // The table as the program's engine made it, checks and all: its columns' types and its
    // constraints as the catalog holds them.
    if (ddl_.empty()) {
      ddl_ = Scalar(
          "select 'create table \"NewTable\" (' || string_agg(quote_ident(a.attname) || ' ' || "
          "format_type(a.atttypid, a.atttypmod) || case when a.attnotnull then ' not null' else "
          "'' end, ', ' order by a.attnum) || coalesce((select ', ' || string_agg('constraint ' "
          "|| quote_ident(c.conname) || ' ' || pg_get_constraintdef(c.oid), ', ') from "
          "pg_constraint c where c.conrelid = '\"NewTable\"'::regclass), '') || ')' from "
          "pg_attribute a where a.attrelid = '\"NewTable\"'::regclass and a.attnum > 0 and not "
          "a.attisdropped");
    }
    Exec("drop table if exists \"NewTable\"");
    Exec(ddl_);
  }

  // PQexec holds the whole result in client memory before the loop; columns are taken by position
  // as key, name and price.
  std::vector<Row> Scan(const std::string& table) override {
    const Result result = Run("select * from \"" + table + "\"");
    std::vector<Row> rows;
    const int count = PQntuples(result.get());
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
      rows.push_back({std::strtoll(PQgetvalue(result.get(), i, 0), nullptr, 10),
                      PQgetvalue(result.get(), i, 1),
                      std::strtod(PQgetvalue(result.get(), i, 2), nullptr)});
    }
    return rows;
  }

  // A cursor declared without HOLD lives only inside a transaction, hence the begin and commit
  // around it; the fetch asks the server for just `count` rows.
  void ReadFirstRows(int count) override {
    // One statement and one snapshot, its rows fetched as they are wanted: a cursor.
    Reconnect();
    Exec("begin");
    Exec("declare first_rows no scroll cursor for select * from \"OldTable\"");
    const Result result = Run("fetch " + std::to_string(count) + " from first_rows");
    std::vector<Row> rows;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      rows.push_back({std::strtoll(PQgetvalue(result.get(), i, 0), nullptr, 10),
                      PQgetvalue(result.get(), i, 1),
                      std::strtod(PQgetvalue(result.get(), i, 2), nullptr)});
    }
    Exec("commit");
  }

  // Both tables' rows arrive as COPY text lines. In blocking mode PQgetCopyData returns a line's
  // length, -1 at the end of the data and -2 on an error, so anything but -1 when the loop ends
  // fails the run. Each line is freed with PQfreemem after it is appended.
  std::size_t ReadIntoOneBuffer() override {
    // What psql's \copy does: the rows as COPY's text, appended to one buffer.
    Reconnect();
    std::string buffer;
    for (const char* sql : {"copy (select * from \"OldTable\") to stdout",
                            "copy (select * from \"NewTable\") to stdout"}) {
      Result started(PQexec(db_, sql));
      if (PQresultStatus(started.get()) != PGRES_COPY_OUT) Fail(PQerrorMessage(db_));
      char* line = nullptr;
      int size = 0;
      while ((size = PQgetCopyData(db_, &line, 0)) > 0) {
        buffer.append(line, static_cast<std::size_t>(size));
        PQfreemem(line);
      }
      if (size != -1) Fail(PQerrorMessage(db_));
      Result done(PQgetResult(db_));
      if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) Fail(PQerrorMessage(db_));
      while (PGresult* more = PQgetResult(db_)) PQclear(more);
    }
    return buffer.size();
  }

  // Session state, prepared statements included, ends with the old connection.
  void Reconnect() override {
    PQfinish(db_);
    Connect();
  }

  // With no transaction open, each execution is its own transaction and commit. Passing no
  // parameter types lets the server infer them from the columns. Deallocating frees the name, so a
  // later call on the same connection can prepare it again.
  void InsertRowByRow(const std::vector<Row>& rows) override {
    Result prepared(PQprepare(db_, "insert_row",
                              "insert into \"NewTable\" (\"oldtableID\", \"oldtable_Name\", "
                              "\"price\") values ($1, $2, $3)",
                              3, nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) Fail(PQerrorMessage(db_));
    for (const Row& row : rows) {
      const std::string id = std::to_string(row.id);
      const std::string price = std::to_string(row.price);
      const char* values[] = {id.c_str(), row.name.c_str(), price.c_str()};
      Result done(PQexecPrepared(db_, "insert_row", 3, values, nullptr, nullptr, 0));
      if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) Fail(PQerrorMessage(db_));
    }
    Exec("deallocate insert_row");
  }

  // The keys go into the statement's text: ids 1, 2 and 3 give "in (1,2,3)".
  void InsertSelectByKeys(const std::vector<Row>& rows) override {
    Exec(
        "insert into \"NewTable\" select \"OldTableID\", \"OldTable_Name\", \"Price\" from "
        "\"OldTable\" where \"OldTableID\" in (" +
        KeyList(rows) + ")");
  }

  // ALTER SYSTEM writes the server's stored configuration; pg_reload_conf makes the server read it
  // again, and the new connection then reads the value back to confirm it took. Resetting removes
  // the stored entry, and the check then expects "on".
  bool SetCommitsWaitForDisk(bool wait) override {
    Exec(wait ? "alter system reset synchronous_commit"
              : "alter system set synchronous_commit = off");
    Exec("select pg_reload_conf()");
    Reconnect();
    if (Scalar("show synchronous_commit") != (wait ? "on" : "off")) {
      Fail("the server did not take synchronous_commit");
    }
    return true;
  }

  // Unbounded text and plain double precision: no length check on the name.
  void CreateUncheckedNewTable() override {
    Exec("drop table if exists \"NewTable\"");
    Exec(
        "create table \"NewTable\" (\"oldtableID\" integer, \"oldtable_Name\" text, "
        "\"price\" double precision)");
  }

  // select * fills NewTable's columns by position, which works because both tables list key, name
  // and price in that order.
  void InsertSelectAll() override { Exec("insert into \"NewTable\" select * from \"OldTable\""); }

  // One text parameter holding an array literal, e.g. "{1,2,3}", which the server reads as an
  // array because of the "= any" it is compared in, so the statement has one parameter however
  // many keys there are.
  void InsertSelectByBoundKeys(const std::vector<Row>& rows) override {
    const std::string keys = std::string("{").append(KeyList(rows)).append("}");
    const char* values[] = {keys.c_str()};
    Result done(PQexecParams(db_,
                             "insert into \"NewTable\" select \"OldTableID\", \"OldTable_Name\", "
                             "\"Price\" from \"OldTable\" where \"OldTableID\" = any ($1)",
                             1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) Fail(PQerrorMessage(db_));
  }

 private:
  // The NewTable that CreateTables makes; RecreateNewTable copies whatever NewTable the program's
  // engine has made since.
  static constexpr const char* kNewTable =
      "create table \"NewTable\" (\"oldtableID\" integer, \"oldtable_Name\" varchar(40), "
      "\"price\" double precision)";

  void Connect() {
    db_ = PQconnectdb(uri_.c_str());
    if (PQstatus(db_) != CONNECTION_OK) Fail(std::string("cannot connect: ") + PQerrorMessage(db_));
  }

  // COPY_IN is accepted next to the two success statuses for CreateTables' COPY FROM STDIN; any
  // other status ends the run with the first 80 characters of the statement.
  Result Run(const std::string& sql) {
    Result result(PQexec(db_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
      Fail(std::string(PQerrorMessage(db_)) + " in " + sql.substr(0, 80));
    }
    return result;
  }

  std::string uri_;
  std::string ddl_;
  // Owned: replaced by Connect and closed with PQfinish in Reconnect and the destructor.
  PGconn* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Baseline> MakePostgresBaseline(const std::string& uri) {
  return std::make_unique<PostgresBaseline>(uri);
}

}  // namespace bench
