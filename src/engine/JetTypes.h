#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/Value.h"

// The column types of the program's SQL dialect (that of the Jet engine) and the words every
// engine uses to explain a value that does not fit one.
namespace engine {

// What a Jet column type holds. Counter is a 32-bit integer the engine numbers itself.
enum class JetHolds { Int32, Int16, Byte, Text, Memo, Double, Single, Counter };

// text without a size holds this many characters, and text(n) at most this many.
constexpr int kJetDefaultTextSize = 255;
constexpr int kJetMaxTextSize = 255;

// What the type named `name` (any letter case, without a size) holds; nothing for a name that is
// not a Jet column type.
std::optional<JetHolds> FindJetType(std::string_view name);

// The words after "it holds" for a type; `size` counts only for text.
std::string JetHoldsDescription(JetHolds holds, int size);

// A value as a message shows it: numbers as written, text quoted (cut when long, a NUL shown as
// \0, with its length in characters when cut or holding a NUL), binary data by its size.
std::string ShownValue(const Value& value);

// The sentence that explains that a value does not fit `column` of `table`, whose type the
// dialect writes `type` (with its size): "The value 3.5 for column ...: it holds ...". The value
// (as ShownValue shows it) is left out when `shown_value` is empty.
std::string MisfitMessage(std::string_view table, std::string_view column, std::string_view type,
                          JetHolds holds, int size, std::string_view shown_value = {});

}  // namespace engine
