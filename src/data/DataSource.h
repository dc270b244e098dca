#pragma once

#include <cstddef>
#include <vector>

#include "data/Component.h"
#include "data/RowStore.h"

class TDataSet;
class TDataSource;

// What a dataset tells the views linked to it.
enum class TDataEvent {
  ActiveChanged,  // opened, closed, or the data source now points at another dataset
  RowInserted,    // the row `row` appeared
  RowDeleted,     // the row `row`, which stood at `position`, is gone
  RowChanged,     // the values of the row `row` changed
  Scrolled,       // the current row moved
  StateChanged,   // browse / edit / insert
  UpdateData,     // the pending row is about to be posted or settled: push pending input now
  Reordered,      // other rows are shown, or in another order: read every position anew
};

// A change as the dataset reports it: which row, by identity. Only a deleted row's position (where
// it was shown) is given (the row can no longer be looked up); a view asks the dataset for any
// other position it needs, so that reporting a change costs nothing when the view does not need it.
struct TDataChange {
  TDataEvent event;
  data::RowId row = data::kNoRow;
  std::size_t position = 0;
};

// A view's connection to a data source. A link follows its data source through every rebind;
// it unhooks itself when destroyed, and is told when its data source goes.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  // Links to `source` (or to nothing) and tells DataChanged. The destructor unlinks silently.
  void SetDataSource(TDataSource* source);
  // The dataset of the data source, or nullptr.
  TDataSet* DataSet() const;
  // True when there is a dataset and it is open.
  bool Active() const;

  // Called for every change of the linked dataset (and on ActiveChanged when rebound).
  virtual void DataChanged(const TDataChange& change) = 0;

 private:
  friend class TDataSource;
  void Detach();
  TDataSource* source_ = nullptr;
};

// Links one dataset to the views that show it.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // Rebinds every linked view to `dataset` (which may be nullptr).
  void SetDataSet(TDataSet* dataset);
  // Whether a view may put the dataset into edit mode on its own when the user starts typing.
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }

  // Puts the dataset into edit mode when AutoEdit allows it and it is browsing; false when it
  // did not and the dataset is not being edited.
  bool Edit();

 private:
  friend class TDataLink;
  friend class TDataSet;
  void Notify(const TDataChange& change);

  TDataSet* dataset_ = nullptr;
  bool auto_edit_ = true;
  std::vector<TDataLink*> links_;
};
