#include "forms/GridView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "data/DataSet.h"
#include "forms/FilterHeader.h"

namespace forms {
namespace {

// Characters a column is wide enough for, by field type, before the user resizes it.
int DisplayCharacters(const TField& field) {
  switch (field.DataType()) {
    case ftInteger:
      return 8;
    case ftFloat:
      return 10;
    case ftString:
      return field.Size() > 0 ? std::min(field.Size(), 24) : 20;
    default:
      return 12;
  }
}

bool IsNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GridView

GridView::GridView(QWidget* parent, HandlerRunner run_handler, Confirmer confirm)
    : QTableView(parent),
      run_handler_(std::move(run_handler)),
      confirm_(std::move(confirm)),
      model_(this, *this),
      delegate_(*this),
      filter_header_(new FilterHeader(this)) {
  setHorizontalHeader(filter_header_);
  filter_header_->SetOnEdited(
      [this](int column, const QString& text) { FilterEdited(column, text); });
  connect(filter_header_, &QHeaderView::sectionClicked, this,
          [this](int column) { TitleClicked(column); });
  setModel(&model_);
  setItemDelegate(&delegate_);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  const int row_height = QFontMetrics(font()).height() + 6;
  verticalHeader()->setDefaultSectionSize(row_height);
  verticalHeader()->setMinimumWidth(
      QFontMetrics(font()).horizontalAdvance(QStringLiteral("\u25B6")) + 12);
  setWordWrap(false);
}

// The model, a member, goes before the view's Qt parts and unhooks from its data source silently.
GridView::~GridView() = default;

void GridView::SetOptions(TDBGridOptions options) {
  options_ = options;
  horizontalHeader()->setVisible(Has(dgTitles));
  verticalHeader()->setVisible(Has(dgIndicator));
  horizontalHeader()->setSectionResizeMode(Has(dgColumnResize) ? QHeaderView::Interactive
                                                               : QHeaderView::Fixed);
  setShowGrid(Has(dgColLines) || Has(dgRowLines));
  setTabKeyNavigation(Has(dgTabs));
}

void GridView::SetReadOnly(bool value) { read_only_ = value; }

void GridView::SetRowFinding(bool on) {
  row_finding_ = on;
  horizontalHeader()->setSectionsClickable(on);
  horizontalHeader()->setSortIndicatorShown(on);
  filter_header_->SetFilterLineShown(on);
  ShowArrangement();
}

void GridView::ShowArrangement() {
  QHeaderView* titles = horizontalHeader();
  const bool sorted = row_finding_ && arrangement_.order != SortOrder::kTable;
  titles->setSortIndicator(
      sorted ? arrangement_.sort_column : -1,
      arrangement_.order == SortOrder::kDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  for (int column = 0; column < model_.columnCount(); ++column) {
    const auto& filters = arrangement_.filters;
    filter_header_->SetText(
        column, column < static_cast<int>(filters.size()) ? filters[column] : QString());
  }
}

void GridView::TitleClicked(int column) {
  if (!row_finding_) return;
  RowArrangement wanted = arrangement_;
  if (wanted.sort_column != column || wanted.order == SortOrder::kTable) {
    wanted.sort_column = column;
    wanted.order = SortOrder::kAscending;
  } else if (wanted.order == SortOrder::kAscending) {
    wanted.order = SortOrder::kDescending;
  } else {
    wanted.order = SortOrder::kTable;
  }
  Arrange(wanted);
}

void GridView::FilterEdited(int column, const QString& text) {
  if (!row_finding_ || column < 0) return;
  RowArrangement wanted = arrangement_;
  if (static_cast<int>(wanted.filters.size()) <= column) wanted.filters.resize(column + 1);
  wanted.filters[column] = text;
  Arrange(wanted);
}

bool GridView::Arrange(const RowArrangement& wanted) {
  TDataSet* dataset = DataSet();
  bool done = dataset == nullptr || !dataset->Active();
  if (!done) {
    const bool sorts =
        wanted.order != SortOrder::kTable &&
        (wanted.order != arrangement_.order || wanted.sort_column != arrangement_.sort_column);
    RunHandler([&] {
      // Every row selected stays every row shown selected, whichever rows the arrangement shows.
      const bool every_row = selected_rows_.Count() == dataset->TableRecordCount();
      const std::vector<bool> marks =
          every_row ? std::vector<bool>() : selected_rows_.SelectedRows();
      const LongWork work = [&](const std::function<void()>& check) {
        ArrangeDataSet(*dataset, wanted, check);
      };
      arranging_ = true;
      try {
        if (long_work_) {
          long_work_(sorts ? "Sorting" : "Filtering", dataset->TableRecordCount(), work);
        } else {
          work([] {});
        }
      } catch (...) {
        arranging_ = false;
        throw;
      }
      arranging_ = false;
      if (every_row) {
        selected_rows_.SelectAll();
      } else {
        selected_rows_.SelectRows(marks);
      }
      done = true;
    });
  }
  if (done) arrangement_ = wanted;
  ShowArrangement();
  viewport()->update();
  return done;
}

bool GridView::CanEdit() const {
  TDataSet* dataset = DataSet();
  return Has(dgEditing) && !read_only_ && dataset != nullptr && dataset->CanModify();
}

void GridView::DataSetOpenedOrClosed() {
  selected_rows_.SetDataSet(DataSet());
  anchor_row_ = -1;
  TDataSet* dataset = DataSet();
  filter_header_->SetColumns(model_.columnCount(), arrangement_.filters);
  ShowArrangement();
  if (dataset != nullptr && dataset->Active() && row_finding_ &&
      !arrangement_.ShowsEveryRowInTableOrder()) {
    // A new opening shows its rows as the last ones were shown, once the opening is over.
    QMetaObject::invokeMethod(
        this,
        [this, dataset] {
          if (DataSet() == dataset && dataset->Active()) Arrange(arrangement_);
        },
        Qt::QueuedConnection);
  }
  if (dataset != nullptr && dataset->Active()) {
    const QFontMetrics metrics(font());
    const QFontMetrics title_metrics(horizontalHeader()->font());
    for (int column = 0; column < dataset->FieldCount(); ++column) {
      const TField& field = *dataset->Fields(column);
      const int title = title_metrics.horizontalAdvance(QString::fromStdString(field.FieldName()));
      const int content = metrics.averageCharWidth() * DisplayCharacters(field);
      horizontalHeader()->resizeSection(column, std::max(title, content) + 12);
    }
  }
  SyncCurrentFromDataSet();
  viewport()->update();
}

void GridView::RowAppeared(data::RowId row) {
  TDataSet* dataset = DataSet();
  if (selected_rows_.Count() > 0 && dataset->RowExists(row)) {
    selected_rows_.RowShownAt(dataset->View().PositionOf(row));
  }
}

void GridView::RowGone(std::size_t position) { selected_rows_.RowGoneAt(position); }

void GridView::RowsReordered() {
  // An arrangement made elsewhere leaves no way to carry the selection over.
  if (!arranging_) selected_rows_.Clear();
  anchor_row_ = -1;
  viewport()->update();
}

int GridView::CurrentPosition() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active() || dataset->CurrentRow() == data::kNoRow) return -1;
  return static_cast<int>(dataset->View().PositionOf(dataset->CurrentRow()));
}

void GridView::SyncCurrentFromDataSet() {
  TDataSet* dataset = DataSet();
  verticalHeader()->viewport()->update();
  if (dataset == nullptr || !dataset->Active()) return;
  const int row = CurrentPosition();
  if (row < 0 || row >= model_.rowCount() || model_.columnCount() == 0) return;
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.row() == row) return;
  const int column = current.isValid() ? current.column() : 0;
  syncing_ = true;
  selectionModel()->setCurrentIndex(model_.index(row, column), QItemSelectionModel::NoUpdate);
  syncing_ = false;
  viewport()->update();
}

