#pragma once

#include <QString>

#include "data/Variant.h"

namespace forms {

// What a grid cell paints in place of a null value (drawn apart from text: grey, italic).
inline const QString kNullCellText = QStringLiteral("NULL");
// A cell paints at most this many characters of its value, so that a value of megabytes costs a
// repaint no more than a short one.
inline constexpr int kShownCellCharacters = 1000;
// A cell's tooltip gives at most this many characters of its value.
inline constexpr int kToolTipCharacters = 2000;
// Ends a text that was cut short.
inline const QString kCutMark = QStringLiteral("\u2026");

// The whole value as a user reads it (see VarToStr): "" for null.
QString WholeCellText(const Variant& value);

// The text a cell paints: its value's first line, at most kShownCellCharacters characters of it,
// ending in kCutMark when anything was left out. Reads no more of a long value than it shows.
QString ShownCellText(const Variant& value);

// The text of a cell's tooltip: the whole value up to kToolTipCharacters characters, then
// kCutMark. "" for null.
QString CellToolTipText(const Variant& value);

}  // namespace forms
