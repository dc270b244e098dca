/*
 * Default behaviour shared by every engine's Connection and Statement: a reading transaction as
 * the engine's plain BEGIN, running a statement by stepping it to its end, placing a table by
 * whether DescribeTable finds it, and handing the current row's columns on by the type the engine
 * reports for each.
 */
#include "engine/Engine.h"

namespace engine {

void Connection::BeginReading() { Execute("BEGIN"); }

void Connection::Execute(std::string_view sql) {
  // Each row is stepped past and dropped, so a query given to Execute runs but returns nothing;
  // the statement is destroyed when Execute returns.
  std::unique_ptr<Statement> statement = Prepare(sql);
  while (statement->Step()) {
  }
}

Connection::TablePlace Connection::PlaceOfTable(std::string_view table) {
  try {
    DescribeTable(table);
    // DescribeTable found the table, so it counts as here and hides nothing.
    return {true, {}};
  } catch (const EngineError& error) {
    // Only a missing table gives the default answer, not here with an empty hidden_in; every other
    // error reaches the caller.
    if (error.kind() != EngineError::Kind::NoSuchTable) throw;
    return {};
  }
}

Value Statement::ColumnValue(int index) const {
  switch (ColumnType(index)) {
    case Value::Type::Null:
      return Value();
    case Value::Type::Integer:
      return Value(ColumnInteger(index));
    case Value::Type::Float:
      return Value(ColumnFloat(index));
    case Value::Type::Text:
      return Value(ColumnText(index));
    case Value::Type::Blob: {
      const std::span<const std::byte> blob = ColumnBlob(index);
      return Value(Bytes(blob.begin(), blob.end()));
    }
  }
  // Reached only when ColumnType returns a value outside the five kinds above.
  return Value();
}

// Unlike ColumnValue, which copies a blob into a new Bytes, this passes the accessors' results
// straight to the sink.
void Statement::ReadRow(RowSink& sink) const {
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i) {
    switch (ColumnType(i)) {
      case Value::Type::Null:
        sink.Null();
        break;
      case Value::Type::Integer:
        sink.Integer(ColumnInteger(i));
        break;
      case Value::Type::Float:
        sink.Float(ColumnFloat(i));
        break;
      case Value::Type::Text:
        sink.Text(ColumnText(i));
        break;
      case Value::Type::Blob:
        sink.Blob(ColumnBlob(i));
        break;
    }
  }
}

}  // namespace engine
