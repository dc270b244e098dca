#include "forms/GridView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

#include "data/DataSet.h"
#include "forms/FilterExpression.h"
#include "forms/FilterHeader.h"
#include "forms/GridClipboard.h"

namespace forms {
namespace {

// Thrown at a check of the work when text was typed into a filter field meanwhile: the work
// starts again with it.
struct FilterRetyped {};

// The width of `pattern` with every '9' drawn as the font's widest digit.
int WidthOfDigits(const QFontMetrics& metrics, const QString& pattern) {
  int widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
  }
  int width = 0;
  for (const QChar c : pattern) {
    width += c == u'9' ? widest : metrics.horizontalAdvance(c);
  }
  return width;
}

// How wide a column's values are, by field type, before the user resizes it: integer and date
// columns fit the widest value their type holds, so that no row needs to be read to size them.
int ContentWidth(const TField& field, const QFontMetrics& metrics) {
  switch (field.DataType()) {
    case ftInteger:
      return WidthOfDigits(metrics, QStringLiteral("-9999999999"));  // -2147483648
    case ftDateTime:
      return WidthOfDigits(metrics, QStringLiteral("9999-99-99 99:99:99"));
    case ftFloat:
      return metrics.averageCharWidth() * 10;
    case ftString:
      return metrics.averageCharWidth() * (field.Size() > 0 ? std::min(field.Size(), 24) : 20);
    default:
      return metrics.averageCharWidth() * 12;
  }
}

// How the delete question names the current row: by the dataset's key fields when it reports
// them, else by its first field ("the row with OldTableID 24").
QString RowName(const TDataSet& dataset) {
  std::vector<int> fields = dataset.KeyFields();
  if (fields.empty()) fields.push_back(0);
  QStringList parts;
  for (const int index : fields) {
    const TField& field = *dataset.Fields(index);
    const Variant value = field.Value();
    QString shown = QString::fromStdString(VarToStr(value));
    if (value.type() == Variant::Type::Null) {
      shown = QStringLiteral("NULL");
    } else if (value.type() == Variant::Type::Text) {
      constexpr int kLongest = 60;
      if (shown.size() > kLongest) shown = shown.left(kLongest) + QChar(0x2026);
      shown = QLatin1Char('\'') + shown + QLatin1Char('\'');
    }
    parts.push_back(QString::fromStdString(field.FieldName()) + QLatin1Char(' ') + shown);
  }
  return QStringLiteral("the row with ") + parts.join(QStringLiteral(", "));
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
      corner_(new GridCorner(*this)),
      filter_header_(new FilterHeader(this)) {
  setHorizontalHeader(filter_header_);
  // A title is pressed to sort, never to pick a column: the table view's own reaction (making
  // the top row's cell of that column current) would move the dataset off its row, and a row
  // being edited would be posted, or its refused value reported, a second time by the sort.
  QObject::disconnect(filter_header_, SIGNAL(sectionPressed(int)), this, nullptr);
  QObject::disconnect(filter_header_, SIGNAL(sectionEntered(int)), this, nullptr);
  filter_header_->SetOnEdited(
      [this](int column, const QString& text) { FilterEdited(column, text); });
  filter_header_->SetOnEnter([this](int column) { return FilterEntered(column); });
  connect(filter_header_, &QHeaderView::sectionClicked, this,
          [this](int column) { TitleClicked(column); });
  // A width given to a column (by the opening or by the user's drag) is the least it keeps; the
  // last column takes whatever room the others leave.
  connect(filter_header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (fitting_last_column_ || column < 0) return;
    if (column >= static_cast<int>(column_widths_.size())) column_widths_.resize(column + 1, 0);
    column_widths_[column] = size;
    FitLastColumn();
  });
  // While the model's rows change, Qt moves the current cell on its own (off a removed row, say);
  // that is no move of the user's, and the grid follows the dataset once the change is told.
  // Connected before the view's own connections, so the flag is up before Qt reacts.
  const auto changing = [this] { rows_changing_ = true; };
  const auto changed = [this] { rows_changing_ = false; };
  connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
  connect(&model_, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, changing);
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(&model_, &QAbstractItemModel::rowsInserted, this, changed);
  connect(&model_, &QAbstractItemModel::modelReset, this, changed);
  setModel(&model_);
  setItemDelegate(&delegate_);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // Rows scroll whole: no row is half hidden under the titles (see AlignTopRow).
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  const int row_height = QFontMetrics(font()).height() + 6;
  verticalHeader()->setDefaultSectionSize(row_height);
  indicator_width_ = QFontMetrics(font()).horizontalAdvance(QStringLiteral("\u25B6")) + 12;
  verticalHeader()->setMinimumWidth(indicator_width_);
  setWordWrap(false);
  // The corner shows the row count instead of selecting every cell, which this grid never does.
  setCornerButtonEnabled(false);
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

QString GridView::FieldText(int column) const {
  if (column < static_cast<int>(field_texts_.size())) return field_texts_[column];
  return column < static_cast<int>(arrangement_.filters.size()) ? arrangement_.filters[column]
                                                                : QString();
}

void GridView::ShowArrangement() {
  QHeaderView* titles = horizontalHeader();
  const bool sorted = row_finding_ && arrangement_.order != SortOrder::kTable;
  titles->setSortIndicator(
      sorted ? arrangement_.sort_column : -1,
      arrangement_.order == SortOrder::kDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  const TDataSet* dataset = ShowsDataSet() ? DataSet() : nullptr;
  for (int column = 0; column < model_.columnCount(); ++column) {
    const QString text = FieldText(column);
    filter_header_->SetText(column, text);
    const auto& filters = arrangement_.filters;
    const QString applied = column < static_cast<int>(filters.size()) ? filters[column] : QString();
    const bool by_number = dataset != nullptr && column < dataset->FieldCount() &&
                           FiltersByNumber(*dataset->Fields(column));
    const FilterExpression expression = ReadFilterExpression(text, by_number);
    if (expression.kind == FilterExpression::Kind::kUnreadable) {
      filter_header_->SetMark(column, FilterHeader::Mark::kUnreadable,
                              UnreadableFilterNote(expression.problem));
    } else if (text != applied) {
      filter_header_->SetMark(
          column, FilterHeader::Mark::kNotApplied,
          QStringLiteral("Not applied: the rows shown are not filtered by this text, since the "
                         "filtering was stopped or failed. Enter applies it."));
    } else {
      filter_header_->SetMark(column, FilterHeader::Mark::kNone, QString());
    }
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
  if (!Arrange(wanted) || !ShowsDataSet()) return;
  // A new order is looked at from its top (the nulls a sort puts first, say): the first row
  // becomes current, and the grid shows it.
  TDataSet* dataset = DataSet();
  if (!dataset->IsEmpty() && CurrentPosition() != 0) {
    RunHandler([&] { dataset->First(); });
    SyncCurrentFromDataSet();
  }
  scrollToTop();
}

void GridView::FilterEdited(int column, const QString& text) {
  if (!row_finding_ || column < 0) return;
  if (static_cast<int>(field_texts_.size()) <= column) field_texts_.resize(column + 1);
  field_texts_[column] = text;
  if (in_arrange_) {
    // Typed while the rows are being arranged: the work takes it in at its next check.
    typed_.emplace_back(column, text);
    return;
  }
  RowArrangement wanted = arrangement_;
  if (static_cast<int>(wanted.filters.size()) <= column) wanted.filters.resize(column + 1);
  wanted.filters[column] = text;
  Arrange(wanted);
}

bool GridView::FilterEntered(int column) {
  if (in_arrange_ || filter_header_->MarkOf(column) != FilterHeader::Mark::kNotApplied) {
    return true;
  }
  FilterEdited(column, FieldText(column));
  return filter_header_->MarkOf(column) != FilterHeader::Mark::kNotApplied;
}

void GridView::TakeTyped(RowArrangement& arrangement) {
  for (const auto& [column, text] : typed_) {
    if (static_cast<int>(arrangement.filters.size()) <= column) {
      arrangement.filters.resize(column + 1);
    }
    arrangement.filters[column] = text;
  }
  typed_.clear();
}

QWidget* GridView::FocusedFilterField() const {
  QWidget* focus = QApplication::focusWidget();
  for (int column = 0; QLineEdit* field = filter_header_->Field(column); ++column) {
    if (field == focus) return field;
  }
  return nullptr;
}

bool GridView::Arrange(const RowArrangement& wanted) {
  const bool nested = std::exchange(in_arrange_, true);
  struct Done {
    bool& in_arrange;
    bool nested;
    ~Done() { in_arrange = nested; }
  } restore{in_arrange_, nested};
  bool done = ArrangeOnce(wanted);
  // Keys typed as the work ended, after its last check: the rows follow them as well.
  while (done && !typed_.empty()) {
    RowArrangement next = arrangement_;
    TakeTyped(next);
    done = ArrangeOnce(next);
  }
  typed_.clear();
  return done;
}

bool GridView::ArrangeOnce(const RowArrangement& wanted) {
  TDataSet* dataset = DataSet();
  // What is shown in the end: `wanted`, with the texts typed while the work ran.
  RowArrangement attempt = wanted;
  bool done = dataset == nullptr || !dataset->Active();
  if (!done) {
    // What the dialog says: a new sort, or one applied again to rows an opening brought, is
    // sorting; a new filter text is filtering.
    const bool sorts =
        wanted.order != SortOrder::kTable &&
        (wanted.order != arrangement_.order || wanted.sort_column != arrangement_.sort_column ||
         wanted.filters == arrangement_.filters);
    // Taken before the handler runs: a box or dialog of its own may take the keyboard first.
    QWidget* typed_into = sorts ? nullptr : FocusedFilterField();
    RunHandler([&] {
      // A pending row is saved first, as any arrangement saves it, so that a change it makes
      // is known before the rows shown are trusted to stand in order.
      dataset->CheckBrowseMode();
      // Every row selected stays every row shown selected, whichever rows the arrangement shows.
      const bool every_row = selected_rows_.Count() == dataset->TableRecordCount();
      const std::vector<bool> marks =
          every_row ? std::vector<bool>() : selected_rows_.SelectedRows();
      // Typing on in a filter field picks among the rows shown, in their order, without
      // sorting them again.
      const bool among_shown = rows_as_arranged_ && Narrows(wanted, arrangement_, *dataset);
      const LongWork work = [&](const std::function<void()>& check) {
        const auto check_typed = [&] {
          check();
          if (!typed_.empty()) throw FilterRetyped();
        };
        for (;;) {
          try {
            // A check before the rows are looked at, however few they are.
            check_typed();
            ArrangeDataSet(*dataset, attempt, check_typed,
                           rows_as_arranged_ && Narrows(attempt, arrangement_, *dataset),
                           &kept_orders_);
            return;
          } catch (const FilterRetyped&) {
            TakeTyped(attempt);
          }
        }
      };
      arranging_ = true;
      try {
        if (long_work_) {
          // The rows the work goes through: those shown, when it sorts them or picks among
          // them; every row, when a filter looks at hidden ones too.
          const bool over_shown = among_shown || wanted.filters == arrangement_.filters;
          long_work_(sorts ? "Sorting" : "Filtering",
                     over_shown ? dataset->RecordCount() : dataset->TableRecordCount(), typed_into,
                     work);
        } else {
          work([] {});
        }
      } catch (...) {
        arranging_ = false;
        throw;
      }
      arranging_ = false;
      rows_as_arranged_ = true;
      if (every_row) {
        selected_rows_.SelectAll();
      } else {
        selected_rows_.SelectRows(marks);
      }
      done = true;
    });
  }
  if (done) {
    // A text given by the caller rather than typed shows in its field, unless one typed
    // since stands there.
    for (int column = 0; column < static_cast<int>(attempt.filters.size()); ++column) {
      const bool typed_since =
          std::any_of(typed_.begin(), typed_.end(),
                      [column](const auto& typed) { return typed.first == column; });
      if (!typed_since && column < static_cast<int>(field_texts_.size())) {
        field_texts_[column] = attempt.filters[column];
      }
    }
    arrangement_ = std::move(attempt);
  }
  ShowArrangement();
  if (done && ShowsDataSet() && currentIndex().isValid()) {
    // Qt moved to the current row while the scroll range still fitted the rows shown before
    // (a few, when a filter was cleared); lay the rows out now and show it.
    executeDelayedItemsLayout();
    scrollTo(currentIndex());
  }
  viewport()->update();
  return done;
}

bool GridView::CanEdit() const {
  TDataSet* dataset = DataSet();
  return Has(dgEditing) && !read_only_ && dataset != nullptr && dataset->CanModify();
}

void GridView::DataSetOpenedOrClosed() {
  rows_as_arranged_ = false;
  selection_before_insert_.reset();
  selected_rows_.SetDataSet(DataSet());
  anchor_row_ = -1;
  TDataSet* dataset = DataSet();
  // A closing keeps the orders sorts made for the next opening, which keeps them only when it
  // read the same rows, by the digest of the rows as read (a new connection proves nothing).
  if (dataset != nullptr && dataset->Active()) {
    ReadRows read{dataset->RowsDigest(), dataset->TableRecordCount(), {}};
    for (int column = 0; column < dataset->FieldCount(); ++column) {
      read.types.push_back(dataset->Fields(column)->DataType());
    }
    if (kept_rows_ != read) kept_orders_.Clear();
    kept_rows_ = std::move(read);
  }
  std::vector<QString> texts;
  for (int column = 0; column < model_.columnCount(); ++column) texts.push_back(FieldText(column));
  filter_header_->SetColumns(model_.columnCount(), texts);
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
    column_widths_.assign(static_cast<std::size_t>(dataset->FieldCount()), 0);
    for (int column = 0; column < dataset->FieldCount(); ++column) {
      const TField& field = *dataset->Fields(column);
      const int title = title_metrics.horizontalAdvance(QString::fromStdString(field.FieldName()));
      const int content = ContentWidth(field, metrics);
      const int filter = row_finding_ ? filter_header_->FieldWidthForPlaceholder() : 0;
      column_widths_[static_cast<std::size_t>(column)] =
          std::max(std::max(title, content) + 12, filter);
      horizontalHeader()->resizeSection(column, column_widths_[static_cast<std::size_t>(column)]);
    }
    FitLastColumn();
  }
  SyncCurrentFromDataSet();
  viewport()->update();
}

void GridView::RowAppeared(data::RowId row) {
  rows_as_arranged_ = false;
  kept_orders_.Clear();
  kept_rows_.reset();
  TDataSet* dataset = DataSet();
  if (selected_rows_.Count() > 0 && dataset->RowExists(row)) {
    selected_rows_.RowShownAt(dataset->View().PositionOf(row));
  }
}

void GridView::RowGone(std::size_t position) {
  // The orders kept skip the row, but another opening may read it again.
  kept_rows_.reset();
  selected_rows_.RowGoneAt(position);
}

void GridView::RowsReordered() {
  // An arrangement made elsewhere leaves no way to carry the selection over.
  if (!arranging_) {
    selected_rows_.Clear();
    rows_as_arranged_ = false;
  }
  anchor_row_ = -1;
  UpdateCorner();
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
  UpdateCorner();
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

void GridView::RunHandler(const std::function<void()>& handler) {
  ++handlers_running_;
  struct Done {
    int& running;
    ~Done() { --running; }
  } done{handlers_running_};
  run_handler_(handler);
  // A box may have taken the focus from an editor kept open with its refused text: give it back,
  // with the text selected, so that what the user types next replaces the value.
  if (handlers_running_ == 1 && HoldsRefusedValue() && refusal_.shown) {
    refusal_.editor->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(refusal_.editor.data())) line->selectAll();
  }
}

QWidget* GridView::OpenEditor() const {
  if (!editing_.isValid()) return nullptr;
  return indexWidget(editing_);
}

bool GridView::HoldsRefusedValue() const {
  if (refusal_.editor == nullptr || OpenEditor() != refusal_.editor) return false;
  const auto* line = qobject_cast<const QLineEdit*>(refusal_.editor.data());
  return line == nullptr || line->text() == refusal_.text;
}

bool GridView::ShowsDataSet() const {
  const TDataSet* dataset = DataSet();
  return dataset != nullptr && dataset->Active();
}

int GridView::TableRowCount() const { return ShowsDataSet() ? DataSet()->TableRecordCount() : 0; }

int GridView::UnsavedRowCount() const {
  return ShowsDataSet() && DataSet()->State() == dsInsert && !CanEdit() ? 1 : 0;
}

void GridView::SetLastFill(std::optional<LastFillFigures> figures) {
  corner_->SetLastFill(std::move(figures));
}

void GridView::UpdateCorner() {
  corner_->setFont(horizontalHeader()->font());
  const QFontMetrics metrics(corner_->font());
  // Room for the count and the header section's own margins. A filter shows fewer rows than the
  // table holds: the room stays that of the table's count, so that the columns, and the filter
  // field being typed into, do not move sideways at every key.
  const QString widest =
      ShowsDataSet() ? GroupedCount(std::max(RowCount(), TableRowCount())) : corner_->Text();
  const int wanted = std::max(indicator_width_, metrics.horizontalAdvance(widest) + 12);
  if (verticalHeader()->minimumWidth() != wanted) {
    verticalHeader()->setMinimumWidth(wanted);
    updateGeometries();
  }
  corner_->update();
}

void GridView::FitLastColumn() {
  const QHeaderView* header = horizontalHeader();
  int last = -1;
  int others = 0;
  for (int visual = header->count() - 1; visual >= 0; --visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    if (last < 0) {
      last = logical;
    } else {
      others += header->sectionSize(logical);
    }
  }
  if (last < 0 || last >= static_cast<int>(column_widths_.size())) return;
  const int wanted =
      std::max(column_widths_[static_cast<std::size_t>(last)], viewport()->width() - others);
  if (header->sectionSize(last) == wanted) return;
  fitting_last_column_ = true;
  horizontalHeader()->resizeSection(last, wanted);
  fitting_last_column_ = false;
}

void GridView::AlignTopRow() {
  // Qt scrolls the last row to the bottom edge once the scroll bar is at its end, which leaves
  // the top row cut by the titles; the rows from the scroll bar's row on fit whole.
  const QScrollBar* bar = verticalScrollBar();
  if (verticalScrollMode() != ScrollPerItem || bar->maximum() <= 0 ||
      bar->value() != bar->maximum()) {
    return;
  }
  QHeaderView* rows = verticalHeader();
  const int top = rows->sectionPosition(rows->logicalIndex(bar->value()));
  if (rows->offset() == top) return;
  rows->setOffset(top);
  viewport()->update();
}

void GridView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  AlignTopRow();
}

void GridView::updateGeometries() {
  QTableView::updateGeometries();
  AlignTopRow();
  // The room for the cells may have changed (the window, a scroll bar, the indicator's width).
  if (!fitting_last_column_) FitLastColumn();
  // Over the table view's own corner button, wherever the view put it.
  if (auto* own = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    corner_->setGeometry(own->geometry());
    corner_->setVisible(!own->isHidden());
    corner_->raise();
  }
}

std::vector<std::size_t> GridView::RowsToCopy() const {
  std::vector<std::size_t> positions;
  const TDataSet* dataset = DataSet();
  if (!ShowsDataSet() || dataset->IsEmpty()) return positions;
  if (selected_rows_.Count() == 0) {
    if (CurrentPosition() >= 0) positions.push_back(static_cast<std::size_t>(CurrentPosition()));
    return positions;
  }
  positions.reserve(static_cast<std::size_t>(selected_rows_.Count()));
  selected_rows_.ForEachPosition([&](std::size_t position) { positions.push_back(position); });
  return positions;
}

std::vector<int> GridView::FieldsInViewOrder() const {
  std::vector<int> fields;
  const QHeaderView* header = horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical)) fields.push_back(logical);
  }
  return fields;
}

