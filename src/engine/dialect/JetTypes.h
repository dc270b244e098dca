#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/Value.h"

// The column types of the program's SQL dialect (that of the Jet engine), the words every engine
// uses to explain a value that does not fit one, and the names of the checks that enforce them.
namespace engine {

// What a Jet column type holds. Counter is a 32-bit integer the engine numbers itself. Currency
// and decimal are exact numbers, never floats; datetime is a date with its time to the second;
// bit is yes (1) or no (0); guid a GUID; longbinary any bytes.
enum class JetHolds {
  Int32,
  Int16,
  Byte,
  Text,
  Memo,
  Double,
  Single,
  Counter,
  Currency,
  Decimal,
  DateTime,
  Bit,
  Guid,
  LongBinary
};

// A column type with its size.
struct JetColumnType {
  JetHolds holds = JetHolds::Int32;
  int size = 0;   // text: its characters; decimal: its digits in all (the precision)
  int scale = 0;  // decimal: its digits after the decimal point

  friend bool operator==(const JetColumnType&, const JetColumnType&) = default;
};

// text without a size holds this many characters, and text(n) at most this many.
constexpr int kJetDefaultTextSize = 255;
constexpr int kJetMaxTextSize = 255;
// decimal without a size is decimal(18,0); decimal(p,s) holds at most 28 digits.
constexpr int kJetDefaultDecimalPrecision = 18;
constexpr int kJetMaxDecimalPrecision = 28;
// currency holds 15 digits before the decimal point and 4 after it.
constexpr JetColumnType kJetCurrency{JetHolds::Currency, 19, 4};

// What the type named `name` (any letter case, without a size) holds; nothing for a name that is
// not a Jet column type.
std::optional<JetHolds> FindJetType(std::string_view name);

// The type as written with its size, "text(40)", "decimal(10,2)", "BYTE", with the default size
// when it has none; nothing for anything else, a size on a type that takes none among them.
std::optional<JetColumnType> ParseJetType(std::string_view written);

// The words after "it holds" for a type.
std::string JetHoldsDescription(const JetColumnType& type);

// A value as a message shows it: numbers as written, text quoted (cut when long, a NUL shown as
// \0, with its length in characters when cut or holding a NUL), binary data by its size.
std::string ShownValue(const Value& value);

// The sentence that explains that a value does not fit `column` of `table`, whose type the
// dialect writes `written_type` (with its size): "The value 3.5 for column ...: it holds ...".
// The value (as ShownValue shows it) is left out when `shown_value` is empty.
std::string MisfitMessage(std::string_view table, std::string_view column,
                          std::string_view written_type, const JetColumnType& type,
                          std::string_view shown_value = {});

// MisfitMessage for null in `column`, a column of the primary key of `table`, whose type is
// `declared_type` as the engine declares it ("integer"; the description of what it holds is left
// out when the dialect has no such type): "The value null for column ... does not fit its type
// integer primary key: it holds whole numbers from ... to ..., never null."
std::string NullKeyMessage(std::string_view table, std::string_view column,
                           std::string_view declared_type);

// The check an engine adds to a column to enforce its type is named after the table, the
// column and the type as written: "NewTable"."price" decimal(10,2). A failure names the check,
// and the name is all that is needed to explain it.
std::string JetCheckName(std::string_view table, std::string_view column,
                         std::string_view written_type);

struct JetCheck {
  std::string table;
  std::string column;
  std::string written_type;
  JetColumnType type;
};

// The check `name` stands for, when JetCheckName made it; nothing for any other name.
std::optional<JetCheck> ParseJetCheckName(std::string_view name);

// MisfitMessage for a value that failed `check`.
std::string ExplainJetCheck(const JetCheck& check, std::string_view shown_value = {});

}  // namespace engine
