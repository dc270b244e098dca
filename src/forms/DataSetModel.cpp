#include "forms/DataSetModel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>
#include <cstddef>
#include <exception>
#include <limits>

#include "data/DataSet.h"
#include "forms/CellText.h"
#include "forms/GridView.h"

namespace forms {

// ---------------------------------------------------------------------------------------------
// DataSetModel

namespace {

// The view of a model that no widget shows: nothing to edit, nothing to follow.
class NoView final : public DataSetModelView {
 public:
  bool CanEdit() const override { return false; }
  void RunHandler(const std::function<void()>& handler) override { handler(); }
  bool HandlerRunning() const override { return false; }
  void ValueRefused(const QString&, std::exception_ptr) override {}
  bool HoldsRefusedValue() const override { return false; }
  bool Syncing() const override { return false; }
  void DataSetOpenedOrClosed() override {}
  void RowAppeared(data::RowId) override {}
  void RowGone(std::size_t) override {}
  void RowValuesChanged() override {}
  void RowsReordered() override {}
  void SyncCurrentFromDataSet() override {}
  void CommitPendingEditor() override {}
};

DataSetModelView& NoViewAtAll() {
  static NoView none;
  return none;
}

}  // namespace

DataSetModel::DataSetModel(QObject* parent) : DataSetModel(parent, NoViewAtAll()) {}

DataSetModel::DataSetModel(QObject* parent, DataSetModelView& view)
    : QAbstractTableModel(parent), view_(view) {}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole &&
      role != Qt::ToolTipRole && role != kIsNullRole) {
    return {};
  }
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
  const data::RowId row = dataset->View().IdAt(static_cast<std::size_t>(index.row()));
  const Variant value = dataset->ValueOf(row, index.column());
  switch (role) {
    case kIsNullRole:
      return value.IsNull();
    case Qt::DisplayRole:
      // Null has no text: the delegate draws it.
      return value.IsNull() ? QVariant() : QVariant(ShownCellText(value));
    case Qt::ToolTipRole:
      return value.IsNull() ? QVariant() : QVariant(CellToolTipText(value));
    default:
      // The editor opens on the whole value, empty for null.
      return WholeCellText(value);
  }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const bool tip = role == Qt::ToolTipRole && orientation == Qt::Vertical;
  if (role != Qt::DisplayRole && !tip) return {};
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active()) return {};
  if (orientation == Qt::Horizontal) {
    if (section >= dataset->FieldCount()) return {};
    return QString::fromStdString(dataset->Fields(section)->FieldName());
  }
  if (section < 0 || section >= dataset->RecordCount() ||
      dataset->View().IdAt(static_cast<std::size_t>(section)) != dataset->CurrentRow()) {
    return QString();
  }
  if (dataset->State() == dsInsert && !view_.CanEdit()) {
    // A row being added where the user cannot add rows is the program's own, left by a save
    // that failed (a value the table refused): it is shown, and said, as not saved.
    return tip ? QStringLiteral("Not saved: the database refused this row")
               : QStringLiteral("\u2717");
  }
  if (tip) return {};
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
  // Qt calls this from inside its commit of the editor, which it still holds: nothing here may
  // show a box (its event loop could delete the editor). A refusal goes to the view.
  const QString text_given = value.toString();
  try {
    TDataSet* dataset = DataSet();
    const data::RowId row = dataset->View().IdAt(static_cast<std::size_t>(index.row()));
    if (dataset->CurrentRow() != row) dataset->GotoBookmark(dataset->BookmarkOf(row));
    TField* field = dataset->Fields(index.column());
    // An editor closed without a change leaves the row unmodified, so that moving on drops it.
    // The editor was given the text as shown, which is not always the stored bytes (bytes that
    // are not UTF-8 show as replacement characters), so the shown text is what it is compared
    // with: the stored value is never rewritten by merely opening and closing an editor.
    if (text_given == QString::fromStdString(field->AsString())) return false;
    if (!DataSource()->Edit()) return false;
    field->SetAsString(text_given.toStdString());
    return true;
  } catch (...) {
    view_.ValueRefused(text_given, std::current_exception());
    return false;
  }
}

