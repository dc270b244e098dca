#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>
#include <cstddef>
#include <exception>
#include <functional>

#include "data/DataSource.h"

namespace forms {

class GridView;

// What a DataSetModel asks of the widget that shows it. A model without one is read-only and
// runs its work directly.
class DataSetModelView {
 public:
  // Whether the user may change rows here.
  virtual bool CanEdit() const = 0;
  // Runs one user action, showing its errors; whether one is running (and may show a box).
  virtual void RunHandler(const std::function<void()>& handler) = 0;
  virtual bool HandlerRunning() const = 0;
  // The view is moving its current cell to follow the dataset.
  virtual bool Syncing() const = 0;
  // The dataset opened or closed, or the model now shows another one.
  virtual void DataSetOpenedOrClosed() = 0;
  // The row `row` appeared among the rows shown; the row shown at `position` went.
  virtual void RowAppeared(data::RowId row) = 0;
  virtual void RowGone(std::size_t position) = 0;
  // The values of a row changed.
  virtual void RowValuesChanged() = 0;
  // Other rows are shown, or in another order.
  virtual void RowsReordered() = 0;
  // The model told Qt of the latest changes: the view follows the dataset's current row.
  virtual void SyncCurrentFromDataSet() = 0;
  // The dataset asks for what is typed but not yet handed over; may raise a refused value.
  virtual void CommitPendingEditor() = 0;
  // From inside Qt's commit of an editor: the field refused `text` with `error` (never shown
  // from there); whether the open editor holds such a value.
  virtual void ValueRefused(const QString& text, std::exception_ptr error) = 0;
  virtual bool HoldsRefusedValue() const = 0;

 protected:
  ~DataSetModelView() = default;
};

// Whether a cell holds null: true or false, for the delegate that draws null apart from text.
inline constexpr int kIsNullRole = Qt::UserRole + 1;

// The rows of a dataset as a Qt table model, fed by a data link. A cell's display text is a
// bounded prefix of its value (ShownCellText), its edit text the whole value ("" for null), its
// tooltip text the value up to a bound (CellToolTipText). Structural changes (rows
// inserted or deleted) are gathered and handed to Qt once the current event is done: a single
// change as exact row signals, many as one reset. So a loop that inserts a million rows costs
// the view one rebuild, not a million. Opening, closing and a new arrangement reach the view at
// once. Model rows are the rows the dataset's RowView shows, in its order: the model reads the
// row id at a model row from the view and speaks ids to the dataset.
class DataSetModel : public QAbstractTableModel, public TDataLink {
 public:
  explicit DataSetModel(QObject* parent = nullptr);
  DataSetModel(QObject* parent, DataSetModelView& view);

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

  DataSetModelView& view_;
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
  // An editor gets its cell's text as it opens. From then on it holds what the user types: a
  // change the model tells afterwards writes no text back over what the user typed for the row
  // being edited, and the same text never moves the caret off a selection typing is to replace.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  // Tells the view of every key the user types into an editor. F2 in an editor whose text is
  // selected (as Tab opens the next cell's) puts the caret at the end to amend it.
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
