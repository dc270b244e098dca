#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>
#include <cstddef>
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
  // Runs one user action, showing its errors.
  virtual void RunHandler(const std::function<void()>& handler) const = 0;
  // The view is moving its current cell to follow the dataset.
  virtual bool Syncing() const = 0;
  // The dataset opened or closed, or the model now shows another one.
  virtual void DataSetOpenedOrClosed() = 0;
  // The row `row` appeared among the rows shown; the row shown at `position` went.
  virtual void RowAppeared(data::RowId row) = 0;
  virtual void RowGone(std::size_t position) = 0;
  // Other rows are shown, or in another order.
  virtual void RowsReordered() = 0;
  // The model told Qt of the latest changes: the view follows the dataset's current row.
  virtual void SyncCurrentFromDataSet() = 0;
  // The dataset asks for what is typed but not yet handed over.
  virtual void CommitPendingEditor() = 0;

 protected:
  ~DataSetModelView() = default;
};

// The rows of a dataset as a Qt table model, fed by a data link. Structural changes (rows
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
  bool busy_ = false;  // a setData or submit is running (and may be showing its error)
  struct {
    bool pending = false;
    int row = -1;
    int column = -1;
    QString text;
  } rejected_;  // the value refused in the current event
};

// Paints a row as selected exactly when the grid's selection list holds it, and hands back only
// what the user typed.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(GridView& view);
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  GridView& view_;
};

}  // namespace forms
