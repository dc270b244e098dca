#include "app/MainProgress.h"

#include <utility>

namespace {

std::string Rows(int count) { return GroupedNumber(count) + (count == 1 ? " row" : " rows"); }

}  // namespace

std::string GroupedNumber(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return value < 0 ? "-" + digits : digits;
}

TCopyProgress::TCopyProgress(TForm& form, TADOConnection& connection, Method method, int total,
                             std::string target)
    : method_(method),
      total_(total),
      target_(std::move(target)),
      work_(form, connection,
            {.text = [this] { return Text(); },
             .position = [this] { return row_; },
             .maximum = [this] { return method_ == Method::kRowByRow ? total_ : 0; },
             .stopped = [this] { return Stopped(); },
             .failed = [this] { return Failed(); }}) {}

std::string TCopyProgress::Text() const {
  if (method_ == Method::kByKeys) return "Copying " + Rows(total_) + " by their keys";
  return "Copying row " + GroupedNumber(row_ + 1) + " of " + GroupedNumber(total_) + " into " +
         target_;
}

std::string TCopyProgress::Stopped() const {
  if (copied_ == 0) return "Copy stopped: nothing was copied; " + target_ + " is empty.";
  return "Copy stopped: " + GroupedNumber(copied_) + " of " + GroupedNumber(total_) +
         " rows were copied into " + target_ + ".";
}

std::string TCopyProgress::Failed() const {
  if (copied_ == 0) return {};
  return GroupedNumber(copied_) + " of " + GroupedNumber(total_) + " rows had been copied into " +
         target_ + " before this.";
}

TOpenProgress::TOpenProgress(TForm& form, TADOConnection& connection)
    : work_(form, connection,
            {.text =
                 [this] {
                   if (dataset_ == nullptr) return std::string("Connecting to the database");
                   return "Reading " + table_ + ": " + Rows(dataset_->RowsRead());
                 },
             .position = nullptr,
             .maximum = nullptr,
             .stopped =
                 [this] {
                   return "Opening stopped: " + table_ + " was not read, so its view stays empty.";
                 },
             .failed = nullptr}) {}

void TOpenProgress::Reading(TDataSet& dataset, std::string table,
                            const std::function<void()>& open) {
  dataset_ = &dataset;
  table_ = std::move(table);
  work_.RunStoppable(open);
}
