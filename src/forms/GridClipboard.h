#pragma once

#include <QString>
#include <cstddef>
#include <vector>

class TDataSet;
class QMimeData;

namespace forms {

// Rows of a grid as they go to the clipboard, in two forms that spreadsheets, editors and mail
// programs all read.
struct ClipboardRows {
  // Tab-separated: a header line of the field names, then a line per row, lines ended by "\n".
  // A field holding a tab, a line break or a double quote is written in double quotes with its
  // quotes doubled; null is an empty field.
  QString text;
  // The same as an HTML table with a header row; null is an empty cell.
  QString html;
};

// The rows at `positions` of the open `dataset`, fields `fields` in that order, each value whole
// as a cell shows it (see WholeCellText).
ClipboardRows WriteClipboardRows(const TDataSet& dataset, const std::vector<int>& fields,
                                 const std::vector<std::size_t>& positions);

// `rows` as clipboard data (text/plain and text/html); the caller owns it until it hands it over.
QMimeData* ClipboardData(const ClipboardRows& rows);

}  // namespace forms
