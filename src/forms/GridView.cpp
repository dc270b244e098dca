#include "forms/GridView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>

#include "data/DataSet.h"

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
// DataSetModel

DataSetModel::DataSetModel(GridView& view) : QAbstractTableModel(&view), view_(view) {}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) return {};
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active() || index.row() >= dataset->RecordCount() ||
      index.column() >= dataset->FieldCount()) {
    return {};
  }
  if (role == Qt::TextAlignmentRole) {
    const TFieldType type = dataset->Fields(index.column())->DataType();
    const bool number = type == ftInteger || type == ftFloat;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  return QString::fromStdString(
      VarToStr(dataset->ValueAt(static_cast<std::size_t>(index.row()), index.column())));
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active()) return {};
  if (orientation == Qt::Horizontal) {
    if (section >= dataset->FieldCount()) return {};
    return QString::fromStdString(dataset->Fields(section)->FieldName());
  }
  if (section != dataset->RecNo() - 1) return QString();
  switch (dataset->State()) {
    case dsInsert:
      return QStringLiteral("*");
    case dsEdit:
      return QStringLiteral("\u270E");
    default:
      return QStringLiteral("\u25B6");
  }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (view_.CanEdit()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !view_.CanEdit()) return false;
  // While an error of this or a post is shown, the editor loses focus and commits again: ignore
  // that, so that one bad value gives one message.
  if (busy_) return false;
  // One keystroke can commit the same editor twice (the post asks for pending input, and the
  // editor commits as it closes): a value refused once in this event is not reported again.
  const QString text_given = value.toString();
  if (rejected_.pending && rejected_.row == index.row() && rejected_.column == index.column() &&
      rejected_.text == text_given) {
    return false;
  }
  busy_ = true;
  bool stored = false;
  bool refused = true;
  view_.RunHandler([&] {
    TDataSet* dataset = DataSet();
    if (dataset->RecNo() - 1 != index.row()) dataset->SetRecNo(index.row() + 1);
    TField* field = dataset->Fields(index.column());
    // An editor closed without a change leaves the row unmodified, so that moving on drops it.
    // The editor was given the text as shown, which is not always the stored bytes (bytes that
    // are not UTF-8 show as replacement characters), so the shown text is what it is compared
    // with: the stored value is never rewritten by merely opening and closing an editor.
    refused = false;
    if (text_given == QString::fromStdString(field->AsString())) return;
    if (!DataSource()->Edit()) return;
    refused = true;
    field->SetAsString(text_given.toStdString());
    refused = false;
    stored = true;
  });
  busy_ = false;
  if (refused) {
    rejected_ = {true, index.row(), index.column(), text_given};
    QMetaObject::invokeMethod(
        this, [this] { rejected_.pending = false; }, Qt::QueuedConnection);
  }
  return stored;
}

bool DataSetModel::submit() {
  TDataSet* dataset = DataSet();
  // Qt also submits whenever the current row changes, including when the grid follows the
  // dataset to its current row: that is no reason to post.
  if (dataset == nullptr || view_.Syncing() ||
      (dataset->State() != dsEdit && dataset->State() != dsInsert)) {
    return true;
  }
  // One user action may submit twice (the row change and the editor closing): a post that
  // failed is not tried again in the same event, and nothing is tried while its error shows.
  if (submit_failed_ || busy_) return false;
  busy_ = true;
  view_.RunHandler([&] { dataset->Post(); });
  busy_ = false;
  if (dataset->State() != dsBrowse) RememberFailedPost();
  return !submit_failed_;
}

void DataSetModel::RememberFailedPost() {
  if (submit_failed_) return;
  submit_failed_ = true;
  QMetaObject::invokeMethod(
      this, [this] { submit_failed_ = false; }, Qt::QueuedConnection);
}

void DataSetModel::DataChanged(const TDataChange& change) {
  switch (change.event) {
    case TDataEvent::ActiveChanged: {
      TDataSet* dataset = DataSet();
      const bool active = dataset != nullptr && dataset->Active();
      beginResetModel();
      rows_ = active ? dataset->RecordCount() : 0;
      columns_ = active ? dataset->FieldCount() : 0;
      structural_changes_ = 0;
      rows_changed_ = false;
      endResetModel();
      view_.DataSetOpenedOrClosed();
      return;
    }
    case TDataEvent::RowInserted:
    case TDataEvent::RowDeleted:
      if (structural_changes_++ == 0) single_change_ = change;
      if (change.event == TDataEvent::RowDeleted) view_.RowGone(change.row);
      break;
    case TDataEvent::RowChanged:
      rows_changed_ = true;
      break;
    case TDataEvent::Scrolled:
    case TDataEvent::StateChanged:
      break;  // the flush moves the grid's current cell and repaints the indicator
    case TDataEvent::UpdateData:
      view_.CommitPendingEditor();
      return;
  }
  ScheduleFlush();
}

