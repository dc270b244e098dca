#include "forms/CellText.h"

#include <algorithm>
#include <string_view>

namespace forms {
namespace {

// At most `characters` characters of `text` and no further than its first line break when
// `one_line`; `cut` tells whether anything was left out. Only the bytes that can be shown are
// decoded: a UTF-8 character is at most four bytes.
QString Prefix(std::string_view text, int characters, bool one_line, bool& cut) {
  std::size_t end = std::min(text.size(), static_cast<std::size_t>(characters) * 4);
  if (one_line) end = std::min(end, text.substr(0, end).find_first_of("\r\n"));
  // Never end inside a character: continuation bytes are 10xxxxxx.
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(end));
  cut = end < text.size();
  if (shown.size() > characters) {
    qsizetype keep = characters;
    if (shown.at(keep - 1).isHighSurrogate()) --keep;  // keep a pair whole
    shown.truncate(keep);
    cut = true;
  }
  if (cut) shown += kCutMark;
  return shown;
}

}  // namespace

QString WholeCellText(const Variant& value) {
  if (value.type() == Variant::Type::Text) return QString::fromStdString(value.AsText());
  return QString::fromStdString(VarToStr(value));
}

QString ShownCellText(const Variant& value) {
  if (value.type() != Variant::Type::Text) return WholeCellText(value);
  bool cut = false;
  return Prefix(value.AsText(), kShownCellCharacters, true, cut);
}

QString CellToolTipText(const Variant& value) {
  if (value.type() != Variant::Type::Text) return WholeCellText(value);
  bool cut = false;
  return Prefix(value.AsText(), kToolTipCharacters, false, cut);
}

}  // namespace forms