bool GridView::CellIsCutOff(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  return delegate_.IsCutOff(option, index);
}

void GridView::CopyRowsToClipboard() {
  const std::vector<std::size_t> rows = RowsToCopy();
  if (rows.empty()) return;
  QGuiApplication::clipboard()->setMimeData(
      ClipboardData(WriteClipboardRows(*DataSet(), FieldsInViewOrder(), rows)));
}

void GridView::CommitPendingEditor() {
  if (QWidget* editor = OpenEditor()) {
    explicit_commit_ = true;
    commitData(editor);
    explicit_commit_ = false;
  }
  if (HoldsRefusedValue() && refusal_.error) {
    refusal_.shown = true;
    std::rethrow_exception(refusal_.error);
  }
}

void GridView::ValueRefused(const QString& text, std::exception_ptr error) {
  QWidget* editor = committing_ != nullptr ? committing_ : OpenEditor();
  const bool told = refusal_.shown && refusal_.editor == editor && refusal_.text == text;
  refusal_.editor = editor;
  refusal_.text = text;
  refusal_.error = std::move(error);
  refusal_.shown = told;
  // A commit before a post raises the refusal itself; any other is shown when the event is over,
  // when Qt no longer holds the editor.
  if (told || explicit_commit_ || refusal_.show_scheduled) return;
  refusal_.show_scheduled = true;
  QMetaObject::invokeMethod(
      this, [this] { ShowPendingRefusal(); }, Qt::QueuedConnection);
}

