#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/AccessFile.h"

// How an Access table is written in the program's SQL dialect (that of the Jet engine).
namespace import {

// Thrown for a column whose Access type has no Jet type (attachments, multi-value columns).
class UnmappedType : public Exception {
 public:
  using Exception::Exception;
};

// The Jet column type that holds what `column` holds: "text(40)", "counter", "currency",
// "decimal(18,4)", ... Throws UnmappedType naming the table, the column and its type.
std::string JetType(const AccessTable& table, const AccessColumn& column);

// The statements that create `table` in the target, in order: CREATE TABLE, then a CREATE UNIQUE
// INDEX for each unique index and for a primary key that the CREATE TABLE cannot hold (one of
// several columns, or beside an AutoNumber, which is the table's key in the dialect). A Required
// column is NOT NULL unless the file holds null in it (AccessColumn::nulls, from Survey). Names
// are quoted with `quote`. Throws UnmappedType.
std::vector<std::string> CreateStatements(
    const AccessTable& table, const std::function<std::string(std::string_view)>& quote);

// INSERT INTO table (columns...) VALUES (?, ...), every column in order.
std::string InsertStatement(const AccessTable& table,
                            const std::function<std::string(std::string_view)>& quote);

}  // namespace import
