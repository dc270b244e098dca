#include "import/TableCopy.h"

#include <chrono>

#include "import/TableDefinition.h"

namespace import {
namespace {

constexpr std::int64_t kProgressEvery = 500;

bool TableExists(engine::Connection& target, const std::string& name) {
  try {
    target.DescribeTable(name);
    return true;
  } catch (const engine::EngineError& error) {
    if (error.kind() == engine::EngineError::Kind::NoSuchTable) return false;
    throw;
  }
}

// What the table as created lacks of the table in the file.
std::vector<std::string> Losses(const AccessTable& table) {
  std::vector<std::string> lines;
  const std::string named = "Table \"" + table.name + "\"";
  if (table.keys_unreadable) {
    lines.push_back(named +
                    ": its keys could not be read (libmdb cannot read its index definitions); "
                    "they were not created.");
  }
  for (const AccessColumn& column : table.columns) {
    if (column.required && column.nulls > 0) {
      lines.push_back(named + ": column \"" + column.name + "\" is Required, but " +
                      std::to_string(column.nulls) +
                      (column.nulls == 1 ? " row holds" : " rows hold") +
                      " NULL in it; it was created without NOT NULL.");
    }
    if (column.rounded > 0) {
      lines.push_back(named + ": the calculated column \"" + column.name + "\" has " +
                      std::to_string(column.rounded) +
                      (column.rounded == 1 ? " result" : " results") +
                      " with more digits than a Decimal holds, rounded to " +
                      std::to_string(column.scale) + " places after the point.");
    }
  }
  return lines;
}

}  // namespace

CopyResult CopyTable(AccessFile& source, const AccessTable& described, engine::Connection& target,
                     const CopyOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  CopyResult result;
  auto quote = [&](std::string_view name) { return target.QuoteIdentifier(name); };
  bool in_transaction = false;
  std::int64_t row_number = 0;
  AccessTable table = described;
  try {
    // A column with no type in the target refuses the table before its rows are read.
    CreateStatements(table, quote);
    source.Survey(table);
    const std::vector<std::string> create = CreateStatements(table, quote);
    target.Execute("BEGIN");
    in_transaction = true;
    if (TableExists(target, table.name)) {
      if (!options.replace) {
        throw Exception("Table \"" + table.name +
                        "\" exists in the target already; it was left as it is (--replace drops "
                        "and re-creates it).");
      }
      target.Execute("DROP TABLE " + quote(table.name));
    }
    for (const std::string& sql : create) target.Execute(sql);
    std::unique_ptr<engine::Statement> insert = target.Prepare(InsertStatement(table, quote));
    source.ReadRows(table, [&](const AccessRow& row) {
      ++row_number;
      for (std::size_t i = 0; i < row.size(); ++i) insert->Bind(static_cast<int>(i), row[i]);
      while (insert->Step()) {
      }
      insert->Reset();
      if (options.progress && row_number % kProgressEvery == 0) options.progress(row_number);
      return true;
    });
    insert.reset();
    target.Execute("COMMIT");
    in_transaction = false;
    result.rows = row_number;
    result.warnings = Losses(table);
  } catch (const engine::EngineError& error) {
    result.error = "Table \"" + table.name + "\"" +
                   (row_number > 0 ? ", row " + std::to_string(row_number) : std::string()) + ": " +
                   error.Message();
  } catch (const Exception& error) {  // the file's damage, a refused table
    result.error = error.Message();
  }
  if (in_transaction) {
    try {
      target.Execute("ROLLBACK");
    } catch (const engine::EngineError&) {
      // The connection is gone or the transaction was undone already: nothing stays either way.
    }
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace import
