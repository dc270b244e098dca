/*
 * Tokenises and parses one CREATE TABLE statement of the program's dialect into a
 * JetTableDefinition. JetTokens::Next yields words, quoted names and one-character symbols, and
 * throws a Syntax EngineError on an unclosed quote. StartsWithJetCreateTable tests the first two
 * words and never lets such an error escape. ParseJetCreateTable skips those two words without
 * checking them, so it relies on that test having passed. It then reads each column as a name, a
 * known type with an optional size, and its constraint words, and finally checks that only one
 * statement was given and that the counter-key rule holds.
 */
#include "engine/JetSyntax.h"

#include <charconv>
#include <optional>

#include "engine/AsciiCase.h"

namespace engine {
namespace {

EngineError CreateTableError(const std::string& why) {
  // Every parsing error has kind Syntax and reads "The table cannot be created: ...".
  return EngineError(EngineError::Kind::Syntax, "The table cannot be created: " + why + ".");
}

bool Is(std::string_view word, std::string_view keyword) {
  return EqualIgnoringAsciiCase(word, keyword);
}

bool IsWordChar(char c) {
  // Bytes from 0x80 up count as word characters, so a UTF-8 name stays one word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string Shown(const JetToken& token) {
  // A Name token is shown without its quotes, as Next stored it.
  return token.kind == JetToken::Kind::End ? "the end of the statement" : "\"" + token.text + "\"";
}

}  // namespace

JetToken JetTokens::Next() {
  // The blanks skipped are space, tab, CR, LF, form feed and vertical tab.
  while (pos_ < text_.size() &&
         (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n' ||
          text_[pos_] == '\f' || text_[pos_] == '\v')) {
    ++pos_;
  }
  JetToken token;
  // Once only blanks remain, the token goes back as default-constructed, with empty text.
  if (pos_ >= text_.size()) return token;
  const char c = text_[pos_];
  if (IsWordChar(c)) {
    token.kind = JetToken::Kind::Word;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) token.text += text_[pos_++];
  } else if (c == '[' || c == '"' || c == '`') {
    // "[" closes with "]"; a double quote or a backquote closes with itself.
    const char close = c == '[' ? ']' : c;
    token.kind = JetToken::Kind::Name;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        throw CreateTableError(std::string("a name opened with ") + c + " is not closed");
      }
      if (text_[pos_] == close) {
        // A doubled closing quote stands for one inside the name: "a""b" reads as a"b. "]" is
        // never doubled, so in [a]]b] the name is a and the next "]" becomes a symbol.
        if (close != ']' && pos_ + 1 < text_.size() && text_[pos_ + 1] == close) {
          token.text += close;
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      token.text += text_[pos_++];
    }
  } else {
    // Every other character is a one-character symbol, so a two-character operator comes out as
    // two tokens.
    token.kind = JetToken::Kind::Symbol;
    token.text = std::string(1, c);
    ++pos_;
  }
  return token;
}

bool IsJetSymbol(const JetToken& token, char symbol) {
  // Taking text[0] holds because Next gives every symbol exactly one character.
  return token.kind == JetToken::Kind::Symbol && token.text[0] == symbol;
}

bool IsJetName(const JetToken& token) {
  return token.kind == JetToken::Kind::Word || token.kind == JetToken::Kind::Name;
}

bool StartsWithJetCreateTable(std::string_view sql) {
  JetTokens tokens(sql);
  try {
    const JetToken first = tokens.Next();
    // Keywords ignore ASCII case, so "create table" passes, while a quoted "CREATE" is a Name and
    // does not.
    if (first.kind != JetToken::Kind::Word || !Is(first.text, "CREATE")) {
      return false;
    }
    const JetToken second = tokens.Next();
    return second.kind == JetToken::Kind::Word && Is(second.text, "TABLE");
  } catch (const EngineError&) {
    // An unclosed quote within the first two tokens just means this is not a CREATE TABLE.
    return false;
  }
}

