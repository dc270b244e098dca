#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Component.h"
#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "data/Field.h"
#include "data/PackedRow.h"
#include "data/RowStore.h"
#include "data/RowView.h"
#include "data/Variant.h"
#include "engine/Exception.h"

// A row that another program changed or removed since it was read, so that nothing was written.
// The message names the row by its key ("The row with OldTableID 24 ..."); the program adds how
// to see its current contents.
class ERowChanged : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

namespace data {

// What one opening of a dataset read: its fields' definitions and its rows. Datasets that show
// the same rows may share one reading; a dataset about to change its rows first takes a copy of
// its own, so that no other dataset sees the change. Which of the rows a dataset shows, and in
// what order, is the dataset's own (its RowView), never part of the reading.
struct Reading {
  std::vector<TFieldDef> fields;
  RowArena arena;
  RowStore<PackedRow> rows;
  PackedRow null_row;  // placeholder storage of a row being inserted
};

}  // namespace data

// Names one row of one opening of a dataset. Stays valid while that row exists, the dataset
// shows it and stays open; compares by the order the dataset shows. A default bookmark names
// nothing.
struct TBookmark {
  std::uint32_t generation = 0;
  data::RowId row = data::kNoRow;
  bool IsNull() const { return row == data::kNoRow; }
  friend bool operator==(const TBookmark&, const TBookmark&) = default;
};

