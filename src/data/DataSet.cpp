#include "data/DataSet.h"

#include <algorithm>

#include "data/DataSource.h"
#include "data/Names.h"

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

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
  rows_read_ = 0;
  Loader loader(arena_, rows_, rows_read_);
  try {
    LoadRows(loader);
  } catch (...) {
    rows_.clear();
    arena_.clear();
    throw;
  }
  rows_.FinishFilling();
  ++generation_;
  for (std::size_t i = 0; i < loader.fields_.size(); ++i) {
    fields_.push_back(std::make_unique<TField>(this, static_cast<int>(i), loader.fields_[i]));
  }
  data::RowArena::Writer nulls(arena_);
  for (std::size_t i = 0; i < fields_.size(); ++i) nulls.Null();
  null_row_ = nulls.Finish();
  current_ = rows_.First();
  bof_ = true;
  eof_ = rows_.empty();
  state_ = dsBrowse;
  Notify({TDataEvent::ActiveChanged});
}

void TDataSet::DoClose() {
  pending_.clear();
  original_.clear();
  modified_.clear();
  state_ = dsInactive;
  rows_.clear();
  arena_.clear();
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
    throw EDatabaseError(DisplayName() + ": field '" + std::string(name) + "' not found");
  }
  return field;
}

int TDataSet::RecNo() const {
  return current_ == data::kNoRow ? 0 : static_cast<int>(rows_.PositionOf(current_)) + 1;
}

void TDataSet::RequireActive() const {
  if (!Active())
    throw EDatabaseError(DisplayName() + ": cannot perform this operation on a closed dataset");
}

EDatabaseError TDataSet::ReadOnlyError() const {
  return EDatabaseError(DisplayName() + ": cannot modify a read-only dataset");
}

void TDataSet::RequireEditing() const {
  if (state_ != dsEdit && state_ != dsInsert) {
    throw EDatabaseError(DisplayName() + ": dataset not in edit or insert mode");
  }
}

void TDataSet::MoveTo(data::RowId row) {
  if (row == current_) return;
  current_ = row;
  NotifyChange(TDataEvent::Scrolled, row);
}

void TDataSet::First() {
  RequireActive();
  CheckBrowseMode();
  MoveTo(rows_.First());
  bof_ = true;
  eof_ = rows_.empty();
}

void TDataSet::Last() {
  RequireActive();
  CheckBrowseMode();
  MoveTo(rows_.Last());
  eof_ = true;
  bof_ = rows_.empty();
}

void TDataSet::Next() {
  RequireActive();
  CheckBrowseMode();
  const data::RowId next = current_ == data::kNoRow ? data::kNoRow : rows_.Next(current_);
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
  const data::RowId prior = current_ == data::kNoRow ? data::kNoRow : rows_.Prior(current_);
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
  if (rows_.empty()) return;
  const std::size_t index = static_cast<std::size_t>(std::clamp(position, 1, RecordCount())) - 1;
  bof_ = eof_ = false;
  MoveTo(rows_.IdAt(index));
}

TBookmark TDataSet::GetBookmark() const {
  if (current_ == data::kNoRow) return {};
  return {generation_, current_};
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  return Active() && bookmark.generation == generation_ && rows_.Contains(bookmark.row);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  RequireActive();
  CheckBrowseMode();
  if (!BookmarkValid(bookmark)) {
    throw EDatabaseError(DisplayName() + ": record not found (the bookmark names no row)");
  }
  bof_ = eof_ = false;
  MoveTo(bookmark.row);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (!BookmarkValid(a) || !BookmarkValid(b)) {
    throw EDatabaseError(DisplayName() + ": cannot compare bookmarks of rows that are gone");
  }
  return rows_.Compare(a.row, b.row);
}

std::vector<TBookmark> TDataSet::AllBookmarks() const {
  std::vector<TBookmark> all;
  all.reserve(rows_.size());
  rows_.ForEach([&](data::RowId row) { all.push_back({generation_, row}); });
  return all;
}

