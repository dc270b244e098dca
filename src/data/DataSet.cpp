/*
 * Implements the dataset's life cycle on top of a shared, copy-on-write `data::Reading`. Opening
 * lets the subclass's LoadRows fill a fresh reading, or take over another dataset's, then binds
 * `view_` to its rows and builds one TField per field definition. Moves walk `current_` through
 * `view_` and report to every TDataSource in `sources_`. Editing keeps the row being changed in
 * `pending_`, `original_` and `modified_`. Post hands these to the subclass's Write hooks first,
 * and only when they return does it take a private copy of the rows (OwnRows) and store the result
 * in memory.
 */
#include "data/DataSet.h"

#include <algorithm>
#include <utility>

#include "data/DataSource.h"
#include "data/Names.h"

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// The loop walks a copy of `sources_`, so it does not depend on that list staying the same while
// each source unhooks.
TDataSet::~TDataSet() {
  // Views must not see a dataset that is half destroyed: unhook first, quietly.
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->SetDataSet(nullptr);
  state_ = dsInactive;
}

std::string TDataSet::DisplayName() const { return Name().empty() ? "dataset" : Name(); }

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (!value) {
    DoClose();
    return;
  }
  // Reset before loading, because the Loader holds a reference to this counter and increments it
  // on each EndRow; RowsRead reports it while the dataset is still opening.
  rows_read_ = 0;
  auto reading = std::make_shared<data::Reading>();
  Loader loader(*reading, rows_read_);
  LoadRows(loader);  // on failure, what was read goes with `reading`
  // A shared reading is shown as it is; any fields the loader collected are ignored, and no null
  // row is built for it.
  if (loader.shared_) {
    ShowReading(std::move(loader.shared_));
  } else {
    // Builds the placeholder row: one null value per field, stored in the reading's arena.
    // StartPending copies it into each row it inserts.
    reading->rows.FinishFilling();
    reading->fields = std::move(loader.fields_);
    data::RowArena::Writer nulls(reading->arena);
    for (std::size_t i = 0; i < reading->fields.size(); ++i) nulls.Null();
    reading->null_row = nulls.Finish();
    ShowReading(std::move(reading));
  }
  // A new generation on each opening makes older bookmarks fail BookmarkValid even when row ids
  // repeat: {generation 3, row 5} is no longer valid once the dataset has reopened as generation
  // 4.
  ++generation_;
  for (std::size_t i = 0; i < reading_->fields.size(); ++i) {
    fields_.push_back(std::make_unique<TField>(this, static_cast<int>(i), reading_->fields[i]));
  }
  current_ = view_.First();
  bof_ = true;
  // After opening, the cursor sits on the first row; `eof_` is also true only when there is no row
  // at all.
  eof_ = view_.empty();
  state_ = dsBrowse;
  Notify({TDataEvent::ActiveChanged});
}

