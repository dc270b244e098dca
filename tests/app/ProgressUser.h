#pragma once

#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "forms/Progress.h"

namespace app_testing {

// The progress dialog shown now, or nullptr.
QProgressDialog* VisibleProgressDialog();

// Times long work with a clock that moves on by `step` at every reading, and looks at the screen
// as a user would each time the work lets events run: it records the progress dialog's lines and
// acts once, at the first look that `when` picks (look 1 is the first). With a step of a second
// the dialog comes up at the work's first safe point, however little work there is.
class ProgressUser {
 public:
  using When = std::function<bool(int look, const std::string& line)>;
  using Act = std::function<void(QProgressDialog&)>;

  explicit ProgressUser(std::chrono::milliseconds step);
  ~ProgressUser();
  ProgressUser(const ProgressUser&) = delete;
  ProgressUser& operator=(const ProgressUser&) = delete;

  void ActWhen(When when, Act act);
  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& title() const { return title_; }
  bool acted() const { return acted_; }

 private:
  void Look();

  TWorkProgress::Clock::time_point now_{};
  QTimer timer_;
  When when_;
  Act act_;
  std::vector<std::string> lines_;
  std::string title_;
  bool acted_ = false;
};

ProgressUser::When AtLine(std::string line);
ProgressUser::When AtLook(int look);

}  // namespace app_testing
