#pragma once

#include <QTableView>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "data/DataSource.h"
#include "forms/BookmarkList.h"
#include "forms/DataSetModel.h"
#include "forms/RowArrangement.h"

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
class GridView : public QTableView, public DataSetModelView {
 public:
  using HandlerRunner = std::function<void(const std::function<void()>&)>;
  using Confirmer = std::function<bool(const QString& question)>;
  // Runs long work so that the user sees it and may stop it: `work(check)` calls check() now
  // and then, and check() throws to stop. `what` says what is done ("Sorting", "Filtering") to
  // `rows` rows.
  using LongWork = std::function<void(const std::function<void()>& check)>;
  using LongWorkRunner =
      std::function<void(const std::string& what, int rows, const LongWork& work)>;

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
  void RunHandler(const std::function<void()>& handler) const override { run_handler_(handler); }

  // Finding rows: a click on a column title sorts by that column (ascending, then descending,
  // then the table's order again) and a filter line under the titles hides the rows that do not
  // match (see ColumnFilter). Off by default. The arrangement outlives the dataset's openings:
  // each opening shows its rows arranged the same way.
  void SetRowFinding(bool on);
  bool RowFinding() const { return row_finding_; }
  const RowArrangement& arrangement() const { return arrangement_; }
  // Shows the rows `wanted` asks for, carrying the selection over (a hidden row leaves it).
  // False when it failed or was stopped: the rows, the titles and the filter line stay as they
  // were.
  bool Arrange(const RowArrangement& wanted);
  void SetLongWorkRunner(LongWorkRunner runner) { long_work_ = std::move(runner); }
  FilterHeader* filter_header() const { return filter_header_; }

  // Whether a cell editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  // Called by the model.
  bool Syncing() const override { return syncing_; }
  void DataSetOpenedOrClosed() override;
  void RowAppeared(data::RowId row) override;
  void RowGone(std::size_t position) override;
  void RowsReordered() override;
  void SyncCurrentFromDataSet() override;
  void CommitPendingEditor() override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  TDataSet* DataSet() const { return model_.DataSet(); }
  void TitleClicked(int column);
  void FilterEdited(int column, const QString& text);
  // The titles' sort indicator and the filter line as arrangement_ says.
  void ShowArrangement();
  // Makes the row shown at `row` the dataset's current row; false when the dataset refused (a
  // pending row that could not be saved).
  bool MoveDataSetTo(int row);
  // The position of the dataset's current row in the rows shown, or -1.
  int CurrentPosition() const;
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
  bool arranging_ = false;  // the grid itself is arranging the rows shown
  bool row_finding_ = false;
  RowArrangement arrangement_;
  LongWorkRunner long_work_;
  FilterHeader* filter_header_;
};

}  // namespace forms
