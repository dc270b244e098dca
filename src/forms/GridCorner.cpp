/*
 * Draws the grid's corner as a header section holding the row count, and builds its multi-line
 * tooltip from the view's counts and the figures of the last fill. Nothing but the last fill is
 * stored: the text and the tooltip are recomputed from the view on each paint and each tooltip
 * request. Also formats counts with thousands separators and durations in seconds.
 */
#include "forms/GridCorner.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QToolTip>

#include "forms/GridView.h"

namespace forms {
namespace {

QString Rows(long long count) {
  // Only exactly 1 is singular: "1 row", "0 rows".
  return GroupedCount(count) + (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

}  // namespace

QString GroupedCount(long long value) {
  QString digits = QString::number(value < 0 ? -value : value);
  // Commas are inserted from the right so that earlier positions stay valid. For 1234567, the
  // insert at 4 gives 1234,567, then the insert at 1 gives 1,234,567. A negative value gets its
  // sign after grouping.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
  return value < 0 ? u'-' + digits : digits;
}

QString ShortSeconds(double seconds) {
  // For example, 0.05 gives "0.05 s" and 1.74 gives "1.7 s".
  return QString::number(seconds, 'f', seconds < 0.095 ? 2 : 1) + QStringLiteral(" s");
}

GridCorner::GridCorner(GridView& view) : QWidget(&view), view_(view) {}

void GridCorner::SetLastFill(std::optional<LastFillFigures> figures) {
  last_fill_ = std::move(figures);
}

QString GridCorner::Text() const {
  if (!view_.ShowsDataSet()) return {};
  // A row that is not saved is left out of the count: 12 rows with one unsaved show "11".
  return GroupedCount(view_.RowCount() - view_.UnsavedRowCount());
}

QString GridCorner::ToolTipText() const {
  if (!view_.ShowsDataSet()) return {};
  QStringList lines;
  if (const int unsaved = view_.UnsavedRowCount(); unsaved > 0) {
    lines << Rows(view_.RowCount() - unsaved) + QStringLiteral(", ") + GroupedCount(unsaved) +
                 QStringLiteral(" not saved");
  }
  // When a filter hides rows, the line gives both the shown count and the table's count; otherwise
  // it gives only the selection.
  if (view_.Has(dgMultiSelect) && view_.RowCount() != view_.TableRowCount()) {
    // Rows hidden by the filter line: what is shown, of what there is.
    lines << GroupedCount(view_.RowCount()) + QStringLiteral(" of ") + Rows(view_.TableRowCount()) +
                 QStringLiteral(", ") + GroupedCount(view_.SelectedCount()) +
                 QStringLiteral(" selected");
  } else if (view_.Has(dgMultiSelect)) {
    lines << GroupedCount(view_.SelectedCount()) + QStringLiteral(" selected of ") +
                 Rows(view_.RowCount());
  }
  if (last_fill_) {
    lines << Rows(last_fill_->rows) + QStringLiteral(" in ") + ShortSeconds(last_fill_->seconds) +
                 u' ' + last_fill_->how;
  }
  // With nothing else to say, the tooltip is just the row count.
  if (lines.isEmpty()) lines << Rows(view_.RowCount());
  return lines.join(u'\n');
}

void GridCorner::paintEvent(QPaintEvent* /*event*/) {
  // Drawn as a header section, as the table view's own corner is, with the count in it.
  QPainter painter(this);
  QStyleOptionHeader option;
  option.initFrom(this);
  option.rect = rect();
  // OnlyOneSection makes the style draw it as a standalone section, with no neighbours.
  option.position = QStyleOptionHeader::OnlyOneSection;
  option.orientation = Qt::Horizontal;
  option.text = Text();
  option.textAlignment = Qt::AlignCenter;
  option.state |= QStyle::State_Raised;
  style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

bool GridCorner::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString text = ToolTipText();
    // With no text, any open tooltip is hidden. True is returned in both branches so that the base
    // class shows nothing of its own.
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace forms
