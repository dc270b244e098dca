/*
 * Turns layout text into a tree of objects and loads that tree into a form. A Lexer splits the
 * Windows-1251 text into tokens, decoding string literals to UTF-8 through Windows1251ToUnicode
 * and AppendUtf8. A Parser keeps one token of lookahead and builds LayoutObject and LayoutProperty
 * values recursively. A Loader walks the tree, creates each nested component through the
 * ClassRegistry with the form as owner, and applies each property through its class's setter.
 * Setters may queue actions through Defer; these run only after every component exists, so
 * references to later components resolve, and every failure goes through LayoutFail with a line
 * number.
 */
#include "forms/LayoutReader.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "forms/Controls.h"
#include "forms/Forms.h"

namespace forms {

namespace {

// 0x80-0xFF; the one undefined byte (0x98) is 0.
constexpr char16_t kWindows1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

// ---- lexer

struct Token {
  // End is the default kind, so a Token left unfilled at the end of the text is the End token.
  enum class Kind { Identifier, Integer, String, Symbol, End };
  Kind kind = Kind::End;
  std::string text;  // Identifier: the name; String: decoded UTF-8; Symbol: the character
  // Set only for Integer tokens, with the sign already applied, so "-4" arrives as -4.
  long long integer = 0;
  // The line where the token starts, after skipped space and comments; error messages use it.
  int line = 0;
};

// The unsigned char cast keeps bytes above 0x7F from reaching the <cctype> functions as negative
// values, which would be undefined behaviour.
bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// ASCII digits only, whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Printable ASCII other than space is shown quoted; anything else, space and tab included, is
// shown as hex, so a tab reads "byte 0x09".
std::string Describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return std::string("byte ") + buffer;
}

// Reads tokens on demand from a view that must outlive it; line_ counts only newlines seen between
// tokens, since a string may not span lines.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Skips space first, so the token's line is the line of its first character; at the end of the
  // text it returns the default End token, and further calls keep returning End.
  Token Next() {
    SkipSpaceAndComments();
    Token token;
    token.line = line_;
    if (pos_ >= text_.size()) return token;
    const char c = text_[pos_];
    if (IsIdentifierStart(c)) {
      token.kind = Token::Kind::Identifier;
      token.text = ReadIdentifier();
    } else if (IsDigit(c) || c == '-' || c == '$') {
      token.kind = Token::Kind::Integer;
      token.integer = ReadInteger();
    } else if (c == '\'' || c == '#') {
      token.kind = Token::Kind::String;
      token.text = ReadString();
    } else if (c == '=' || c == ':' || c == '[' || c == ']' || c == ',' || c == '+') {
      token.kind = Token::Kind::Symbol;
      token.text = std::string(1, c);
      ++pos_;
    } else {
      LayoutFail(line_, "unexpected " + Describe(c));
    }
    return token;
  }

 private:
  // A // comment stops before its newline, so the newline branch still counts that line.
  void SkipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // A name, dotted parts included (Font.Height).
  std::string ReadIdentifier() {
    const std::size_t start = pos_;
    while (true) {
      while (pos_ < text_.size() && IsIdentifierPart(text_[pos_])) ++pos_;
      // A dot joins only when a letter or underscore follows, so "Font.Height" is one token, while
      // in "A.1" the name stops at "A" and the dot then fails as unexpected.
      if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsIdentifierStart(text_[pos_ + 1])) {
        ++pos_;
        continue;
      }
      break;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Decimal with an optional minus, or $hex.
  long long ReadInteger() {
    bool negative = false;
    // The minus comes before the dollar sign, so "-$10" reads as -16, while "$-10" fails because
    // no hex digit follows the dollar.
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int base = 10;
    if (pos_ < text_.size() && text_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    long long value = 0;
    int digits = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      int digit;
      if (IsDigit(c)) {
        digit = c - '0';
      } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
        // Reached only for a-f or A-F, since digits are taken first; "$1F" gives 1*16+15 = 31.
        digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      } else {
        break;
      }
      if (value > (0x7FFFFFFFFFFFLL)) LayoutFail(line_, "number too large");
      value = value * base + digit;
      ++digits;
      ++pos_;
    }
    if (digits == 0) LayoutFail(line_, "a number was expected");
    // A number must not run into a name: "12px" fails here, and so does "1F" in decimal, where F
    // stopped the digit loop.
    if (pos_ < text_.size() && IsIdentifierPart(text_[pos_])) {
      LayoutFail(line_, "unexpected " + Describe(text_[pos_]) + " in a number");
    }
    return negative ? -value : value;
  }

