/*
 * Turns the state of a running copy, opening or rearrangement into the words of its progress
 * display. Each class gives its TWorkProgress callbacks that capture `this` and read the class's
 * own counters, so what the display and the end messages say follows from calls such as AtRow,
 * CopyRow, Refused and LeftUnsaved made while the work runs. A failure message is built from
 * FailedCounts, with a note added when a refused row stays shown.
 */
#include "app/MainProgress.h"

#include <utility>

#include "engine/Exception.h"

namespace {

// Pluralises by the exact count: 1 gives "1 row", 0 and 12345 give "0 rows" and "12,345 rows".
std::string Rows(int count) { return GroupedNumber(count) + (count == 1 ? " row" : " rows"); }

}  // namespace

std::string GroupedNumber(long long value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped = value < 0 ? "-" : "";
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // A comma goes before each digit with a multiple of three digits after it: "171075" has 6
    // digits, so at 3 a comma is added, giving "171,075"; -1234 gives "-1,234".
    if (at > 0 && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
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
  // row_ is 0-based, so AtRow(12344) shows "row 12,345".
  return "Copying row " + GroupedNumber(row_ + 1) + " of " + GroupedNumber(total_) + " into " +
         target_;
}

std::string TCopyProgress::Stopped() const {
  if (copied_ == 0) return "Copy stopped: nothing was copied; " + target_ + " is empty.";
  return "Copy stopped: " + GroupedNumber(copied_) + " of " + GroupedNumber(total_) +
         " rows were copied into " + target_ + ".";
}

void TCopyProgress::CopyRow(const std::function<void()>& statement,
                            const std::function<std::string()>& row_name) {
  try {
    // copied_ grows only when the statement returns; a thrown row is never counted, so the counts
    // name the rows stored for good.
    work_.RunDeferringStop(statement);
  } catch (const engine::EngineError& error) {
    // The server may have stored the row and lost only its confirmation.
    if (error.kind() == engine::EngineError::Kind::ConnectionLost) row_in_doubt_ = true;
    if (error.kind() == engine::EngineError::Kind::Constraint) refused_row_ = row_name();
    throw;
  }
  ++copied_;
}

std::string TCopyProgress::Failed() const {
  std::string text = FailedCounts();
  // Only a refused row is known not to be stored; one in doubt is said so by the counts.
  if (left_unsaved_ && !refused_row_.empty()) {
    text += std::string(text.empty() ? "" : " ") +
            "The lower grid shows that row, marked \u2717, as not saved until Open / Refresh or "
            "the next copy.";
  }
  return text;
}

std::string TCopyProgress::FailedCounts() const {
  // A refused row takes precedence over a row in doubt, which takes precedence over the plain
  // counts.
  if (!refused_row_.empty()) {
    const std::string from = "The value comes from " + refused_row_ + ". ";
    if (copied_ == 0) return from + "Nothing was copied; " + target_ + " is empty.";
    return from + GroupedNumber(copied_) + " of " + GroupedNumber(total_) +
           " rows had been copied into " + target_ + " before this.";
  }
  if (row_in_doubt_) {
    if (copied_ == 0) {
      return "No row had been copied into " + target_ +
             " before this; the first row may have been stored.";
    }
    return GroupedNumber(copied_) + " of " + GroupedNumber(total_) + " rows had been copied into " +
           target_ + " before this; the next row may have been stored as well.";
  }
  // With no row copied and nothing to add, the text is empty.
  if (copied_ == 0) return {};
  return GroupedNumber(copied_) + " of " + GroupedNumber(total_) + " rows had been copied into " +
         target_ + " before this.";
}

TOpenProgress::TOpenProgress(TForm& form, TADOConnection& connection)
    : work_(form, connection,
            {.text =
                 [this] {
                   // Until Reading is called no dataset is known, so the first text is about
                   // connecting.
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
  // Both are set before the run starts, so the text callback names the table and counts its rows
  // from the start.
  dataset_ = &dataset;
  table_ = std::move(table);
  work_.RunStoppable(open);
}

TArrangeProgress::TArrangeProgress(TForm& form, std::string what, int rows, QWidget* typed_into)
    : what_(std::move(what)),
      rows_(rows),
      work_(form,
            {.text = [this] { return what_ + " " + Rows(rows_); },
             .position = nullptr,
             .maximum = nullptr,
             .stopped = [this] { return what_ + " stopped: the rows are shown as they were."; },
             .failed = nullptr}) {
  work_.LetKeysThrough(typed_into);
}