bool DataSetModel::submit() {
  TDataSet* dataset = DataSet();
  // Qt also submits whenever the current row changes, including when the grid follows the
  // dataset to its current row: that is no reason to post.
  if (dataset == nullptr || view_.Syncing() ||
      (dataset->State() != dsEdit && dataset->State() != dsInsert)) {
    return true;
  }
  // While a grid handler runs (its box may be open) a submit is an echo of a focus change; a
  // refused value still in its editor is not posted around; and a post that failed is not
  // tried again in the same event.
  if (view_.HandlerRunning() || view_.HoldsRefusedValue() || submit_failed_) return false;
  view_.RunHandler([&] { dataset->Post(); });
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
    case TDataEvent::Reordered:
      beginResetModel();
      rows_ = DataSet()->RecordCount();
      structural_changes_ = 0;
      rows_changed_ = false;
      endResetModel();
      view_.RowsReordered();
      view_.SyncCurrentFromDataSet();
      return;
    case TDataEvent::RowInserted:
    case TDataEvent::RowDeleted:
      if (structural_changes_++ == 0) single_change_ = change;
      if (change.event == TDataEvent::RowDeleted) {
        view_.RowGone(change.position);
      } else {
        view_.RowAppeared(change.row);
      }
      break;
    case TDataEvent::RowChanged:
      rows_changed_ = true;
      view_.RowValuesChanged();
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

bool GridDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    view_.UserActs();
    // Ctrl+Tab leaves the grid from its editor too (Qt's delegate takes any Tab for the next
    // cell); the editor commits as it loses the focus.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (bool forward = true; GridView::IsLeaveKey(*key, &forward)) {
      view_.FocusNeighbour(forward);
      return true;
    }
    if (auto* line = qobject_cast<QLineEdit*>(object);
        line != nullptr && key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
      line->end(false);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setMaxLength(std::numeric_limits<int>::max());
  }
  return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static const char* const kFilled = "recordcopy-editor-filled";
  if (auto* line = qobject_cast<QLineEdit*>(editor);
      line != nullptr && line->property(kFilled).toBool()) {
    // Qt gives an open editor the cell's text again whenever the model tells of a change (the
    // post of another cell of its row, say): the same text is no news, and text the user typed
    // for the row being edited is not taken back. A row whose edit ended without it (Esc on the
    // grid) shows its value again.
    if (line->text() == index.data(Qt::EditRole).toString()) return;
    const TDataSet* dataset = view_.model().DataSet();
    const bool pending =
        dataset != nullptr && (dataset->State() == dsEdit || dataset->State() == dsInsert);
    if (line->isModified() && pending) return;
  }
  editor->setProperty(kFilled, true);
  QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
  // A line editor the user never typed into hands nothing back, even where it holds the text
  // differently from how it was given (a line editor keeps no line breaks).
  if (auto* line = qobject_cast<QLineEdit*>(editor); line != nullptr && !line->isModified()) return;
  QStyledItemDelegate::setModelData(editor, model, index);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.data(kIsNullRole).toBool()) {
    option->text = kNullCellText;
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->font.setItalic(true);
    option->fontMetrics = QFontMetrics(option->font);
    const QColor grey = option->palette.color(QPalette::Disabled, QPalette::Text);
    option->palette.setColor(QPalette::Text, grey);
    QColor light = option->palette.color(QPalette::HighlightedText);
    light.setAlphaF(0.7f);
    option->palette.setColor(QPalette::HighlightedText, light);
  }
  const TBookmarkList& selected = view_.selected_rows();
  if (selected.Count() > 0 && selected.ContainsPosition(static_cast<std::size_t>(index.row()))) {
    option->state |= QStyle::State_Selected;
  } else {
    option->state &= ~QStyle::State_Selected;
  }
}

bool GridDelegate::IsCutOff(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(kIsNullRole).toBool()) return false;
  QStyleOptionViewItem shown = option;
  initStyleOption(&shown, index);
  if (shown.text.endsWith(kCutMark) && shown.text != index.data(Qt::EditRole).toString()) {
    return true;  // a prefix or the first line of the value
  }
  // The room the style leaves for text: the cell less a margin on either side.
  const QWidget* widget = shown.widget;
  const QStyle* style = widget != nullptr ? widget->style() : nullptr;
  const int margin =
      style != nullptr ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 : 3;
  return shown.fontMetrics.horizontalAdvance(shown.text) > shown.rect.width() - 2 * margin;
}

bool GridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (!index.isValid() || !IsCutOff(option, index)) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QString text = index.data(Qt::ToolTipRole).toString();
  // A value is never read as markup, and a long one wraps instead of running off the screen.
  if (Qt::mightBeRichText(text) || text.size() > 80) {
    text = Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
  }
  QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
  return true;
}

}  // namespace forms
