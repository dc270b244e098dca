#pragma once

#include <libpq-fe.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/postgresql/PostgresDialect.h"

// The session's copy of the server's catalog: the tables and views the search path reaches, each
// with its columns, read in one query. It serves the dialect's translation, the names of the
// columns a result comes from, and DescribeTable.
namespace engine::postgresql {

class Session;

// The names a table's columns have, by the position the server gives them.
struct TableNames {
  std::string table;
  std::map<int, std::string> columns;
};

class CatalogCache {
 public:
  // The catalog, read from the server first when none is held.
  const Catalog& Tables(Session& session);
  // Reads the catalog again from the server now, and returns it.
  const Catalog& Reload(Session& session);
  // Forgets the catalog: the next use reads it again.
  void Invalidate();
  // Whether a catalog is held (read since the last Invalidate).
  bool Held() const { return held_; }
  // The catalog as held, empty when none is; never reads.
  const Catalog& held() const { return tables_; }
  // The schema new tables go to (current_schema()) when the catalog was read; "" when there is
  // none (the search path names no schema that exists).
  const std::string& schema() const { return schema_; }

  // The table `name` means (the exact name first, then one that matches ignoring case), read
  // again once from the server when it is not held: nullptr when there is none.
  const StoredTable* Find(Session& session, std::string_view name);
  // The columns of the table `name` means; throws EngineError (NoSuchTable) when none.
  std::vector<TableColumn> Describe(Session& session, std::string_view name);
  // The stored names of the base table the server identifies as `table` (PQftable), read from
  // the server for a table the search path does not reach.
  const TableNames* NamesOf(Session& session, Oid table);

 private:
  struct ColumnFacts {
    int position = 0;  // the column's number in its table (attnum)
    bool primary_key = false;
  };
  // What the dialect's catalog does not hold, for tables_[i] at facts_[i].
  struct TableFacts {
    Oid id = InvalidOid;
    std::vector<ColumnFacts> columns;
  };

  const StoredTable* FindHeld(std::string_view name) const;

  Catalog tables_;
  std::string schema_;
  std::vector<TableFacts> facts_;
  std::map<Oid, TableNames> names_;
  bool held_ = false;
};

}  // namespace engine::postgresql