// A dataset with a client-side static cursor: opening runs the statement, takes every row into
// memory and finishes the statement at once, so no read cursor stays open in the database. The
// rows live in compact storage with stable bookmarks. Changes are written to the database at
// once, one statement each, by the subclass (see the protected hooks); the rows in memory change
// only when the database accepted the change.
//
// State machine: dsInactive --Open--> dsBrowse --Edit/Insert/Append--> dsEdit/dsInsert
// --Post/Cancel--> dsBrowse --Close--> dsInactive. Every move to another row first settles a
// pending change (CheckBrowseMode).
//
// The cursor walks the rows as the dataset's RowView shows them: every row in the order read,
// or the rows an arrangement (ArrangeRows) picked, in its order. Counts, positions, bookmarks
// and moves all speak of the rows shown; hidden rows stay in memory, untouched.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  bool Active() const { return state_ != dsInactive; }
  // Opening runs the statement; on failure the dataset stays closed and the error propagates.
  // Closing drops a pending change and every row.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const { return fields_[index].get(); }
  // The first field whose name equals `name` ignoring letter case, or nullptr.
  TField* FindField(std::string_view name) const;
  // As FindField, but throws EDatabaseError naming the field when there is none.
  TField* FieldByName(std::string_view name) const;

  // The rows shown.
  int RecordCount() const { return static_cast<int>(view_.size()); }
  // Every row held, shown or hidden.
  int TableRecordCount() const { return static_cast<int>(reading_->rows.size()); }
  // The rows read so far while the dataset opens, for showing progress; RecordCount() once it
  // is open.
  int RowsRead() const { return Active() ? RecordCount() : rows_read_; }
  // Whether this dataset shows the very rows `other` read, held once for both.
  bool SharesRowsWith(const TDataSet& other) const {
    return Active() && other.Active() && reading_ == other.reading_;
  }
  bool IsEmpty() const { return view_.empty(); }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // 1-based position of the current row; 0 when there is none.
  int RecNo() const;

  void First();
  void Last();
  void Next();
  void Prior();
  // Moves to the row at 1-based `position`, clamped to the rows there are.
  void SetRecNo(int position);

  // The current row's bookmark (null when the dataset is empty).
  TBookmark GetBookmark() const;
  // Settles a pending change, then makes the bookmarked row current. Throws EDatabaseError when
  // the bookmark does not name a row of this opening that the dataset shows.
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark) const;
  // -1, 0, 1 as `a` stands before, at, after `b` in the order shown. Both must be valid; null
  // bookmarks sort first.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // Starts editing the current row (on an empty dataset: appends a row instead).
  void Edit();
  // Adds an empty row before the current one (at the end when there is none), makes it current
  // and starts inserting it.
  void Insert();
  // Adds an empty row at the end, makes it current and starts inserting it.
  void Append();
  // Writes the pending row to the database: for an edited row only the fields that changed,
  // and nothing at all when none did. On failure the dataset stays in edit or insert mode with
  // the pending values, and nothing in memory changes. When a view settles the row itself while
  // it is asked for pending input (UpdateData), nothing more is written.
  void Post();
  // Drops the pending change: an inserted row goes, an edited row gets its old values back.
  void Cancel();
  // Deletes the current row from the database, then from memory, and makes the row after it
  // current (the new last row when it was the last). A row being inserted is only dropped, as by
  // Cancel; a pending edit is dropped first. Throws EDatabaseError on an empty or read-only
  // dataset; when the database refuses, the row stays.
  void Delete();
  // Settles a pending change: posts it when it holds changes, cancels it when it holds none.
  void CheckBrowseMode();
  // Whether the pending row holds changes: for an edited row, a field given a value that differs
  // from the one read (so posting a row given back its own values writes nothing); for an
  // inserted row, any field given a value.
  bool Modified() const;
  // Whether rows of this dataset can be changed at all.
  bool CanModify() const { return Active() && CanWriteRows(); }
  // The fields that name a row, in their table's key order: its table's primary key when the
  // dataset shows all of it; empty when the dataset knows none.
  virtual std::vector<int> KeyFields() const { return {}; }

  // Row access for views, without moving the cursor: the value of field `field` in the row
  // shown at `position`, or in the row `row` (shown or not); the pending value for the row being
  // edited or inserted.
  Variant ValueAt(std::size_t position, int field) const {
    return ValueOf(view_.IdAt(position), field);
  }
  Variant ValueOf(data::RowId row, int field) const;
  // The same read in place, for looking at many rows: valid until the row or the pending row
  // changes.
  data::ValueRef PeekValue(data::RowId row, int field) const;
  // A digest of the rows held as they were read, and of every change since (see
  // RowArena::Digest): two openings that read the same rows in the same order, each under the
  // same id, have the same one.
  std::uint64_t RowsDigest() const { return reading_->arena.Digest(); }
  // The rows shown, in order: positions and ids.
  const data::RowView& View() const { return view_; }
  data::RowId RowIdAt(std::size_t position) const { return view_.IdAt(position); }
  std::size_t PositionOf(data::RowId row) const { return view_.PositionOf(row); }
  // Whether the row exists and is shown.
  bool RowExists(data::RowId row) const { return view_.Contains(row); }
  TBookmark BookmarkOf(data::RowId row) const { return {generation_, row}; }
  data::RowId CurrentRow() const { return current_; }
  // Every shown row's bookmark in the order shown, in linear time.
  std::vector<TBookmark> AllBookmarks() const;

  // Settles a pending change, then lets `arrange` choose the rows shown and their order (through
  // RowView::Show or Reset). The current row stays current when it is still shown; otherwise the
  // first row shown becomes current. The views are told (TDataEvent::Reordered). When `arrange`
  // throws, nothing has changed and the error propagates.
  void ArrangeRows(const std::function<void(data::RowView&)>& arrange);

  // Value of field `index` at the current row; see TField::Value.
  Variant FieldValue(int index) const;
  void SetFieldValue(int index, Variant value);

 protected:
  // Fills the dataset while it opens: the subclass defines the fields, then adds rows.
  class Loader {
   public:
    void AddField(TFieldDef def) { fields_.push_back(std::move(def)); }
    // The writer for the next row: add one value per field, then call EndRow().
    data::RowArena::Writer& BeginRow() { return writer_; }
    void EndRow() {
      reading_.rows.FillBack(writer_.Finish());
      ++read_;
    }
    // Instead of fields and rows: the dataset shows `reading`, another dataset's, as it is.
    void Share(std::shared_ptr<data::Reading> reading) { shared_ = std::move(reading); }

   private:
    friend class TDataSet;
    // The rows go straight into the new reading's store, so that nothing is copied after.
    Loader(data::Reading& reading, int& read)
        : writer_(reading.arena), reading_(reading), read_(read) {}
    std::vector<TFieldDef> fields_;
    data::RowArena::Writer writer_;
    data::Reading& reading_;
    int& read_;
    std::shared_ptr<data::Reading> shared_;
  };

  // The rows this dataset holds (shown or hidden), for another dataset that would read the same
  // rows to share; nothing while it is closed or holds a pending change.
  std::shared_ptr<data::Reading> SharedReading() const {
    return state_ == dsBrowse ? reading_ : nullptr;
  }

  // Hooks for the subclass. Each throws on failure and leaves the database unchanged.
  // Runs the statement and feeds every row to `loader`. When it throws, the dataset drops what
  // was fed, a half-written row too, and stays closed.
  virtual void LoadRows(Loader& loader) = 0;
  // Called when the dataset has closed.
  virtual void RowsReleased() {}
  virtual bool CanWriteRows() const { return false; }
  // Writes a change of an existing row: `original` as read, `values` as they are to be,
  // `modified` marking the fields that changed. May replace `values` by what the database
  // stored (which converts some values as it stores them).
  virtual void WriteUpdate(const std::vector<Variant>& original, std::vector<Variant>& values,
                           const std::vector<bool>& modified);
  // Writes a new row; `assigned` marks the fields that were given values. May fill in values
  // the database generated (a new key) and replace `values` by what the database stored.
  virtual void WriteInsert(std::vector<Variant>& values, const std::vector<bool>& assigned);
  virtual void WriteDelete(const std::vector<Variant>& original);

  // The name used in messages for whoever debugs the program; never in a message the user sees.
  std::string DisplayName() const;

 private:
  void Notify(const TDataChange& change);
  void NotifyChange(TDataEvent event, data::RowId row);
  void RequireActive() const;
  void RequireEditing() const;
  EDatabaseError ReadOnlyError() const;
  // Starts editing the current row, or inserting a row (before the current one, or at the end).
  void StartPending(TDataSetState state, bool at_end);
  void EndPending();
  // Whether field `index` is to be written: given a value and, in an edited row, not given back
  // the value it was read with.
  bool FieldChanged(std::size_t index) const;
  // Takes the current row out of memory, makes its neighbour current and tells the views.
  void RemoveCurrentRow();
  void MoveTo(data::RowId row);
  void DoClose();

  friend class TDataSource;
  std::vector<TDataSource*> sources_;

  TDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  // Makes the reading this dataset's own before its rows change: a copy when it is shared. The
  // copy holds the same rows under the same ids, so the view keeps its arrangement.
  void OwnRows();
  // Shows `reading` from now on, every row of it in its own order.
  void ShowReading(std::shared_ptr<data::Reading> reading);

  std::shared_ptr<data::Reading> reading_ = std::make_shared<data::Reading>();
  data::RowView view_{reading_->rows};  // bound to reading_->rows whenever reading_ changes
  data::RowId current_ = data::kNoRow;
  int rows_read_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  std::uint32_t generation_ = 0;

  // The pending row while editing or inserting.
  std::vector<Variant> pending_;
  std::vector<Variant> original_;
  std::vector<bool> modified_;
};
