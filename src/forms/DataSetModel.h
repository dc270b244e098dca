#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>

#include "data/DataSource.h"

namespace forms {

class GridView;

// Whether a cell holds null: true or false, for the delegate that draws null apart from text.
inline constexpr int kIsNullRole = Qt::UserRole + 1;

// The rows of a dataset as a Qt table model, fed by a data link. A cell's display text is a
// bounded prefix of its value (ShownCellText), its edit text the whole value ("" for null), its
// tooltip text the value up to a bound (CellToolTipText). Structural changes (rows
// inserted or deleted) are gathered and handed to Qt once the current event is done: a single
// change as exact row signals, many as one reset. So a loop that inserts a million rows costs
// the view one rebuild, not a million. Opening and closing reach the view at once.
class DataSetModel : public QAbstractTableModel, public TDataLink {
 public:
  explicit DataSetModel(GridView& view);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Puts an editor's text into its field. Never shows anything: a value the field refuses is
  // handed to the view (GridView::ValueRefused), which keeps it with its editor.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Qt submits when an editor is confirmed with Enter or left for another row: the pending row
  // is posted. A failed post is shown once and remembered, so the move it came with is refused.
  bool submit() override;
  bool SubmitFailed() const { return submit_failed_; }
  // A post of the pending row failed (and was reported) in the current event.
  void RememberFailedPost();

  void DataChanged(const TDataChange& change) override;
  // Hands gathered changes to Qt now.
  void Flush();

 private:
  void ScheduleFlush();

  GridView& view_;
  int rows_ = 0;  // the row count Qt has been told
  int columns_ = 0;
  int structural_changes_ = 0;
  TDataChange single_change_{TDataEvent::RowChanged};
  bool rows_changed_ = false;
  bool flush_scheduled_ = false;
  bool submit_failed_ = false;
};

// Paints a row as selected exactly when the grid's selection list holds it, null as a grey
// italic "NULL", and hands back only what the user typed. A cell whose text does not show whole
// gives it in a tooltip.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(GridView& view);
  // A line editor takes a value of any length: its default limit of 32,767 characters would cut
  // a longer value short without a word once the user typed into it.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  // Tells the view of every key the user types into an editor.
  bool eventFilter(QObject* object, QEvent* event) override;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Whether the cell at `index`, painted with `option`, leaves part of its text unseen.
  bool IsCutOff(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  GridView& view_;
};

}  // namespace forms
