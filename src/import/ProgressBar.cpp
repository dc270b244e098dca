/*
 * Draws the table's line in place with a carriage return and an erase-line escape. Start resets
 * the throttle, so the first Show of each table draws at once; Clear erases the line before the
 * table's summary is written.
 */
#include "import/ProgressBar.h"

#include <algorithm>

namespace import {
namespace {

constexpr int kWidth = 30;

}  // namespace

void ProgressBar::Start(const std::string& name, std::int64_t total) {
  name_ = name;
  total_ = total;
  last_ = {};
  Show(0);
}

void ProgressBar::Show(std::int64_t done) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const std::int64_t shown = total_ > 0 ? std::min(done, total_) : 0;
  // Scales the rows shown to 30 cells: 250 of 1000 rows gives 7.
  const int filled = total_ > 0 ? static_cast<int>(shown * kWidth / total_) : 0;
  out_ << "\r\033[K" << name_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << done;
  if (total_ > 0) out_ << "/" << total_;
  out_ << " rows" << std::flush;
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!terminal_ || !drawn_) return;
  out_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace import