JetTableDefinition ParseJetCreateTable(std::string_view sql) {
  JetTokens tokens(sql);
  tokens.Next();  // CREATE
  tokens.Next();  // TABLE
  const JetToken table = tokens.Next();
  // A Word passes even when it is a keyword; "CREATE TABLE (" fails, showing "(".
  if (!IsJetName(table)) throw CreateTableError("expected the table name, found " + Shown(table));
  // Every later message names the table: table "t": why.
  const auto error = [&](const std::string& why) {
    return CreateTableError("table \"" + table.text + "\": " + why);
  };
  if (!IsJetSymbol(tokens.Next(), '(')) throw error("expected \"(\" after the table name");

  JetTableDefinition definition{table.text, {}};
  std::vector<JetColumnDefinition>& columns = definition.columns;
  JetToken token;
  do {
    JetColumnDefinition column;
    const JetToken name = tokens.Next();
    if (!IsJetName(name)) throw error("expected a column name, found " + Shown(name));
    // Only unquoted words are tested, so a column quoted as [PRIMARY] can still use that name.
    if (name.kind == JetToken::Kind::Word &&
        (Is(name.text, "CONSTRAINT") || Is(name.text, "PRIMARY") || Is(name.text, "UNIQUE"))) {
      throw error("table constraints are not supported; mark the column itself PRIMARY KEY");
    }
    column.name = name.text;
    for (const JetColumnDefinition& earlier : columns) {
      // Names clash ignoring ASCII case: "ID" after "id" fails.
      if (Is(earlier.name, column.name)) {
        throw error("the column \"" + column.name + "\" is named twice");
      }
    }
    const JetToken type = tokens.Next();
    // The type must be an unquoted word; "(" or a quoted type fails here.
    if (type.kind != JetToken::Kind::Word) {
      throw error("the column \"" + column.name + "\" has no type");
    }
    if (!FindJetType(type.text)) {
      throw error("the column \"" + column.name + "\" has the type \"" + type.text +
                  "\", which is not a known column type");
    }
    column.type = ParseJetType(type.text).value();  // the default size of the type
    column.written_type = type.text;
    token = tokens.Next();
    if (IsJetSymbol(token, '(')) {
      // The size must be one word that from_chars reads to its end: "10a" fails, and so does "-1",
      // whose minus is a symbol, not a word.
      const auto size = [&] {
        const JetToken size = tokens.Next();
        int value = 0;
        const char* end = size.text.data() + size.text.size();
        if (size.kind != JetToken::Kind::Word ||
            std::from_chars(size.text.data(), end, value).ptr != end || value < 0) {
          throw error("the size of column \"" + column.name + "\" is not a whole number");
        }
        return value;
      };
      const int first = size();
      std::optional<int> second;
      token = tokens.Next();
      if (IsJetSymbol(token, ',')) {
        second = size();
        token = tokens.Next();
      }
      if (!IsJetSymbol(token, ')')) {
        throw error("expected \")\" after the size of column \"" + column.name + "\"");
      }
      // The size is written again in plain form, keeping the type's spelling: "text( 050 )"
      // becomes "text(50)".
      const std::string written = type.text + "(" + std::to_string(first) +
                                  (second ? "," + std::to_string(*second) : "") + ")";
      // Text takes one size from 1 to kJetMaxTextSize; decimal takes a precision from 1 to
      // kJetMaxDecimalPrecision and an optional scale; text with two sizes, or any other type with
      // a size, fails.
      if (column.type.holds == JetHolds::Text && !second) {
        if (first < 1) {
          throw error("the size of column \"" + column.name + "\" is not a whole number");
        }
        if (first > kJetMaxTextSize) {
          throw error("the column \"" + column.name + "\" is " + written +
                      ", but text holds at most " + std::to_string(kJetMaxTextSize) +
                      " characters; use memo for longer text");
        }
        column.type.size = first;
      } else if (column.type.holds == JetHolds::Decimal) {
        if (first < 1 || first > kJetMaxDecimalPrecision) {
          throw error("the column \"" + column.name + "\" is " + written +
                      ", but decimal holds from 1 to " + std::to_string(kJetMaxDecimalPrecision) +
                      " digits");
        }
        // An absent scale compares less than any precision, so decimal(10) passes; decimal(5,6)
        // fails, and decimal(10,2) gives size 10, scale 2.
        if (second > first) {
          throw error("the column \"" + column.name + "\" is " + written +
                      ", which has more digits after the decimal point than in all");
        }
        column.type.size = first;
        column.type.scale = second.value_or(0);
      } else if (column.type.holds == JetHolds::Text) {
        throw error("the type " + type.text + " of column \"" + column.name +
                    "\" takes one size, its characters");
      } else {
        throw error("the type " + type.text + " of column \"" + column.name + "\" takes no size");
      }
      column.written_type = written;
      token = tokens.Next();
    }
    // Constraint words are read until something else comes; a following word is used up only after
    // NOT or PRIMARY, so NOT followed by anything but NULL falls through to the error, naming NOT.
    while (token.kind == JetToken::Kind::Word) {
      if (Is(token.text, "NOT") && [&] {
            const JetToken next = tokens.Next();
            return next.kind == JetToken::Kind::Word && Is(next.text, "NULL");
          }()) {
        column.not_null = true;
      } else if (Is(token.text, "NULL")) {
      } else if (Is(token.text, "PRIMARY") && [&] {
                   const JetToken next = tokens.Next();
                   return next.kind == JetToken::Kind::Word && Is(next.text, "KEY");
                 }()) {
        column.primary_key = true;
      } else if (Is(token.text, "UNIQUE")) {
        column.unique = true;
      } else {
        throw error("unexpected \"" + token.text + "\" in the definition of column \"" +
                    column.name + "\"");
      }
      token = tokens.Next();
    }
    columns.push_back(std::move(column));
    // The column is stored first so that the message can name it; "," starts another column and
    // ")" ends the list.
    if (!IsJetSymbol(token, ',') && !IsJetSymbol(token, ')')) {
      throw error("expected \",\" or \")\" after column \"" + columns.back().name + "\", found " +
                  Shown(token));
    }
  } while (IsJetSymbol(token, ','));
  token = tokens.Next();
  // Trailing semicolons are skipped; text after them is a second statement, while text with no
  // semicolon before it is a stray token: ") x" fails here.
  const bool ended = IsJetSymbol(token, ';');
  while (IsJetSymbol(token, ';')) token = tokens.Next();
  if (token.kind != JetToken::Kind::End) {
    if (ended) {
      throw EngineError(EngineError::Kind::Syntax,
                        "The text holds more than one statement; only one can run at a time.");
    }
    throw error("unexpected " + Shown(token) + " after the column list");
  }

  int counters = 0;
  int keys = 0;
  for (const JetColumnDefinition& column : columns) {
    if (column.type.holds == JetHolds::Counter) ++counters;
    if (column.primary_key && column.type.holds != JetHolds::Counter) ++keys;
  }
  // Two counters fail, and so does one counter together with a primary-key column of another type;
  // a counter not marked PRIMARY KEY is still allowed.
  if (counters > 1 || (counters == 1 && keys > 0)) {
    // A counter is the table's one key: the engine numbers rows through it alone.
    throw error("a counter column is the table's key, so the table can have no other key column");
  }
  return definition;
}

}  // namespace engine