  // Quoted parts and #nnn codes, written without space between them.
  std::string ReadString() {
    std::string out;
    // Parts join only while a quote or # follows at once, so 'a'#13'b' is one string, while a
    // space between parts ends the token.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '#') {
        ++pos_;
        // The code goes through ReadInteger, so #65 and #$41 are both read; a negative code is
        // rejected below.
        const long long code = ReadInteger();
        // AppendUtf8 does no range check, so values above 0x10FFFF and the UTF-16 surrogate range
        // are refused here.
        if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          LayoutFail(line_, "#" + std::to_string(code) + " is not a character");
        }
        AppendUtf8(out, static_cast<char32_t>(code));
        continue;
      }
      ++pos_;
      while (true) {
        // A string must close on its own line; longer text is joined with the parser's '+'.
        if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
          LayoutFail(line_, "unterminated string");
        }
        const auto byte = static_cast<unsigned char>(text_[pos_++]);
        if (byte == '\'') {
          // Two quotes inside a string stand for one, so 'It''s' decodes to It's.
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            out += '\'';
            ++pos_;
            continue;
          }
          break;
        }
        // Every byte, ASCII included, passes through the Windows-1251 mapping, which fails only
        // for the one undefined byte.
        const int code = Windows1251ToUnicode(byte);
        if (code < 0) {
          LayoutFail(line_, Describe(static_cast<char>(byte)) + " is not a Windows-1251 character");
        }
        AppendUtf8(out, static_cast<char32_t>(code));
      }
    }
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// ---- parser

class Parser {
 public:
  // Primes current_ with the first token, so every method below sees one token of lookahead.
  explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

  // The whole text must be one object; anything but End after its "end" fails.
  LayoutObject ParseRoot() {
    if (!IsKeyword("object")) Fail("the layout must start with \"object\"");
    LayoutObject root = ParseObject();
    if (current_.kind != Token::Kind::End) Fail("text after the end of " + root.name);
    return root;
  }

 private:
  void Advance() { current_ = lexer_.Next(); }
  // Reports the line of the current token, the one that did not fit.
  [[noreturn]] void Fail(const std::string& message) const { LayoutFail(current_.line, message); }

  bool IsKeyword(const char* word) const {
    return current_.kind == Token::Kind::Identifier && current_.text == word;
  }
  bool IsSymbol(char symbol) const {
    return current_.kind == Token::Kind::Symbol && current_.text[0] == symbol;
  }
  std::string DescribeCurrent() const {
    switch (current_.kind) {
      case Token::Kind::Identifier:
        return current_.text;
      case Token::Kind::Integer:
        return std::to_string(current_.integer);
      case Token::Kind::String:
        return "a string";
      case Token::Kind::Symbol:
        return "'" + current_.text + "'";
      case Token::Kind::End:
        return "the end of the layout";
    }
    return "?";
  }
  void ExpectSymbol(char symbol) {
    if (!IsSymbol(symbol)) {
      Fail(std::string("'") + symbol + "' expected, found " + DescribeCurrent());
    }
    Advance();
  }
  // A plain (undotted) name.
  std::string ExpectName(const char* what) {
    // Dotted names and the two keywords are refused, so component, class, value and set-element
    // names are plain, and "end" is never taken for a name.
    if (current_.kind != Token::Kind::Identifier || current_.text.find('.') != std::string::npos ||
        current_.text == "object" || current_.text == "end") {
      Fail(std::string(what) + " expected, found " + DescribeCurrent());
    }
    std::string name = current_.text;
    Advance();
    return name;
  }

