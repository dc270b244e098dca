/*
 * Extends a horizontal table header with one line edit per column, drawn in a strip reserved below
 * the titles as a bottom viewport margin. PlaceFields sets each field under its section whenever
 * sections resize or move, geometries change or the table scrolls. Typing, Enter and Down in a
 * field go out through on_edited_ and on_enter_ or hand focus back to the grid. SetMark frames a
 * field in red or amber with a note as its tooltip.
 */
#include "forms/FilterHeader.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <algorithm>

namespace forms {
namespace {

const QString kPlaceholder = QStringLiteral("Filter");

// A filter field that draws its mark over its own frame.
class FilterField : public QLineEdit {
 public:
  explicit FilterField(QWidget* parent) : QLineEdit(parent) {}

  FilterHeader::Mark mark() const { return mark_; }
  void SetMark(FilterHeader::Mark mark, const QString& note) {
    // An unchanged mark and note skip the repaint and tooltip reset.
    if (mark == mark_ && note == toolTip()) return;
    mark_ = mark;
    setToolTip(note);
    setAccessibleDescription(note);
    update();
  }

  int WidthFor(const QString& text) const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The line edit's own margins (2 pixels a side), its text margins, and the clear button,
    // about as wide as the field is high.
    const QMargins margins = textMargins();
    // The field's height stands in for the clear button's width, so a 20-pixel-high field reserves
    // 20 pixels for it before the style adds its frame.
    const QSize contents(fontMetrics().horizontalAdvance(text) + 4 + margins.left() +
                             margins.right() + sizeHint().height(),
                         sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this).width();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    if (mark_ == FilterHeader::Mark::kNone) return;
    QPainter painter(this);
    // kUnreadable is solid red; other marks are amber, dashed for kNotApplied.
    QPen pen(mark_ == FilterHeader::Mark::kUnreadable ? QColor(0xd0, 0x10, 0x10)
                                                      : QColor(0xb0, 0x70, 0x00));
    pen.setWidth(2);
    if (mark_ == FilterHeader::Mark::kNotApplied) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    // Inset one pixel so the two-pixel pen lies inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }

 private:
  FilterHeader::Mark mark_ = FilterHeader::Mark::kNone;
};

}  // namespace

FilterHeader::FilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  connect(this, &QHeaderView::sectionResized, this, [this] { PlaceFields(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { PlaceFields(); });
  connect(this, &QHeaderView::geometriesChanged, this, [this] { PlaceFields(); });
  if (auto* table = qobject_cast<QTableView*>(parent)) {
    // The titles scroll with the cells; the fields follow once the titles have moved.
    connect(
        table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceFields(); },
        Qt::QueuedConnection);
  }
}

// A fresh QLineEdit gives the height of a default field; 0 while hidden removes both the viewport
// margin and the extra height in sizeHint.
int FilterHeader::FieldHeight() const { return shown_ ? QLineEdit().sizeHint().height() : 0; }

void FilterHeader::SetFilterLineShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  // The titles keep their own height above; the fields take a margin below them.
  setViewportMargins(0, 0, 0, FieldHeight());
  for (QLineEdit* field : fields_) field->setVisible(shown_);
  updateGeometry();
  PlaceFields();
}

void FilterHeader::SetColumns(int count, const std::vector<QString>& texts) {
  // Fields are removed and added only at the back, so each kept field stays at its column.
  while (static_cast<int>(fields_.size()) > count) {
    delete fields_.back();
    fields_.pop_back();
  }
  while (static_cast<int>(fields_.size()) < count) {
    auto* field = new FilterField(this);
    // The index is fixed once per field, which stays correct because fields never shift position.
    const int column = static_cast<int>(fields_.size());
    field->setPlaceholderText(kPlaceholder);
    field->setClearButtonEnabled(true);
    // Reached by a click: Tab keeps moving between the grid's cells and Ctrl+Tab out of it.
    field->setFocusPolicy(Qt::ClickFocus);
    field->setVisible(shown_);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this, column](const QString& text) {
      if (on_edited_) on_edited_(column, text);
    });
    fields_.push_back(field);
  }
  for (int column = 0; column < count; ++column) {
    // A column with no text given gets an empty field.
    SetText(column, column < static_cast<int>(texts.size()) ? texts[column] : QString());
    const QString title =
        model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    fields_[column]->setAccessibleName(QStringLiteral("Filter of ") + title);
  }
  PlaceFields();
}

void FilterHeader::SetText(int column, const QString& text) {
  if (column < 0 || column >= static_cast<int>(fields_.size())) return;
  QLineEdit* field = fields_[column];
  if (field->text() == text) return;
  const QSignalBlocker quiet(field);
  field->setText(text);
}

bool FilterHeader::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && parentWidget() != nullptr &&
      std::find(fields_.begin(), fields_.end(), watched) != fields_.end()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is ignored so keypad Enter counts as plain Enter.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (plain && (enter || key->key() == Qt::Key_Down)) {
      const auto column =
          static_cast<int>(std::find(fields_.begin(), fields_.end(), watched) - fields_.begin());
      // on_enter_ returning false keeps focus in the field and still eats the key; with no
      // on_enter_ set, Enter acts like Down and focuses the grid.
      if (enter && on_enter_ && !on_enter_(column)) return true;
      parentWidget()->setFocus(Qt::OtherFocusReason);
      // The key is consumed either way, so the field never sees it.
      return true;
    }
  }
  return QHeaderView::eventFilter(watched, event);
}

void FilterHeader::SetMark(int column, Mark mark, const QString& note) {
  if (column < 0 || column >= static_cast<int>(fields_.size())) return;
  // A kNone mark always clears the note, whatever was passed.
  static_cast<FilterField*>(fields_[column])->SetMark(mark, mark == Mark::kNone ? QString() : note);
}

FilterHeader::Mark FilterHeader::MarkOf(int column) const {
  if (column < 0 || column >= static_cast<int>(fields_.size())) return Mark::kNone;
  return static_cast<const FilterField*>(fields_[column])->mark();
}

int FilterHeader::FieldWidthForPlaceholder() const {
  if (!fields_.empty())
    return static_cast<const FilterField*>(fields_.front())->WidthFor(kPlaceholder);
  // With no fields yet, a parentless probe carrying the header's font gives the same measure.
  FilterField probe(nullptr);
  probe.setFont(font());
  return probe.WidthFor(kPlaceholder);
}

QLineEdit* FilterHeader::Field(int column) const {
  return column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[column] : nullptr;
}

QSize FilterHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(size.height() + FieldHeight());
  return size;
}

void FilterHeader::updateGeometries() {
  // The margin is set again before the base class lays out the viewport, then the fields follow
  // the new sections.
  setViewportMargins(0, 0, 0, FieldHeight());
  QHeaderView::updateGeometries();
  PlaceFields();
}

void FilterHeader::PlaceFields() {
  if (!shown_) return;
  // Fields sit just below the titles' viewport, inside the margin strip.
  const int top = viewport()->geometry().bottom() + 1;
  const int height = FieldHeight();
  for (int column = 0; column < static_cast<int>(fields_.size()); ++column) {
    QLineEdit* field = fields_[column];
    // Fields past the header's section count or under hidden sections are hidden; the rest take
    // their section's on-screen x and width, so they scroll and resize with it.
    if (column >= count() || isSectionHidden(column)) {
      field->hide();
      continue;
    }
    field->setGeometry(viewport()->x() + sectionViewportPosition(column), top, sectionSize(column),
                       height);
    field->show();
  }
}

}  // namespace forms
