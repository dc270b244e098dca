#pragma once

#include <QHeaderView>
#include <QString>
#include <functional>
#include <vector>

class QLineEdit;

namespace forms {

// A grid's column titles with, when shown, a line of filter fields under them: one field per
// column, as wide as the column and following it as it is resized or scrolled. Enter or Down in
// a field gives the keyboard back to the grid, at its current row, so that what the user types
// next (Ctrl+A, Shift+Down) picks rows instead of editing the filter.
//
// A field may be marked: a text that does not read as a filter (a red frame), or one that is not
// applied (a dashed frame), with a tooltip that says why.
class FilterHeader : public QHeaderView {
 public:
  enum class Mark { kNone, kUnreadable, kNotApplied };

  explicit FilterHeader(QWidget* parent);

  void SetFilterLineShown(bool shown);
  bool FilterLineShown() const { return shown_; }
  // The height the filter line adds under the titles (0 when hidden).
  int FilterLineHeight() const { return FieldHeight(); }
  // One field per column, each holding `texts[column]` (empty past the end of `texts`).
  void SetColumns(int count, const std::vector<QString>& texts);
  // Puts `text` in the field of `column` without reporting it as typed.
  void SetText(int column, const QString& text);
  QLineEdit* Field(int column) const;
  // Called when the user changed the text of a field.
  void SetOnEdited(std::function<void(int column, const QString& text)> on_edited) {
    on_edited_ = std::move(on_edited);
  }
  // Called on Enter in a field, before the keyboard goes back to the grid; false keeps it in
  // the field.
  void SetOnEnter(std::function<bool(int column)> on_enter) { on_enter_ = std::move(on_enter); }
  // Marks the field of `column`, with `note` as its tooltip (none for Mark::kNone).
  void SetMark(int column, Mark mark, const QString& note);
  Mark MarkOf(int column) const;
  // The width a field needs to show its placeholder whole, and as much typed text beside its
  // clear button.
  int FieldWidthForPlaceholder() const;

  QSize sizeHint() const override;

 protected:
  void updateGeometries() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int FieldHeight() const;
  void PlaceFields();

  bool shown_ = false;
  std::vector<QLineEdit*> fields_;
  std::function<void(int, const QString&)> on_edited_;
  std::function<bool(int)> on_enter_;
};

}  // namespace forms
