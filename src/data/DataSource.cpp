/*
 * Keeps views, data sources and datasets linked both ways. Each link is held in its source's
 * links_ list, and each source is held in its dataset's sources_ list. Rebinding either end first
 * removes the old entry, then adds the new one, then reports ActiveChanged so that the views
 * reread everything.
 */
#include "data/DataSource.h"

#include <algorithm>

#include "data/DataSet.h"

TDataLink::~TDataLink() { Detach(); }

void TDataLink::Detach() {
  if (source_ == nullptr) return;
  auto& links = source_->links_;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  Detach();
  source_ = source;
  if (source_ != nullptr) source_->links_.push_back(this);
  // This is sent even when the link is now bound to nothing, so that the view clears what it
  // showed.
  DataChanged({TDataEvent::ActiveChanged});
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

bool TDataLink::Active() const {
  TDataSet* dataset = DataSet();
  return dataset != nullptr && dataset->Active();
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Detaching from the dataset first means it no longer reaches this source while the links are
  // being dropped.
  SetDataSet(nullptr);
  // The views lose their data source; they show nothing from now on.
  while (!links_.empty()) {
    TDataLink* link = links_.back();
    links_.pop_back();
    // The link is cleared directly rather than through Detach, because the entry has already been
    // popped.
    link->source_ = nullptr;
    link->DataChanged({TDataEvent::ActiveChanged});
  }
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) {
    auto& sources = dataset_->sources_;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->sources_.push_back(this);
  Notify({TDataEvent::ActiveChanged});
}

bool TDataSource::Edit() {
  if (dataset_ == nullptr || !dataset_->Active()) return false;
  // Only a browsing dataset is switched. A dataset already editing or inserting still yields true
  // when auto_edit_ is false.
  if (dataset_->State() == dsBrowse && auto_edit_) dataset_->Edit();
  return dataset_->State() == dsEdit || dataset_->State() == dsInsert;
}

void TDataSource::Notify(const TDataChange& change) {
  // Indexed, not iterated: a link may detach itself while it handles the change.
  for (std::size_t i = 0; i < links_.size(); ++i) links_[i]->DataChanged(change);
}
