/*
 * Copies one Access table into the target connection within a single transaction, optionally
 * reshaped into OldTable by AsOldTable. CopyTable checks the create statements, surveys the file's
 * rows for column facts such as null counts, and creates the table, dropping an existing one only
 * with replace. It then streams the rows through one prepared insert and commits. Any engine or
 * import error rolls back and becomes the result's error. Losses turns what the created table
 * lacks against the file into warnings.
 */
#include "import/TableCopy.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "engine/AsciiCase.h"
#include "import/TableDefinition.h"

namespace import {
namespace {

constexpr std::int64_t kProgressEvery = 500;

// What the table as created lacks of the table in the file.
std::vector<std::string> Losses(const AccessTable& table) {
  // Uses counts already recorded on the columns: each Required column holding NULLs and each
  // calculated column with rounded results adds a line.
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

// `value` as a double, for a column that takes numbers as doubles: Currency and Decimal come as
// exact decimal text.
engine::Value AsDouble(const engine::Value& value) {
  // Integers convert directly. Text is parsed whole by from_chars, which ignores the locale:
  // "1234.5600" gives 1234.56. Text with anything left over, or out of range, passes through
  // unchanged.
  switch (value.type()) {
    case engine::Value::Type::Integer:
      return engine::Value(static_cast<double>(value.AsInteger()));
    case engine::Value::Type::Text: {
      const std::string& text = value.AsText();
      double number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && end == text.data() + text.size()) return engine::Value(number);
      return value;  // the target refuses it, naming the value
    }
    default:
      return value;
  }
}

// The types OldTableID may come from.
bool IsWholeNumber(AccessType type) {
  return type == AccessType::Byte || type == AccessType::Integer || type == AccessType::LongInteger;
}

// The types Price may come from; Currency and Decimal arrive as text, which AsDouble turns into
// doubles.
bool IsNumber(AccessType type) {
  return IsWholeNumber(type) || type == AccessType::Single || type == AccessType::Double ||
         type == AccessType::Currency || type == AccessType::Decimal;
}

}  // namespace

Reshaped AsOldTable(const AccessTable& source, const std::string& key, const std::string& name,
                    const std::string& price) {
  Reshaped reshaped;
  reshaped.table.name = "OldTable";
  reshaped.table.recorded_rows = source.recorded_rows;
  // Finds the named column ignoring ASCII case and checks its type when serves is given. It copies
  // the column under its new name and records its index in source: from[i] is the source column
  // behind OldTable column i.
  auto take = [&](const std::string& wanted, const char* as, bool (*serves)(AccessType),
                  const char* needs) {
    const auto found =
        std::find_if(source.columns.begin(), source.columns.end(), [&](const AccessColumn& column) {
          return engine::EqualIgnoringAsciiCase(column.name, wanted);
        });
    if (found == source.columns.end()) {
      throw Exception("Table \"" + source.name + "\" has no column \"" + wanted + "\" to copy as " +
                      as + " of OldTable.");
    }
    if (serves != nullptr && !serves(found->type)) {
      throw Exception("Table \"" + source.name + "\": column \"" + found->name + "\" is " +
                      found->type_name + ", so it cannot be " + as + " of OldTable, which " +
                      needs + ".");
    }
    AccessColumn column = *found;
    column.name = as;
    reshaped.table.columns.push_back(std::move(column));
    reshaped.from.push_back(static_cast<std::size_t>(found - source.columns.begin()));
  };
  // Call order fixes the layout, key at 0, name at 1, price at 2, which the lines below rely on.
  take(key, "OldTableID", IsWholeNumber, "is its whole-number key");
  take(name, "OldTable_Name", nullptr, "");
  take(price, "Price", IsNumber, "holds numbers");
  AccessColumn& id = reshaped.table.columns[0];
  id.required = true;
  // A primary key over column 0.
  reshaped.table.indexes.push_back({"PrimaryKey", true, true, {0}});
  AccessColumn& price_column = reshaped.table.columns[2];
  price_column.type = AccessType::Double;
  price_column.type_name = "Double";
  // Price becomes a plain Double column, so CopyTable passes its values through AsDouble.
  price_column.calculated = false;
  return reshaped;
}

CopyResult CopyTable(AccessFile& source, const AccessTable& described, engine::Connection& target,
                     const CopyOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  CopyResult result;
  auto quote = [&](std::string_view name) { return target.QuoteIdentifier(name); };
  bool in_transaction = false;
  std::int64_t row_number = 0;
  // table is what gets created and read is the file's table the rows come from; they differ only
  // for a reshape.
  AccessTable table = options.as != nullptr ? options.as->table : described;
  AccessTable read = described;  // the Access table as the file holds it
  try {
    // A column with no type in the target refuses the table before its rows are read.
    CreateStatements(table, quote);
    // Fills read's column facts before anything is written to the target.
    source.Survey(read);
    if (options.as == nullptr) {
      table = read;
    } else {
      // For a reshape, only the null counts come from the survey, mapped through from, so Losses
      // sees each source column's NULLs.
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        table.columns[i].nulls = read.columns[options.as->from[i]].nulls;
      }
    }
    // Built again after the survey, which may change what the statements hold.
    const std::vector<std::string> create = CreateStatements(table, quote);
    target.Execute("BEGIN");
    in_transaction = true;
    // Only a table where the new one is made counts, as only that one is dropped.
    const engine::Connection::TablePlace place = target.PlaceOfTable(table.name);
    if (!place.hidden_in.empty()) {
      result.notes.push_back("Table \"" + table.name + "\" of schema \"" + place.hidden_in +
                             "\", later in the search path, is left as it is; the new table "
                             "hides it from statements that name no schema.");
    }
    if (place.here) {
      if (!options.replace) {
        throw Exception("Table \"" + table.name +
                        "\" exists in the target already; it was left as it is (--replace drops "
                        "and re-creates it).");
      }
      // The drop happens inside the transaction, so a failed copy brings the old table back with
      // the rollback.
      target.Execute("DROP TABLE " + quote(table.name));
    }
    for (const std::string& sql : create) target.Execute(sql);
    std::unique_ptr<engine::Statement> insert = target.Prepare(InsertStatement(table, quote));
    source.ReadRows(read, [&](const AccessRow& row) {
      ++row_number;
      if (options.as == nullptr) {
        // Without a reshape, the row's values bind in column order.
        for (std::size_t i = 0; i < row.size(); ++i) insert->Bind(static_cast<int>(i), row[i]);
      } else {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
          const engine::Value& value = row[options.as->from[i]];
          // Only the Double price column is converted; the key and name pass unchanged.
          insert->Bind(static_cast<int>(i),
                       table.columns[i].type == AccessType::Double ? AsDouble(value) : value);
        }
      }
      // Steps until the insert reports nothing more, then resets it for the next row's bindings.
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
    // Warnings are gathered only after a successful commit.
    result.warnings = Losses(table);
  } catch (const engine::EngineError& error) {
    // row_number names the failing row, counting from 1; 0 means the failure came before any row.
    result.error = "Table \"" + table.name + "\"" +
                   (row_number > 0 ? ", row " + std::to_string(row_number) : std::string()) + ": " +
                   error.Message();
  } catch (const Exception& error) {  // the file's damage, a refused table
    result.error = error.Message();
  }
  // Reached after any failure between BEGIN and COMMIT; rolling back undoes the drop, the create
  // and the rows inserted.
  if (in_transaction) {
    try {
      target.Execute("ROLLBACK");
    } catch (const engine::EngineError&) {
      // The connection is gone or the transaction was undone already: nothing stays either way.
    }
  }
  // Covers the failures too, so a table that was not copied still reports its time.
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace import
