#include "import/TableDefinition.h"

#include <algorithm>

namespace import {

std::string JetType(const AccessTable& table, const AccessColumn& column) {
  switch (column.type) {
    case AccessType::Text:
      // Access allows 1 to 255 characters; a size of 0 only in a damaged or odd definition.
      return "text(" + std::to_string(std::clamp(column.text_size, 1, 255)) + ")";
    case AccessType::Memo:
      return "memo";
    case AccessType::Byte:
      return "byte";
    case AccessType::Integer:
      return "smallint";
    case AccessType::LongInteger:
      return column.auto_number ? "counter" : "integer";
    case AccessType::Single:
      return "single";
    case AccessType::Double:
      return "double";
    case AccessType::Currency:
      return "currency";
    case AccessType::Decimal:
      return "decimal(" + std::to_string(column.precision) + "," + std::to_string(column.scale) +
             ")";
    case AccessType::DateTime:
      return "datetime";
    case AccessType::Boolean:
      return "bit";
    case AccessType::ReplicationId:
      return "guid";
    case AccessType::OleObject:
    case AccessType::Binary:
      return "longbinary";
    case AccessType::Unsupported:
      break;
  }
  throw UnmappedType("Table \"" + table.name + "\": column \"" + column.name + "\" has the type " +
                     column.type_name + ", which has no column type in the target.");
}

std::vector<std::string> CreateStatements(
    const AccessTable& table, const std::function<std::string(std::string_view)>& quote) {
  std::vector<std::string> types;
  int counter = -1;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    types.push_back(JetType(table, table.columns[i]));
    if (types.back() == "counter") {
      if (counter >= 0)
        types.back() = "integer";  // the dialect numbers one column per table
      else
        counter = static_cast<int>(i);
    }
  }
  // The primary key goes on its column when it is one column and no counter is the key already;
  // otherwise it becomes a unique index over non-null columns.
  const AccessIndex* primary = nullptr;
  for (const AccessIndex& index : table.indexes) {
    if (index.primary_key) primary = &index;
  }
  int key_column = -1;
  std::vector<bool> not_null(table.columns.size(), false);
  std::vector<const AccessIndex*> indexes;
  if (primary != nullptr) {
    if (primary->columns.size() == 1 && (counter < 0 || primary->columns[0] == counter)) {
      key_column = primary->columns[0];
    } else {
      for (int c : primary->columns) not_null[static_cast<std::size_t>(c)] = true;
      indexes.push_back(primary);
    }
  }
  for (const AccessIndex& index : table.indexes) {
    if (&index == primary) continue;
    // A unique index on the key alone says nothing more.
    if (index.columns.size() == 1 &&
        (index.columns[0] == key_column || (key_column < 0 && index.columns[0] == counter))) {
      continue;
    }
    indexes.push_back(&index);
  }

  // Required columns take no null, unless the file holds some already. A Yes/No column holds
  // none either, but Access gives a row that leaves it out No, and the dialect has no default
  // to say so: NOT NULL would refuse such a row.
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].required && table.columns[i].nulls == 0) not_null[i] = true;
  }
  std::string create = "CREATE TABLE " + quote(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) create += ", ";
    create += quote(table.columns[i].name) + " " + types[i];
    if (static_cast<int>(i) == key_column && types[i] != "counter") create += " PRIMARY KEY";
    if (not_null[i]) create += " NOT NULL";
  }
  create += ")";
  std::vector<std::string> statements{create};
  for (const AccessIndex* index : indexes) {
    // Index names are unique per schema on a server, per table in Access.
    std::string sql = "CREATE UNIQUE INDEX " + quote(table.name + "." + index->name) + " ON " +
                      quote(table.name) + " (";
    for (std::size_t k = 0; k < index->columns.size(); ++k) {
      if (k > 0) sql += ", ";
      sql += quote(table.columns[static_cast<std::size_t>(index->columns[k])].name);
    }
    statements.push_back(sql + ")");
  }
  return statements;
}

std::string InsertStatement(const AccessTable& table,
                            const std::function<std::string(std::string_view)>& quote) {
  std::string columns;
  std::string values;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += quote(table.columns[i].name);
    values += "?";
  }
  return "INSERT INTO " + quote(table.name) + " (" + columns + ") VALUES (" + values + ")";
}

}  // namespace import