void GridView::CommitPendingEditor() {
  if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
}

bool GridView::MoveDataSetTo(int row) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active()) return false;
  if (row < 0 || row >= dataset->RecordCount()) return false;
  const data::RowId wanted = dataset->View().IdAt(static_cast<std::size_t>(row));
  if (dataset->CurrentRow() == wanted) return true;
  if (model_.SubmitFailed()) return false;  // already refused and reported in this event
  RunHandler([&] { dataset->GotoBookmark(dataset->BookmarkOf(wanted)); });
  if (dataset->CurrentRow() == wanted) return true;
  model_.RememberFailedPost();
  return false;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid()) return;
  if (previous.isValid() && previous.row() == current.row()) return;
  if (model_.SubmitFailed() || !MoveDataSetTo(current.row())) {
    // The pending row could not be saved: stay on it.
    QMetaObject::invokeMethod(
        this, [this] { SyncCurrentFromDataSet(); }, Qt::QueuedConnection);
  }
}

void GridView::SelectAfterMove(int row, Qt::KeyboardModifiers modifiers) {
  if (!Has(dgMultiSelect) || row < 0) return;
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || CurrentPosition() != row) return;  // the move was refused
  if (modifiers & Qt::ShiftModifier) {
    if (anchor_row_ < 0) anchor_row_ = row;
    selected_rows_.SelectRange(static_cast<std::size_t>(anchor_row_),
                               static_cast<std::size_t>(row));
  } else if (modifiers & Qt::ControlModifier) {
    return;  // moving with Ctrl keeps the selection as it is
  } else {
    selected_rows_.Clear();
    selected_rows_.Insert(dataset->GetBookmark());
    anchor_row_ = row;
  }
  viewport()->update();
}

void GridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  QTableView::mousePressEvent(event);
  if (!index.isValid() || event->button() != Qt::LeftButton) return;
  if (!Has(dgMultiSelect)) return;
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || CurrentPosition() != index.row()) return;
  if (event->modifiers() & Qt::ControlModifier) {
    selected_rows_.Toggle(dataset->GetBookmark());
    anchor_row_ = index.row();
    viewport()->update();
  } else {
    SelectAfterMove(index.row(), event->modifiers());
  }
}

void GridView::keyPressEvent(QKeyEvent* event) {
  TDataSet* dataset = DataSet();
  const bool active = dataset != nullptr && dataset->Active();
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (active && Has(dgMultiSelect) && event->matches(QKeySequence::SelectAll)) {
    RunHandler([&] { dataset->CheckBrowseMode(); });
    selected_rows_.SelectAll();
    viewport()->update();
    return;
  }
  if (active && key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
    if (CanEdit()) RunHandler([&] { dataset->Insert(); });
    return;
  }
  if (active && key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
    if (CanEdit() && !dataset->IsEmpty()) {
      RunHandler([&] {
        if (!Has(dgConfirmDelete) || confirm_(QStringLiteral("Delete record?"))) {
          dataset->Delete();
        }
      });
    }
    return;
  }
  const bool editing = active && (dataset->State() == dsEdit || dataset->State() == dsInsert);
  if (editing && key == Qt::Key_Escape) {
    RunHandler([&] { dataset->Cancel(); });
    return;
  }
  if (editing && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    RunHandler([&] { dataset->Post(); });
    return;
  }
  if (active && Has(dgMultiSelect) && key == Qt::Key_Space && modifiers == Qt::ControlModifier) {
    selected_rows_.Toggle(dataset->GetBookmark());
    viewport()->update();
    return;
  }
  const int before = currentIndex().row();
  QTableView::keyPressEvent(event);
  if (active && IsNavigationKey(key)) {
    const int after = currentIndex().row();
    if (after != before || (modifiers & Qt::ShiftModifier)) {
      if (anchor_row_ < 0) anchor_row_ = before;
      SelectAfterMove(after, modifiers);
    }
  }
}

void GridView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && isAncestorOf(focus)) return;  // into the grid's own editor
  TDataSet* dataset = DataSet();
  if (Has(dgCancelOnExit) && dataset != nullptr && dataset->State() == dsInsert &&
      !dataset->Modified()) {
    RunHandler([&] { dataset->Cancel(); });
  }
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool starts = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
  if (!index.isValid() || !starts || indexWidget(index) != nullptr) {
    return QTableView::edit(index, trigger, event);
  }
  if (!CanEdit()) return false;
  bool allowed = false;
  RunHandler([&] { allowed = MoveDataSetTo(index.row()) && model_.DataSource()->Edit(); });
  return allowed && QTableView::edit(index, trigger, event);
}

}  // namespace forms
