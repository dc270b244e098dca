#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Timing {
  std::string job;
  int rows = 0;
  double seconds = 0;
};

// The window over an OldTable of `rows` rows, one of which holds a text of `value_bytes` bytes
// in a column of its own, in the SQLite database made at `path`: Open / Refresh, Ctrl+A, a
// key-list copy of the three first rows (the huge one among them), and closing the window, each
// timed with the repaint of the whole window it causes.
std::vector<Timing> TimeHugeValue(const std::filesystem::path& path, int rows,
                                  std::size_t value_bytes);

}  // namespace bench