  // Called with current_ on "object"; nested objects recurse, each returning after its own "end"
  // is consumed.
  LayoutObject ParseObject() {
    LayoutObject object;
    // The keyword's line, reported if the text ends before the matching "end".
    object.line = current_.line;
    Advance();  // "object"
    object.name = ExpectName("a component name");
    ExpectSymbol(':');
    object.class_name = ExpectName("a class name");
    // Duplicates are checked per object only, so two nested objects may each set Caption.
    std::set<std::string> seen;
    while (true) {
      if (current_.kind == Token::Kind::End) {
        Fail("the layout ends inside " + object.name + " (line " + std::to_string(object.line) +
             "): \"end\" expected");
      }
      if (IsKeyword("end")) {
        Advance();
        return object;
      }
      if (IsKeyword("object")) {
        object.children.push_back(ParseObject());
        continue;
      }
      if (current_.kind != Token::Kind::Identifier) {
        Fail("a property, \"object\" or \"end\" expected, found " + DescribeCurrent());
      }
      LayoutProperty property;
      property.name = current_.text;
      property.line = current_.line;
      // Once a child has been parsed, any further property of this object fails.
      if (!object.children.empty()) {
        Fail(property.name + " is written after a nested object; properties come first");
      }
      if (!seen.insert(property.name).second) Fail(property.name + " is set twice");
      Advance();
      ExpectSymbol('=');
      property.value = ParseValue();
      object.properties.push_back(std::move(property));
    }
  }

  // Leaves current_ on the token after the value.
  LayoutValue ParseValue() {
    LayoutValue value;
    value.line = current_.line;
    switch (current_.kind) {
      case Token::Kind::Integer:
        value.kind = LayoutValue::Kind::Integer;
        value.integer = current_.integer;
        Advance();
        return value;
      case Token::Kind::String:
        value.kind = LayoutValue::Kind::String;
        value.text = current_.text;
        Advance();
        // Parts joined with '+' may sit on different lines; value.line stays the line of the first
        // part.
        while (IsSymbol('+')) {
          Advance();
          if (current_.kind != Token::Kind::String) {
            Fail("a string expected after '+', found " + DescribeCurrent());
          }
          value.text += current_.text;
          Advance();
        }
        return value;
      case Token::Kind::Identifier:
        value.kind = LayoutValue::Kind::Identifier;
        value.text = ExpectName("a value");
        return value;
      case Token::Kind::Symbol:
        // "[]" is an empty set; otherwise names are separated by commas, so "[a,]" fails when
        // ExpectName meets ']'.
        if (IsSymbol('[')) {
          value.kind = LayoutValue::Kind::Set;
          Advance();
          if (IsSymbol(']')) {
            Advance();
            return value;
          }
          while (true) {
            value.items.push_back(ExpectName("a set element"));
            if (IsSymbol(']')) break;
            ExpectSymbol(',');
          }
          Advance();
          return value;
        }
        break;
      case Token::Kind::End:
        break;
    }
    Fail("a value expected, found " + DescribeCurrent());
  }

  Lexer lexer_;
  Token current_;
};

// ---- loader

class Loader : public LoadContext {
 public:
  // Holds references only, so the form and the registry must outlive the Loader.
  Loader(TForm& form, const ClassRegistry& registry) : form_(form), registry_(registry) {}

  // Order matters: the form's own properties first, then nested components depth first, then
  // deferred actions once every component exists, and last the check that each published name was
  // filled.
  std::vector<TComponent*> Load(const LayoutObject& root) {
    if (root.class_name != form_.ClassName()) {
      LayoutFail(root.line, "the layout is of " + root.class_name + ", but the form is a " +
                                form_.ClassName());
    }
    const ComponentClass* form_class = registry_.Find(form_.ClassName());
    // A form class with no registration of its own falls back to the TForm entry, which must still
    // accept the form.
    if (form_class == nullptr) form_class = registry_.Find("TForm");
    if (form_class == nullptr || !form_class->Accepts(form_)) {
      LayoutFail(root.line, "no registered class fits the form " + form_.ClassName());
    }
    form_.SetName(root.name);
    class_names_[&form_] = root.class_name;
    Apply(form_, *form_class, root);
    for (const LayoutObject& child : root.children) Create(child, &form_);
    // Deferred actions run in the order they were queued, each reported with the line that queued
    // it.
    for (auto& [line, action] : deferred_) Run(line, action);
    for (const std::string& name : form_.PublishedNames()) {
      if (form_.FindComponent(name) == nullptr) {
        LayoutFail(root.line, form_.ClassName() + " declares " + name +
                                  ", but the layout has no component of that name");
      }
    }
    return created_;
  }

  void Defer(int line, std::function<void()> action) override {
    deferred_.emplace_back(line, std::move(action));
  }
  TComponent* FindComponent(const std::string& name) const override {
    // The form's own name is checked first, since the form is not one of its owned components.
    if (name == form_.Name()) return &form_;
    return form_.FindComponent(name);
  }
  std::string ClassNameOf(const TComponent* component) const override {
    auto it = class_names_.find(component);
    // Components not recorded by this loader are called "component" in messages.
    return it == class_names_.end() ? "component" : it->second;
  }
  const std::any* FindHandler(const std::string& name) const override {
    return form_.FindHandler(name);
  }
  std::string FormClassName() const override { return form_.ClassName(); }

