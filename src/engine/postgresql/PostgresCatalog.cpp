#include "engine/postgresql/PostgresCatalog.h"

#include <cstdlib>
#include <set>

#include "engine/AsciiCase.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/PostgresSession.h"

namespace engine::postgresql {

namespace {

// Every table and view the search path reaches, with its columns in order: one round trip,
// through pg_catalog (information_schema is much slower to ask on this server, and has no
// table identifiers). A column is generated when it is an identity or its default draws from a
// sequence; format_type() spells a type as the server's messages do.
constexpr const char* kCatalogQuery =
    "SELECT n.nspname, c.relname, c.oid, a.attnum, a.attname, "
    "pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "a.attidentity <> '' OR "
    "coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%', "
    "coalesce(a.attnum = ANY (i.indkey), false), pg_catalog.current_schema() "
    "FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
    "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
    "WHERE n.nspname = ANY (pg_catalog.current_schemas(false)) "
    "AND c.relkind IN ('r', 'v', 'm', 'f', 'p') "
    "ORDER BY pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname), "
    "c.relname, a.attnum";

}  // namespace

const Catalog& CatalogCache::Tables(Session& session) {
  if (!held_) Reload(session);
  return tables_;
}

const Catalog& CatalogCache::Reload(Session& session) {
  const Result result = session.RunOwn(kCatalogQuery);
  Catalog tables;
  std::vector<TableFacts> facts;
  std::set<std::string> seen;
  bool hidden = false;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    auto text = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
    const std::string schema = text(0);
    const std::string table = text(1);
    if (tables.empty() || tables.back().name != table || tables.back().schema != schema) {
      // A table hidden by one of the same name earlier in the search path is not reached.
      hidden = !seen.insert(table).second;
      if (hidden) continue;
      tables.push_back({schema, table, {}});
      facts.push_back(
          {static_cast<Oid>(std::strtoul(PQgetvalue(result.get(), row, 2), nullptr, 10)), {}});
    } else if (hidden) {
      continue;
    }
    tables.back().columns.push_back({text(4), text(5), text(6) == "t"});
    facts.back().columns.push_back({std::atoi(PQgetvalue(result.get(), row, 3)), text(7) == "t"});
  }
  // Each row names the schema; without tables it is asked for on its own.
  schema_ = PQntuples(result.get()) > 0
                ? PQgetvalue(result.get(), 0, 8)
                : PQgetvalue(session.RunOwn("SELECT pg_catalog.current_schema()").get(), 0, 0);
  tables_ = std::move(tables);
  facts_ = std::move(facts);
  names_.clear();
  held_ = true;
  return tables_;
}

void CatalogCache::Invalidate() {
  held_ = false;
  tables_.clear();
  schema_.clear();
  facts_.clear();
  names_.clear();
}

const StoredTable* CatalogCache::FindHeld(std::string_view name) const {
  for (const StoredTable& stored : tables_) {
    if (stored.name == name) return &stored;
  }
  for (const StoredTable& stored : tables_) {
    if (EqualIgnoringAsciiCase(stored.name, name)) return &stored;
  }
  return nullptr;
}

const StoredTable* CatalogCache::Find(Session& session, std::string_view name) {
  const bool was_held = held_;
  Tables(session);
  if (const StoredTable* found = FindHeld(name)) return found;
  if (!was_held) return nullptr;
  Reload(session);  // made by another session since it was read
  return FindHeld(name);
}

std::vector<TableColumn> CatalogCache::Describe(Session& session, std::string_view name) {
  const StoredTable* stored = Find(session, name);
  if (stored == nullptr || stored->columns.empty()) {
    throw EngineError(EngineError::Kind::NoSuchTable, "no such table: " + std::string(name));
  }
  const TableFacts& facts = facts_[static_cast<std::size_t>(stored - tables_.data())];
  std::vector<TableColumn> columns;
  for (std::size_t i = 0; i < stored->columns.size(); ++i) {
    const StoredColumn& column = stored->columns[i];
    columns.push_back({column.name, column.type, facts.columns[i].primary_key, column.generated});
  }
  return columns;
}

const TableNames* CatalogCache::NamesOf(Session& session, Oid table) {
  if (auto found = names_.find(table); found != names_.end()) return &found->second;
  TableNames& names = names_[table];
  for (std::size_t i = 0; i < facts_.size(); ++i) {
    if (facts_[i].id != table) continue;
    names.table = tables_[i].name;
    for (std::size_t c = 0; c < facts_[i].columns.size(); ++c) {
      names.columns[facts_[i].columns[c].position] = tables_[i].columns[c].name;
    }
    return &names;
  }
  // A table outside the search path (named with its schema): asked on its own.
  const Result result = session.RunOwn(
      "SELECT c.relname, a.attnum, a.attname FROM pg_catalog.pg_attribute a "
      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
      "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
      {std::to_string(table)});
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    names.table = PQgetvalue(result.get(), row, 0);
    names.columns[std::atoi(PQgetvalue(result.get(), row, 1))] = PQgetvalue(result.get(), row, 2);
  }
  return &names;
}

}  // namespace engine::postgresql