void TDataSet::StartPending(TDataSetState state, std::size_t position) {
  state_ = state;
  modified_.assign(fields_.size(), false);
  if (state == dsInsert) {
    pending_.assign(fields_.size(), Variant());
    original_.clear();
    current_ = rows_.InsertAt(position, null_row_);
    bof_ = eof_ = false;
    NotifyChange(TDataEvent::RowInserted, current_);
    NotifyChange(TDataEvent::Scrolled, current_);
  } else {
    arena_.Decode(rows_[current_], original_);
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
  if (rows_.empty()) return Append();
  StartPending(dsEdit, 0);
}

void TDataSet::Insert() {
  RequireActive();
  CheckBrowseMode();
  if (!CanWriteRows()) throw ReadOnlyError();
  StartPending(dsInsert, current_ == data::kNoRow ? rows_.size() : rows_.PositionOf(current_));
}

void TDataSet::Append() {
  RequireActive();
  CheckBrowseMode();
  if (!CanWriteRows()) throw ReadOnlyError();
  StartPending(dsInsert, rows_.size());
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
    if (!Modified()) return Cancel();
    std::vector<bool> changed(modified_.size());
    for (std::size_t i = 0; i < changed.size(); ++i) changed[i] = FieldChanged(i);
    WriteUpdate(original_, pending_, changed);
  } else {
    WriteInsert(pending_, modified_);
  }
  rows_[current_] = arena_.Store(pending_);
  NotifyChange(TDataEvent::RowChanged, current_);
  EndPending();
}

void TDataSet::Cancel() {
  if (state_ == dsInsert) {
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
  if (state_ == dsEdit) Cancel();
  if (current_ == data::kNoRow)
    throw EDatabaseError(DisplayName() + ": cannot delete from an empty dataset");
  if (!CanWriteRows()) throw ReadOnlyError();
  std::vector<Variant> original;
  arena_.Decode(rows_[current_], original);
  WriteDelete(original);
  RemoveCurrentRow();
  if (current_ != data::kNoRow) NotifyChange(TDataEvent::Scrolled, current_);
}

void TDataSet::RemoveCurrentRow() {
  const data::RowId gone = current_;
  const std::size_t position = rows_.PositionOf(gone);
  rows_.Erase(gone);
  current_ = rows_.empty() ? data::kNoRow : rows_.IdAt(std::min(position, rows_.size() - 1));
  eof_ = bof_ = rows_.empty();
  Notify({TDataEvent::RowDeleted, gone, position});
}

void TDataSet::CheckBrowseMode() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  NotifyChange(TDataEvent::UpdateData, current_);
  if (state_ != dsEdit && state_ != dsInsert) return;  // settled by a view meanwhile
  if (Modified()) {
    Post();
  } else {
    Cancel();
  }
}

Variant TDataSet::ValueAt(std::size_t position, int field) const {
  const data::RowId row = rows_.IdAt(position);
  if (row == current_ && (state_ == dsEdit || state_ == dsInsert)) return pending_[field];
  return arena_.Value(rows_[row], field);
}

Variant TDataSet::FieldValue(int index) const {
  if (state_ == dsEdit || state_ == dsInsert) return pending_[index];
  if (current_ == data::kNoRow) return Variant();
  return arena_.Value(rows_[current_], index);
}

void TDataSet::SetFieldValue(int index, const Variant& value) {
  RequireEditing();
  pending_[index] = value;
  modified_[index] = true;
  NotifyChange(TDataEvent::RowChanged, current_);
}

void TDataSet::WriteUpdate(const std::vector<Variant>&, std::vector<Variant>&,
                           const std::vector<bool>&) {
  throw ReadOnlyError();
}

void TDataSet::WriteInsert(std::vector<Variant>&, const std::vector<bool>&) {
  throw ReadOnlyError();
}

void TDataSet::WriteDelete(const std::vector<Variant>&) { throw ReadOnlyError(); }

void TDataSet::NotifyChange(TDataEvent event, data::RowId row) {
  if (sources_.empty()) return;
  Notify({event, row});
}

void TDataSet::Notify(const TDataChange& change) {
  for (TDataSource* source : sources_) source->Notify(change);
}