void TDataSet::DoClose() {
  pending_.clear();
  original_.clear();
  modified_.clear();
  state_ = dsInactive;
  // Swapping in an empty reading drops this dataset's reference; the view is reset and rebound
  // before `fields_` goes.
  ShowReading(std::make_shared<data::Reading>());  // the rows go unless another dataset shows them
  fields_.clear();
  current_ = data::kNoRow;
  bof_ = eof_ = true;
  RowsReleased();
  Notify({TDataEvent::ActiveChanged});
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    if (data::SameNameIgnoringCase(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) {
    throw EDatabaseError("The view has no field '" + std::string(name) + "'");
  }
  return field;
}

int TDataSet::RecNo() const {
  // The shown position is zero-based, so the first row shown gives 1.
  return current_ == data::kNoRow ? 0 : static_cast<int>(view_.PositionOf(current_)) + 1;
}

void TDataSet::RequireActive() const {
  if (!Active()) throw EDatabaseError("The view is closed, so this cannot be done; open it first");
}

EDatabaseError TDataSet::ReadOnlyError() const {
  return EDatabaseError("The rows of this view cannot be changed: it is read-only");
}

void TDataSet::RequireEditing() const {
  if (state_ != dsEdit && state_ != dsInsert) {
    throw EDatabaseError("No row of the view is being edited or added");
  }
}

void TDataSet::MoveTo(data::RowId row) {
  // Scrolled is sent only when the current row really changes.
  if (row == current_) return;
  current_ = row;
  NotifyChange(TDataEvent::Scrolled, row);
}

void TDataSet::First() {
  RequireActive();
  CheckBrowseMode();
  MoveTo(view_.First());
  bof_ = true;
  eof_ = view_.empty();
}

void TDataSet::Last() {
  RequireActive();
  CheckBrowseMode();
  MoveTo(view_.Last());
  eof_ = true;
  bof_ = view_.empty();
}

void TDataSet::Next() {
  RequireActive();
  CheckBrowseMode();
  const data::RowId next = current_ == data::kNoRow ? data::kNoRow : view_.Next(current_);
  // At the last row, Next only sets `eof_`: the current row stays and no event is sent. Prior does
  // the same with `bof_`.
  if (next == data::kNoRow) {
    eof_ = true;
    return;
  }
  bof_ = eof_ = false;
  MoveTo(next);
}

void TDataSet::Prior() {
  RequireActive();
  CheckBrowseMode();
  const data::RowId prior = current_ == data::kNoRow ? data::kNoRow : view_.Prior(current_);
  if (prior == data::kNoRow) {
    bof_ = true;
    return;
  }
  bof_ = eof_ = false;
  MoveTo(prior);
}

void TDataSet::SetRecNo(int position) {
  RequireActive();
  CheckBrowseMode();
  if (view_.empty()) return;
  // View is not empty here, so the clamp range is valid. With 5 rows shown, position 9 gives index
  // 4 and position 0 gives index 0.
  const std::size_t index = static_cast<std::size_t>(std::clamp(position, 1, RecordCount())) - 1;
  bof_ = eof_ = false;
  MoveTo(view_.IdAt(index));
}

TBookmark TDataSet::GetBookmark() const {
  if (current_ == data::kNoRow) return {};
  return {generation_, current_};
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  return Active() && bookmark.generation == generation_ && view_.Contains(bookmark.row);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  RequireActive();
  CheckBrowseMode();
  if (!BookmarkValid(bookmark)) {
    throw EDatabaseError("The row is no longer in the view");
  }
  bof_ = eof_ = false;
  MoveTo(bookmark.row);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Null bookmarks need no validity check: two nulls compare equal, and a null sorts before any
  // real row.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (!BookmarkValid(a) || !BookmarkValid(b)) {
    throw EDatabaseError("The rows to compare are no longer in the view");
  }
  if (a.row == b.row) return 0;
  return view_.PositionOf(a.row) < view_.PositionOf(b.row) ? -1 : 1;
}

std::vector<TBookmark> TDataSet::AllBookmarks() const {
  std::vector<TBookmark> all;
  all.reserve(view_.size());
  view_.ForEach(0, view_.size(), [&](data::RowId row) { all.push_back({generation_, row}); });
  return all;
}

void TDataSet::ArrangeRows(const std::function<void(data::RowView&)>& arrange) {
  RequireActive();
  CheckBrowseMode();
  arrange(view_);
  // The arrangement may hide the current row; the first row shown then takes its place, or kNoRow
  // when nothing is shown.
  if (current_ == data::kNoRow || !view_.Contains(current_)) current_ = view_.First();
  bof_ = true;
  eof_ = view_.empty();
  Notify({TDataEvent::Reordered, current_});
}

void TDataSet::ShowReading(std::shared_ptr<data::Reading> reading) {
  view_.Reset();
  reading_ = std::move(reading);
  view_.Bind(reading_->rows);
}

void TDataSet::OwnRows() {
  // A use count of 1 means no other dataset holds this reading, so there is nothing to copy.
  if (reading_.use_count() <= 1) return;
  reading_ = std::make_shared<data::Reading>(*reading_);
  view_.Bind(reading_->rows);  // the same ids in the copy: the arrangement holds
}