void GridView::ShowPendingRefusal() {
  refusal_.show_scheduled = false;
  if (refusal_.shown || !HoldsRefusedValue() || !refusal_.error) return;
  refusal_.shown = true;
  const std::exception_ptr error = refusal_.error;
  RunHandler([&] { std::rethrow_exception(error); });
}

void GridView::commitData(QWidget* editor) {
  // While a handler runs, Qt commits only because a box took the focus: the value stays in the
  // editor for the user to confirm. An editor the grid closed already (Enter that saved) still
  // has Qt's queued commit and close to come: nothing is left to do for it.
  if ((HandlerRunning() && !explicit_commit_) || editor != OpenEditor()) return;
  committing_ = editor;
  QTableView::commitData(editor);
  committing_ = nullptr;
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Closing while a handler runs would have a box's event loop delete an editor that Qt's frames
  // below still hold.
  if (HandlerRunning() || editor != OpenEditor()) return;
  if (editor == refusal_.editor && HoldsRefusedValue()) {
    // A refused value stays in its editor to be mended; only Esc gives it up.
    if (hint != QAbstractItemDelegate::RevertModelCache) return;
    refusal_.editor = nullptr;
    refusal_.error = nullptr;
  }
  QTableView::closeEditor(editor, hint);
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
  if (syncing_ || rows_changing_ || !current.isValid()) return;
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
  UserActs();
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

bool GridView::IsLeaveKey(const QKeyEvent& event, bool* forward) {
  if ((event.modifiers() & Qt::ControlModifier) == 0) return false;
  if (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab) return false;
  *forward = event.key() == Qt::Key_Tab && (event.modifiers() & Qt::ShiftModifier) == 0;
  return true;
}

void GridView::FocusNeighbour(bool forward) {
  QWidget* widget = this;
  // The focus chain is a ring; the grid's own parts (viewport, scroll bars, editor) follow it.
  for (;;) {
    widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain();
    if (widget == nullptr || widget == this) return;
    if (isAncestorOf(widget) || widget->window() != window()) continue;
    if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisible() ||
        !widget->isEnabled()) {
      continue;
    }
    widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
}

void GridView::keyPressEvent(QKeyEvent* event) {
  UserActs();
  if (bool forward = true; IsLeaveKey(*event, &forward)) {
    FocusNeighbour(forward);
    return;
  }
  TDataSet* dataset = DataSet();
  const bool active = dataset != nullptr && dataset->Active();
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (event->matches(QKeySequence::Copy)) {
    CopyRowsToClipboard();
    return;
  }
  if (active && Has(dgMultiSelect) && event->matches(QKeySequence::SelectAll)) {
    RunHandler([&] { dataset->CheckBrowseMode(); });
    if (dataset->State() != dsBrowse) {
      model_.RememberFailedPost();
      return;
    }
    selected_rows_.SelectAll();
    viewport()->update();
    return;
  }
  if (active && key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
    if (!CanEdit()) return;
    std::vector<bool> marks =
        Has(dgMultiSelect) ? selected_rows_.SelectedRows() : std::vector<bool>();
    RunHandler([&] { dataset->Insert(); });
    if (dataset->State() == dsInsert && Has(dgMultiSelect)) {
      // The selection follows the new row, as it follows any move; giving the row up brings
      // back the selection it replaced.
      selection_before_insert_ = std::move(marks);
      selected_rows_.Clear();
      selected_rows_.Insert(dataset->GetBookmark());
      anchor_row_ = CurrentPosition();
      viewport()->update();
    }
    return;
  }
  if (active && key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
    if (CanEdit() && !dataset->IsEmpty()) {
      RunHandler([&] {
        // The row the question names is the row that goes, whatever moved while it was asked.
        const TBookmark row = dataset->GetBookmark();
        const QString name =
            dataset->State() == dsInsert ? QStringLiteral("the new row") : RowName(*dataset);
        if (Has(dgConfirmDelete) &&
            !confirm_(QStringLiteral("Delete ") + name + QLatin1Char('?'))) {
          return;
        }
        if (!dataset->BookmarkValid(row)) return;
        if (!(dataset->GetBookmark() == row)) dataset->GotoBookmark(row);
        dataset->Delete();
      });
    }
    return;
  }
  const bool editing = active && (dataset->State() == dsEdit || dataset->State() == dsInsert);
  if (editing && key == Qt::Key_Escape) {
    CancelRow();
    return;
  }
  if (editing && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // The post commits the open editor first; a refused value or a failed save leaves the row
    // in edit, and the close Qt has queued for the editor does not post it again.
    RunHandler([&] { dataset->Post(); });
    if (dataset->State() != dsBrowse) {
      model_.RememberFailedPost();
    } else if (QWidget* editor = OpenEditor()) {
      // Saved: the editor goes now, not when Qt's queued close comes, so that a key typed
      // meanwhile (keys come in a batch on a busy machine) opens the cell afresh instead of
      // landing after the old text.
      closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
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
    CancelRow();
  }
}

void GridView::CancelRow() {
  TDataSet* dataset = DataSet();
  const bool inserting = dataset->State() == dsInsert;
  RunHandler([&] { dataset->Cancel(); });
  if (inserting && dataset->State() == dsBrowse && selection_before_insert_) {
    selected_rows_.SelectRows(*selection_before_insert_);
    selection_before_insert_.reset();
    anchor_row_ = CurrentPosition();
    viewport()->update();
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
  if (!allowed || !QTableView::edit(index, trigger, event)) return false;
  editing_ = index;
  // Qt opens an editor with its text selected, so that typing replaces it: right for a key typed
  // into the cell and for the next cell after Tab or Shift+Tab. F2 and a double click are asked
  // to amend the value: the caret goes to its end.
  if (trigger == QAbstractItemView::EditKeyPressed || trigger == QAbstractItemView::DoubleClicked) {
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index))) line->end(false);
  }
  return true;
}

}  // namespace forms