 private:
  // Errors of a component's own setter (a value it refuses) are reported with the line.
  static void Run(int line, const std::function<void()>& action) {
    // ELayoutError already carries its line and passes unchanged; any other std::exception gets
    // the line of the property or deferred action.
    try {
      action();
    } catch (const ELayoutError&) {
      throw;
    } catch (const std::exception& error) {
      LayoutFail(line, error.what());
    }
  }

  void Apply(TComponent& target, const ComponentClass& component_class,
             const LayoutObject& object) {
    // Properties are set in text order; an unknown name fails before any later property is set.
    for (const LayoutProperty& property : object.properties) {
      const PropertySetter* setter = component_class.FindProperty(property.name);
      if (setter == nullptr) {
        LayoutFail(property.line, component_class.Name() + " has no property " + property.name);
      }
      // The lambda captures by reference and runs at once inside Run, before the loop moves on.
      Run(property.line, [&] { (*setter)(target, property.value, *this); });
    }
  }

  void Create(const LayoutObject& object, TComponent* enclosing) {
    // Checks come before creation: the class is known, creatable, and the name is unused in the
    // form, the form's own name included.
    const ComponentClass* component_class = registry_.Find(object.class_name);
    if (component_class == nullptr) {
      LayoutFail(object.line, "unknown class " + object.class_name);
    }
    if (!component_class->CanCreate()) {
      LayoutFail(object.line, object.class_name + " cannot be created inside a layout");
    }
    if (FindComponent(object.name) != nullptr) {
      LayoutFail(object.line, "a component named " + object.name + " exists already");
    }
    // Null when the enclosing component is not a TWinControl; only controls need it.
    auto* parent = dynamic_cast<TWinControl*>(enclosing);
    // The owner is the form at every depth; nesting decides only the parent.
    TComponent* component = component_class->Create(&form_);
    component->SetName(object.name);
    // Recorded before the checks below, so a component that then fails stays owned by the form.
    created_.push_back(component);
    class_names_[component] = object.class_name;
    // Non-control components may sit inside any object; only controls need a windowed parent.
    if (auto* control = dynamic_cast<TControl*>(component)) {
      if (parent == nullptr) {
        LayoutFail(object.line, object.name + " is a control, and " + enclosing->Name() + " (a " +
                                    ClassNameOf(enclosing) + ") cannot hold controls");
      }
      control->SetParent(parent);
    }
    // Only a declared member of another type fails; any other result is accepted.
    if (form_.AssignPublished(object.name, component) == TForm::PublishResult::kWrongType) {
      LayoutFail(object.line, form_.ClassName() + " declares " + object.name +
                                  " as another class than " + object.class_name);
    }
    Apply(*component, *component_class, object);
    // Children are created after their parent's properties are set, in the order of the text.
    for (const LayoutObject& child : object.children) Create(child, component);
  }

  TForm& form_;
  const ClassRegistry& registry_;
  std::vector<std::pair<int, std::function<void()>>> deferred_;
  std::vector<TComponent*> created_;
  // Layout class name per component, used only in messages through ClassNameOf.
  std::map<const TComponent*, std::string> class_names_;
};

}  // namespace

// Bytes below 0x80 map to themselves; the rest index the table at byte - 0x80, so 0xFF reads the
// last of its 128 entries.
int Windows1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  const char16_t code = kWindows1251High[byte - 0x80];
  return code == 0 ? -1 : code;
}

// Writes one code point as 1 to 4 bytes; U+0410 gives 0xC0|(0x410>>6) = 0xD0, then
// 0x80|(0x410&0x3F) = 0x90. It expects at most 0x10FFFF.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // For U+20AC the three bytes are 0xE2, 0x82, 0xAC.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The temporary parser's lexer views text, which lives for the whole call.
LayoutObject ParseLayout(std::string_view text) { return Parser(text).ParseRoot(); }

std::vector<TComponent*> LoadLayoutTree(TForm& form, const LayoutObject& root,
                                        const ClassRegistry& registry) {
  return Loader(form, registry).Load(root);
}

}  // namespace forms