void DataSetModel::ScheduleFlush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

void DataSetModel::Flush() {
  flush_scheduled_ = false;
  TDataSet* dataset = DataSet();
  const int actual = dataset != nullptr && dataset->Active() ? dataset->RecordCount() : 0;
  if (structural_changes_ == 1 && single_change_.event == TDataEvent::RowInserted &&
      actual == rows_ + 1 && dataset->RowExists(single_change_.row)) {
    const int position = static_cast<int>(dataset->PositionOf(single_change_.row));
    beginInsertRows({}, position, position);
    rows_ = actual;
    endInsertRows();
  } else if (structural_changes_ == 1 && single_change_.event == TDataEvent::RowDeleted &&
             actual == rows_ - 1) {
    const int position = static_cast<int>(single_change_.position);
    beginRemoveRows({}, position, position);
    rows_ = actual;
    endRemoveRows();
  } else if (structural_changes_ > 0 || actual != rows_) {
    beginResetModel();
    rows_ = actual;
    endResetModel();
  }
  if (structural_changes_ == 0 && rows_changed_ && rows_ > 0 && columns_ > 0) {
    // Qt repaints what is visible; naming the exact rows would cost a lookup per change.
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
  }
  structural_changes_ = 0;
  rows_changed_ = false;
  view_.SyncCurrentFromDataSet();
}

// ---------------------------------------------------------------------------------------------
// GridDelegate

GridDelegate::GridDelegate(GridView& view) : QStyledItemDelegate(&view), view_(view) {}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
  // A line editor the user never typed into hands nothing back, even where it holds the text
  // differently from how it was given (a line editor keeps no line breaks).
  if (auto* line = qobject_cast<QLineEdit*>(editor); line != nullptr && !line->isModified()) return;
  QStyledItemDelegate::setModelData(editor, model, index);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const TBookmarkList& selected = view_.selected_rows();
  TDataSet* dataset = selected.DataSet();
  bool is_selected = false;
  if (selected.Count() > 0 && dataset != nullptr && dataset->Active() &&
      index.row() < dataset->RecordCount()) {
    is_selected = selected.Contains(
        dataset->BookmarkOf(dataset->RowIdAt(static_cast<std::size_t>(index.row()))));
  }
  if (is_selected) {
    option->state |= QStyle::State_Selected;
  } else {
    option->state &= ~QStyle::State_Selected;
  }
}

// ---------------------------------------------------------------------------------------------
// GridView

GridView::GridView(QWidget* parent, HandlerRunner run_handler, Confirmer confirm)
    : QTableView(parent),
      run_handler_(std::move(run_handler)),
      confirm_(std::move(confirm)),
      model_(*this),
      delegate_(*this) {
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

bool GridView::CanEdit() const {
  TDataSet* dataset = DataSet();
  return Has(dgEditing) && !read_only_ && dataset != nullptr && dataset->CanModify();
}

void GridView::DataSetOpenedOrClosed() {
  selected_rows_.SetDataSet(DataSet());
  anchor_row_ = -1;
  TDataSet* dataset = DataSet();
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

void GridView::RowGone(data::RowId row) { selected_rows_.Forget(row); }

void GridView::SyncCurrentFromDataSet() {
  TDataSet* dataset = DataSet();
  verticalHeader()->viewport()->update();
  if (dataset == nullptr || !dataset->Active()) return;
  const int row = dataset->RecNo() - 1;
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
  if (dataset->RecNo() - 1 == row) return true;
  if (model_.SubmitFailed()) return false;  // already refused and reported in this event
  RunHandler([&] { dataset->SetRecNo(row + 1); });
  if (dataset->RecNo() - 1 == row) return true;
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
  if (dataset == nullptr || dataset->RecNo() - 1 != row) return;  // the move was refused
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
  if (dataset == nullptr || dataset->RecNo() - 1 != index.row()) return;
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
