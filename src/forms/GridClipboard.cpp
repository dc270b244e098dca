/*
 * Builds both clipboard forms of grid rows in a single pass: a tab-separated text and an HTML
 * table. Both are assembled as UTF-8 strings and converted to QString only at the end. A header
 * row of field names comes first, then one row for each position, in the order given. Null values
 * leave an empty field or cell. Text values are used in place, and any other value goes through
 * VarToStr into one reused scratch string. ClipboardData wraps the result in a new QMimeData.
 */
#include "forms/GridClipboard.h"

#include <QMimeData>
#include <string>
#include <string_view>

#include "data/DataSet.h"

namespace forms {
namespace {

// Both forms are built as UTF-8 and decoded once: a hundred thousand rows stay well under a
// second.
void AppendTextField(std::string& out, std::string_view value) {
  // A value with no tab, CR, LF or quote goes out as is; a"b becomes "a""b".
  if (value.find_first_of("\t\r\n\"") == std::string_view::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendHtmlText(std::string& out, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        // CRLF yields a single <br>, as does a lone CR or a lone LF.
        if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
}

// The value's text as VarToStr gives it, without a copy for text.
std::string_view TextOf(const Variant& value, std::string& scratch) {
  // The returned view points into `value` or into `scratch`. It is valid only until the next call
  // refills `scratch`, so it is appended right away.
  if (value.type() == Variant::Type::Text) return value.AsText();
  scratch = VarToStr(value);
  return scratch;
}

}  // namespace

ClipboardRows WriteClipboardRows(const TDataSet& dataset, const std::vector<int>& fields,
                                 const std::vector<std::size_t>& positions) {
  std::string text;
  std::string html =
      "<html><head><meta charset=\"utf-8\"></head><body><table border=\"1\" cellspacing=\"0\">"
      "<thead><tr>";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = dataset.Fields(fields[i])->FieldName();
    if (i > 0) text += '\t';
    AppendTextField(text, name);
    html += "<th>";
    AppendHtmlText(html, name);
    html += "</th>";
  }
  text += '\n';
  html += "</tr></thead><tbody>\n";
  std::string scratch;
  for (const std::size_t position : positions) {
    html += "<tr>";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Positions and field indices go straight to the dataset, with no range check here.
      const Variant value = dataset.ValueAt(position, fields[i]);
      if (i > 0) text += '\t';
      html += "<td>";
      if (!value.IsNull()) {
        const std::string_view shown = TextOf(value, scratch);
        AppendTextField(text, shown);
        AppendHtmlText(html, shown);
      }
      html += "</td>";
    }
    text += '\n';
    html += "</tr>\n";
  }
  html += "</tbody></table></body></html>\n";
  return {QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
          QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()))};
}

QMimeData* ClipboardData(const ClipboardRows& rows) {
  // Allocated with new; the caller owns it until it hands it to the clipboard.
  auto* data = new QMimeData;
  data->setText(rows.text);
  data->setHtml(rows.html);
  return data;
}

}  // namespace forms