void TDataSet::StartPending(TDataSetState state, bool at_end) {
  OwnRows();
  state_ = state;
  modified_.assign(fields_.size(), false);
  if (state == dsInsert) {
    pending_.assign(fields_.size(), Variant());
    original_.clear();
    // Before the current row, both in the rows' own order and in the order shown.
    const bool before_current = !at_end && current_ != data::kNoRow;
    data::RowStore<data::PackedRow>& rows = reading_->rows;
    const std::size_t stored_at = before_current ? rows.PositionOf(current_) : rows.size();
    const std::size_t shown_at = before_current ? view_.PositionOf(current_) : view_.size();
    // The new row's id comes from InsertAt, and its storage starts as the null row. The view then
    // places the row at `shown_at`, which may differ from its stored position.
    current_ = rows.InsertAt(stored_at, reading_->null_row);
    view_.RowInserted(current_, shown_at);
    bof_ = eof_ = false;
    NotifyChange(TDataEvent::RowInserted, current_);
    NotifyChange(TDataEvent::Scrolled, current_);
  } else {
    // An edit decodes the current row once: `original_` keeps the values as read for FieldChanged
    // and WriteUpdate, and `pending_` starts as a copy of them.
    reading_->arena.Decode(reading_->rows[current_], reading_->fields.size(), original_);
    pending_ = original_;
  }
  NotifyChange(TDataEvent::StateChanged, current_);
}

void TDataSet::EndPending() {
  state_ = dsBrowse;
  pending_.clear();
  original_.clear();
  modified_.clear();
  NotifyChange(TDataEvent::StateChanged, current_);
}

void TDataSet::Edit() {
  RequireActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!CanWriteRows()) throw ReadOnlyError();
  // Editing an empty dataset appends instead, so a user can start typing into an empty grid.
  if (view_.empty()) return Append();
  StartPending(dsEdit, false);
}

void TDataSet::Insert() {
  RequireActive();
  CheckBrowseMode();
  if (!CanWriteRows()) throw ReadOnlyError();
  StartPending(dsInsert, false);
}

void TDataSet::Append() {
  RequireActive();
  CheckBrowseMode();
  if (!CanWriteRows()) throw ReadOnlyError();
  StartPending(dsInsert, true);
}

bool TDataSet::FieldChanged(std::size_t index) const {
  // A value given back as it was read is no change: the stored bytes stay as they are.
  return modified_[index] && (state_ != dsEdit || !(pending_[index] == original_[index]));
}

bool TDataSet::Modified() const {
  for (std::size_t i = 0; i < modified_.size(); ++i) {
    if (FieldChanged(i)) return true;
  }
  return false;
}

void TDataSet::Post() {
  RequireEditing();
  // Views push what the user typed but has not confirmed yet.
  NotifyChange(TDataEvent::UpdateData, current_);
  // A view may have settled the row meanwhile (posted it, or dropped it as it lost the focus to
  // an error box): then nothing is pending any more, and the current row is another one.
  if (state_ != dsEdit && state_ != dsInsert) return;
  if (state_ == dsEdit) {
    // An edit that changed nothing is cancelled: no statement is sent to the database.
    if (!Modified()) return Cancel();
    std::vector<bool> changed(modified_.size());
    for (std::size_t i = 0; i < changed.size(); ++i) changed[i] = FieldChanged(i);
    // The Write hooks may throw. Since memory is changed only after they return, a failure leaves
    // the rows as they were and the dataset still editing. The hooks may also rewrite `pending_`,
    // and those values are what gets stored.
    WriteUpdate(original_, pending_, changed);
  } else {
    WriteInsert(pending_, modified_);
  }
  OwnRows();
  reading_->rows[current_] = reading_->arena.Store(pending_);
  NotifyChange(TDataEvent::RowChanged, current_);
  EndPending();
}

