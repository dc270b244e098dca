#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstddef>
#include <functional>
#include <utility>

#include "data/DataSource.h"
#include "forms/BookmarkList.h"

// What a data-aware grid allows and shows; a set of them is TDBGridOptions, bit (1 << option).
enum TDBGridOption {
  dgEditing,  // cells can be edited in place
  dgAlwaysShowEditor,
  dgTitles,        // a title row with the field names
  dgIndicator,     // a column that marks the current row and its state
  dgColumnResize,  // columns can be resized
  dgColLines,
  dgRowLines,
  dgTabs,  // Tab moves between cells
  dgRowSelect,
  dgAlwaysShowSelection,
  dgConfirmDelete,  // Ctrl+Delete asks first
  dgCancelOnExit,   // leaving the grid drops an inserted row that holds no changes
  dgMultiSelect,    // several rows can be selected
};
using TDBGridOptions = unsigned;
constexpr TDBGridOptions GridOptionBit(TDBGridOption option) { return 1u << option; }

namespace forms {

class GridView;

// The rows of a dataset as a Qt table model, fed by a data link. Structural changes (rows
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

// The data-aware grid widget: a column per field, the indicator in the vertical header,
// in-place editing through the dataset, and multi-row selection kept in a TBookmarkList instead
// of Qt's selection model (which is never asked for the rows).
//
// Every user action runs through `run_handler`, which shows errors and lets the grid go on.
class GridView : public QTableView {
 public:
  using HandlerRunner = std::function<void(const std::function<void()>&)>;
  using Confirmer = std::function<bool(const QString& question)>;

  GridView(QWidget* parent, HandlerRunner run_handler, Confirmer confirm);
  ~GridView() override;

  DataSetModel& model() { return model_; }
  TBookmarkList& selected_rows() { return selected_rows_; }
  const TBookmarkList& selected_rows() const { return selected_rows_; }

  TDBGridOptions options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool Has(TDBGridOption option) const { return (options_ & GridOptionBit(option)) != 0; }
  bool read_only() const { return read_only_; }
  void SetReadOnly(bool value);
  // Whether the user may change rows: editing on, not read-only, and a dataset that can change.
  bool CanEdit() const;
  void RunHandler(const std::function<void()>& handler) const { run_handler_(handler); }

  // Whether a cell editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  // Called by the model.
  bool Syncing() const { return syncing_; }
  void DataSetOpenedOrClosed();
  void RowGone(data::RowId row);
  void SyncCurrentFromDataSet();
  void CommitPendingEditor();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  TDataSet* DataSet() const { return model_.DataSet(); }
  // Makes `row` the dataset's current row; false when the dataset refused (a pending row that
  // could not be saved).
  bool MoveDataSetTo(int row);
  void SelectAfterMove(int row, Qt::KeyboardModifiers modifiers);

  HandlerRunner run_handler_;
  Confirmer confirm_;
  DataSetModel model_;
  GridDelegate delegate_;
  TBookmarkList selected_rows_;
  TDBGridOptions options_ = 0;
  bool read_only_ = false;
  int anchor_row_ = -1;
  bool syncing_ = false;
};

}  // namespace forms
