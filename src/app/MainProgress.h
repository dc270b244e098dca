#pragma once

#include <functional>
#include <string>

#include "data/AdoConnection.h"
#include "data/DataSet.h"
#include "forms/Forms.h"
#include "forms/Progress.h"

// The main window's long work as the program tells it: what a copy and an opening say while they
// run, when they are stopped and when they fail.

// A copy of `total` selected rows into the table `target`, row by row or by one statement over
// their keys. Shows "Copying row 12,345 of 171,075 into NewTable" (row by row) or "Copying
// 171,075 rows by their keys"; a stop says "Copy stopped: 12,345 of 171,075 rows were copied into
// NewTable." or "Copy stopped: nothing was copied; NewTable is empty."; an error after rows were
// written adds "12,345 of 171,075 rows had been copied into NewTable before this." (and, when the
// connection was lost in the middle of a row, "; the next row may have been stored as well").
// A value NewTable cannot hold adds where it came from and what NewTable holds now: "The value
// comes from the OldTable row with OldTableID 3. 2 of 4 rows had been copied into NewTable before
// this." (or "... Nothing was copied; NewTable is empty."); a row left shown adds "The lower grid
// shows it, marked ✗, as not saved until Open / Refresh or the next copy."
class TCopyProgress {
 public:
  enum class Method { kRowByRow, kByKeys };
  TCopyProgress(TForm& form, TADOConnection& connection, Method method, int total,
                std::string target);

  // The safe point before the selected row at 0-based `index`.
  void AtRow(int index) {
    row_ = index;
    work_.SafePoint();
  }
  // A safe point that leaves the position as it is.
  void SafePoint() { work_.SafePoint(); }
  // Runs the statement that copies the row at the last safe point: one more row is in the
  // target for good once it returns. When the connection is lost meanwhile, whether that row was
  // stored is not known, and the note on the error says so. When it refuses a value
  // (EngineError Constraint), the note names the row as `row_name()` gives it.
  void CopyRow(const std::function<void()>& statement,
               const std::function<std::string()>& row_name);
  // The error that ends the copy is a value the target cannot hold, from the source row `row`
  // ("the OldTable row with OldTableID 3").
  void Refused(std::string row) { refused_row_ = std::move(row); }
  // The row that failed stays in the target's view, not saved (the table component's copy
  // leaves it being inserted); the message says so.
  void LeftUnsaved() { left_unsaved_ = true; }
  // Runs the statement that copies the rows by their keys; a stop interrupts it.
  void RunStatement(const std::function<void()>& statement) { work_.RunStoppable(statement); }
  // Whether the copy ended by a stop of the user's (not by a request to close the window), so
  // that the rows copied before it are worth showing.
  bool StoppedByUser() const { return work_.Stopped() && !work_.CloseAsked(); }

 private:
  std::string Text() const;
  std::string Stopped() const;
  std::string Failed() const;
  std::string FailedCounts() const;

  const Method method_;
  const int total_;
  const std::string target_;
  int row_ = 0;
  int copied_ = 0;
  bool row_in_doubt_ = false;  // the connection was lost while a row's statement was under way
  std::string refused_row_;    // the source row of a value the target refused
  bool left_unsaved_ = false;  // the failed row stays shown, not saved
  TWorkProgress work_;         // last: it reads the counts above until it goes
};

// The opening of views: shows "Reading OldTable: 250,000 rows" while one reads. A stop
// interrupts the reading, leaves that view closed and says "Opening stopped: OldTable was not
// read, so its view stays empty."
class TOpenProgress {
 public:
  TOpenProgress(TForm& form, TADOConnection& connection);

  // Runs `open`, which opens `dataset` over `table`, so that a stop interrupts it.
  void Reading(TDataSet& dataset, std::string table, const std::function<void()>& open);

 private:
  const TDataSet* dataset_ = nullptr;
  std::string table_;
  TWorkProgress work_;  // last: it reads the members above until it goes
};

// Arranging the rows of the upper grid anew (`what`: "Sorting" or "Filtering"): shows "Sorting
// 171,075 rows"; a stop says "Sorting stopped: the rows are shown as they were." The keys typed
// into `typed_into` (a filter field, or nullptr) reach it meanwhile
// (TWorkProgress::LetKeysThrough).
class TArrangeProgress {
 public:
  TArrangeProgress(TForm& form, std::string what, int rows, QWidget* typed_into);

  void SafePoint() { work_.SafePoint(); }

 private:
  const std::string what_;
  const int rows_;
  TWorkProgress work_;  // last: it reads the members above until it goes
};

// `value` in decimal digits with a comma between groups of three: 171,075.
std::string GroupedNumber(long long value);
