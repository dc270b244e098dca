#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace import {

// The progress bar of the table under way, drawn in place on a terminal and redrawn at most ten
// times a second. Writes nothing when the output is not a terminal.
class ProgressBar {
 public:
  ProgressBar(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  // A new table of about `total` rows (as the file records them; 0 when unknown).
  void Start(const std::string& name, std::int64_t total);
  void Show(std::int64_t done);
  // Removes the bar, so that the table's line takes its place.
  void Clear();

 private:
  std::ostream& out_;
  bool terminal_;
  std::string name_;
  std::int64_t total_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace import
