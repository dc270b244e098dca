#include "data/Names.h"

#include <cstdint>

#include "engine/AsciiCase.h"

namespace data {
namespace {

// Decodes one UTF-8 code point at `i`, advancing it; malformed bytes stand for themselves.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i++]);
  if (byte < 0x80) return byte;
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra > text.size()) return 0xDC00 + byte;
  char32_t code = byte & (0x3F >> extra);
  for (int k = 0; k < extra; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return code;
}

char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1 capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic А-Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;               // Ѐ-Џ, Ё among them
  return c;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  // ASCII against ASCII, the common case, byte by byte: each byte is a character of its own.
  while (i < a.size() && j < b.size() && static_cast<unsigned char>(a[i]) < 0x80 &&
         static_cast<unsigned char>(b[j]) < 0x80) {
    if (engine::LowerAscii(a[i]) != engine::LowerAscii(b[j])) return false;
    ++i;
    ++j;
  }
  while (i < a.size() && j < b.size()) {
    if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return engine::EqualIgnoringAsciiCase(a, b);
}

}  // namespace data
