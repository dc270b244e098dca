#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/DataSource.h"
#include "forms/BookmarkList.h"
#include "forms/DataSetModel.h"
#include "forms/GridCorner.h"
#include "forms/RowArrangement.h"
#include "forms/SortKeys.h"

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

class FilterHeader;
class GridView;

// The data-aware grid widget: a column per field, the indicator in the vertical header,
// in-place editing through the dataset, and multi-row selection kept in a TBookmarkList instead
// of Qt's selection model (which is never asked for the rows).
//
// Every user action runs through `run_handler`, which shows errors and lets the grid go on.
//
// Editors and modal boxes: Qt holds a cell editor's pointer all through its commit (and its
// delegate's event filter holds it around every commit and close), and a box's event loop may
// close and delete an editor. So nothing the grid does from inside Qt's editor code shows a box:
// a refused value is kept with its editor and raised by the post that needs it, or shown once the
// event is over. While one of the grid's handlers runs (and so while any box it shows is open),
// the commits, closes and submits Qt makes on its own are echoes of the box's focus changes and
// are ignored: the editor stays as it was, and the failure is not tried and shown again.
class GridView : public QTableView, public DataSetModelView {
 public:
  using HandlerRunner = std::function<void(const std::function<void()>&)>;
  using Confirmer = std::function<bool(const QString& question)>;
  // Runs long work so that the user sees it and may stop it: `work(check)` calls check() now
  // and then, and check() throws to stop. `what` says what is done ("Sorting", "Filtering") to
  // `rows` rows. While a filter runs, `typed_into` is the filter field that has the keyboard
  // (or nullptr): the keys typed into it are to reach it, and check() to let them in, so that
  // the work starts again with the new text at its next check (type-ahead).
  using LongWork = std::function<void(const std::function<void()>& check)>;
  using LongWorkRunner = std::function<void(const std::string& what, int rows, QWidget* typed_into,
                                            const LongWork& work)>;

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
  bool CanEdit() const override;
  // Runs a user action through the handler runner (which shows its error).
  void RunHandler(const std::function<void()>& handler) override;
  // Replaces the handler runner (the grid component's, once it exists).
  void SetHandlerRunner(HandlerRunner run_handler) { run_handler_ = std::move(run_handler); }
  // Whether one of the grid's handlers is running, and so a box it shows may be open.
  bool HandlerRunning() const override { return handlers_running_ > 0; }

  // Finding rows: a click on a column title sorts by that column (ascending, then descending,
  // then the table's order again) and a filter line under the titles hides the rows that do not
  // match (see ColumnFilter). Off by default. The arrangement outlives the dataset's openings:
  // each opening shows its rows arranged the same way.
  void SetRowFinding(bool on);
  bool RowFinding() const { return row_finding_; }
  const RowArrangement& arrangement() const { return arrangement_; }
  // Shows the rows `wanted` asks for, carrying the selection over (a hidden row leaves it).
  // Text typed into a filter field meanwhile is taken in: the work starts again with it, and
  // the rows shown end up those of the texts the fields hold. False when it failed or was
  // stopped: the rows and the titles stay as they were; a filter field keeps what was typed
  // into it, marked as not applied, until Enter (or another key) applies it.
  bool Arrange(const RowArrangement& wanted);
  void SetLongWorkRunner(LongWorkRunner runner) { long_work_ = std::move(runner); }
  FilterHeader* filter_header() const { return filter_header_; }

  // Whether a cell editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  // Whether an open dataset is shown, how many rows it has, and how many of them are selected.
  bool ShowsDataSet() const;
  int RowCount() const { return model_.rowCount(); }
  // Every row of the dataset, shown or hidden by the filter line.
  int TableRowCount() const;
  // The rows shown that are not in the database: 1 while a row is being added to a dataset the
  // user cannot change (the program's own, whose save failed), else 0.
  int UnsavedRowCount() const;
  int SelectedCount() const { return selected_rows_.Count(); }
  // The figures of the last fill of this grid's dataset (the corner's tooltip gives them), or
  // none.
  void SetLastFill(std::optional<LastFillFigures> figures);
  GridCorner& Corner() { return *corner_; }

  // Ctrl+C: the selected rows, or the current row when none is selected, go to the clipboard
  // (see WriteClipboardRows), the columns in the order the grid shows them.
  void CopyRowsToClipboard();
  // The dataset positions of the rows a copy takes, in the dataset's order.
  std::vector<std::size_t> RowsToCopy() const;
  // The fields of the shown columns, left to right.
  std::vector<int> FieldsInViewOrder() const;
  // Whether the cell at `index` shows less than its whole value (and so offers a tooltip).
  bool CellIsCutOff(const QModelIndex& index) const;

