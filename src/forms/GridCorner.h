#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace forms {

class GridView;

// How many rows the last fill of a grid brought, how long it took, and how it was done, as the
// program words it ("by the key list").
struct LastFillFigures {
  int rows = 0;
  double seconds = 0;
  QString how;
};

// The grid's top-left corner cell, above the row indicators: shows how many rows the grid holds,
// and its tooltip the long forms: "1,204 selected of 171,075 rows" where rows can be selected,
// and after a fill "171,075 rows in 1.7 s by the key list"; a row whose save failed is not counted
// in the cell, and the tooltip says "11 rows, 1 not saved". Lies over the table view's own corner
// button; the grid places it.
class GridCorner : public QWidget {
 public:
  explicit GridCorner(GridView& view);

  void SetLastFill(std::optional<LastFillFigures> figures);
  const std::optional<LastFillFigures>& LastFill() const { return last_fill_; }

  // The cell's text: the grid's row count ("" while the grid shows no dataset).
  QString Text() const;
  QString ToolTipText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  GridView& view_;
  std::optional<LastFillFigures> last_fill_;
};

// `value` with a comma between groups of three digits: 171,075.
QString GroupedCount(long long value);
// A duration as "1.7 s" (two decimals under a tenth of a second).
QString ShortSeconds(double seconds);

}  // namespace forms