void TDataSet::Cancel() {
  if (state_ == dsInsert) {
    // Cancelling an insert takes out the placeholder row StartPending added.
    RemoveCurrentRow();
    EndPending();
    if (current_ != data::kNoRow) NotifyChange(TDataEvent::Scrolled, current_);
  } else if (state_ == dsEdit) {
    EndPending();
    NotifyChange(TDataEvent::RowChanged, current_);
  }
}

void TDataSet::Delete() {
  RequireActive();
  if (state_ == dsInsert) return Cancel();
  // A pending edit is dropped first, and the delete then goes on with the row as it was read.
  if (state_ == dsEdit) Cancel();
  if (current_ == data::kNoRow)
    throw EDatabaseError("There is no row to delete: the view is empty");
  if (!CanWriteRows()) throw ReadOnlyError();
  std::vector<Variant> original;
  reading_->arena.Decode(reading_->rows[current_], reading_->fields.size(), original);
  WriteDelete(original);
  RemoveCurrentRow();
  if (current_ != data::kNoRow) NotifyChange(TDataEvent::Scrolled, current_);
}

void TDataSet::RemoveCurrentRow() {
  OwnRows();
  const data::RowId gone = current_;
  const std::size_t position = view_.PositionOf(gone);
  reading_->rows.Erase(gone);
  view_.RowErased(gone);
  // The neighbour that becomes current: with 3 rows shown, deleting position 2 leaves min(2, 1) =
  // 1, the new last row; deleting position 0 makes the row that was at position 1 current.
  current_ = view_.empty() ? data::kNoRow : view_.IdAt(std::min(position, view_.size() - 1));
  eof_ = bof_ = view_.empty();
  Notify({TDataEvent::RowDeleted, gone, position});
}

void TDataSet::CheckBrowseMode() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  // Views hand over typed input first, so Modified sees it before choosing between Post and
  // Cancel.
  NotifyChange(TDataEvent::UpdateData, current_);
  if (state_ != dsEdit && state_ != dsInsert) return;  // settled by a view meanwhile
  if (Modified()) {
    Post();
  } else {
    Cancel();
  }
}

Variant TDataSet::ValueOf(data::RowId row, int field) const {
  // While a row is being edited or inserted, reads of that row return its pending values, not the
  // stored ones.
  if (row == current_ && (state_ == dsEdit || state_ == dsInsert)) return pending_[field];
  return reading_->arena.Value(reading_->rows[row], field);
}

data::ValueRef TDataSet::PeekValue(data::RowId row, int field) const {
  if (row == current_ && (state_ == dsEdit || state_ == dsInsert)) {
    return data::ValueRef::Of(pending_[field]);
  }
  return reading_->arena.Peek(reading_->rows[row], field);
}

Variant TDataSet::FieldValue(int index) const {
  if (state_ == dsEdit || state_ == dsInsert) return pending_[index];
  if (current_ == data::kNoRow) return Variant();
  return reading_->arena.Value(reading_->rows[current_], index);
}

void TDataSet::SetFieldValue(int index, Variant value) {
  RequireEditing();
  pending_[index] = std::move(value);
  modified_[index] = true;
  NotifyChange(TDataEvent::RowChanged, current_);
}

// The base dataset refuses every write; a subclass overrides these hooks together with
// CanWriteRows.
void TDataSet::WriteUpdate(const std::vector<Variant>&, std::vector<Variant>&,
                           const std::vector<bool>&) {
  throw ReadOnlyError();
}

void TDataSet::WriteInsert(std::vector<Variant>&, const std::vector<bool>&) {
  throw ReadOnlyError();
}

void TDataSet::WriteDelete(const std::vector<Variant>&) { throw ReadOnlyError(); }

void TDataSet::NotifyChange(TDataEvent event, data::RowId row) {
  // With no data source attached, no change record is built.
  if (sources_.empty()) return;
  Notify({event, row});
}

void TDataSet::Notify(const TDataChange& change) {
  for (TDataSource* source : sources_) source->Notify(change);
}