  // Called by the model.
  bool Syncing() const override { return syncing_; }
  void DataSetOpenedOrClosed() override;
  void RowAppeared(data::RowId row) override;
  void RowGone(std::size_t position) override;
  void RowValuesChanged() override {
    rows_as_arranged_ = false;
    kept_orders_.Clear();
    kept_rows_.reset();
  }
  void RowsReordered() override;
  void SyncCurrentFromDataSet() override;
  // Called when the dataset is about to post: puts what the open editor holds into the row. A
  // value the field refuses (now or earlier in this action) is raised, so the post does not
  // happen; the editor stays open with the refused text.
  void CommitPendingEditor() override;
  // Called by the model from inside Qt's commit of the editor: the field refused `text` with
  // `error`. Kept with the editor, never shown from here.
  void ValueRefused(const QString& text, std::exception_ptr error) override;
  // Whether the open editor holds a value its field refused.
  bool HoldsRefusedValue() const override;
  // Moves the keyboard focus out of the grid (and its editor) to the next or previous control of
  // the window that takes Tab: Ctrl+Tab and Ctrl+Shift+Tab, since Tab itself moves between cells.
  void FocusNeighbour(bool forward);
  // Whether `event` is Ctrl+Tab or Ctrl+Shift+Tab; `forward` tells which.
  static bool IsLeaveKey(const QKeyEvent& event, bool* forward);
  // A key or click of the user's own reached the grid or its editor: a refusal already shown is
  // shown again if this action meets it.
  void UserActs() { refusal_.shown = false; }
  // Shows the row count in the corner and widens the indicator column to fit it.
  void UpdateCorner();

 protected:
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  TDataSet* DataSet() const { return model_.DataSet(); }
  void TitleClicked(int column);
  void FilterEdited(int column, const QString& text);
  // Enter in a filter field: applies a text not applied yet; whether the grid takes the keys.
  bool FilterEntered(int column);
  bool ArrangeOnce(const RowArrangement& wanted);
  // What the filter field of `column` holds (or is to hold once it exists).
  QString FieldText(int column) const;
  // Puts the texts typed during the work into `arrangement`, and forgets them.
  void TakeTyped(RowArrangement& arrangement);
  // The filter field that has the keyboard, or nullptr.
  QWidget* FocusedFilterField() const;
  // The titles' sort indicator as arrangement_ says, and the marks of the filter fields.
  void ShowArrangement();
  // Makes the row shown at `row` the dataset's current row; false when the dataset refused (a
  // pending row that could not be saved).
  bool MoveDataSetTo(int row);
  // The position of the dataset's current row in the rows shown, or -1.
  int CurrentPosition() const;
  void SelectAfterMove(int row, Qt::KeyboardModifiers modifiers);
  // Esc on a pending row, or leaving the grid from an unchanged new one: the row's changes go
  // (a new row goes with them, and the selection it replaced comes back).
  void CancelRow();
  // The editor open on a cell, or nullptr.
  QWidget* OpenEditor() const;
  // Shows a refusal no action has raised yet; runs once the event that met it is over.
  void ShowPendingRefusal();
  // Widens the last column shown to the room the others leave, never below its own width.
  void FitLastColumn();
  // Scrolled to the end, shows the scroll bar's row whole at the top.
  void AlignTopRow();

  HandlerRunner run_handler_;
  Confirmer confirm_;
  DataSetModel model_;
  GridDelegate delegate_;
  TBookmarkList selected_rows_;
  GridCorner* corner_;  // a child widget, owned by Qt
  int indicator_width_ = 0;
  // Each column's own width, as the opening or the user's drag gave it; the last column shown
  // may be wider (FitLastColumn).
  std::vector<int> column_widths_;
  bool fitting_last_column_ = false;
  TDBGridOptions options_ = 0;
  bool read_only_ = false;
  int anchor_row_ = -1;
  // The rows selected (as marks by row id) when the pending new row was inserted.
  std::optional<std::vector<bool>> selection_before_insert_;
  bool syncing_ = false;
  bool arranging_ = false;   // the grid itself is arranging the rows shown
  bool in_arrange_ = false;  // Arrange is running (saving a pending row first, or arranging)
  bool row_finding_ = false;
  RowArrangement arrangement_;
  // What each column's filter field holds: arrangement_'s text, or one not applied (yet).
  std::vector<QString> field_texts_;
  // Texts typed into filter fields while the rows were being arranged, by column.
  std::vector<std::pair<int, QString>> typed_;
  // The rows shown are those arrangement_ picked, each where it put them: none was inserted or
  // changed since (a deleted one leaves the others in order).
  bool rows_as_arranged_ = false;
  // The orders of every row that sorts made, by column, while the rows stand as they were read.
  KeptOrders kept_orders_;
  // What the rows of the opening they were made of were, while none has changed since: an
  // opening of the same rows (a Refresh) keeps the orders.
  struct ReadRows {
    std::uint64_t digest = 0;
    int count = 0;
    std::vector<TFieldType> types;
    friend bool operator==(const ReadRows&, const ReadRows&) = default;
  };
  std::optional<ReadRows> kept_rows_;
  LongWorkRunner long_work_;
  FilterHeader* filter_header_;
  bool rows_changing_ = false;  // the model is telling Qt of inserted, removed or reset rows
  int handlers_running_ = 0;
  QPersistentModelIndex editing_;  // the cell the last editor was opened on
  QWidget* committing_ = nullptr;  // the editor Qt is committing, while it does
  bool explicit_commit_ = false;   // the commit is the grid's own, before a post
  struct {
    QPointer<QWidget> editor;  // the editor holding the refused text; nullptr when none
    QString text;
    std::exception_ptr error;
    bool shown = false;  // shown (or raised) in the current user action
    bool show_scheduled = false;
  } refusal_;
};

}  // namespace forms
