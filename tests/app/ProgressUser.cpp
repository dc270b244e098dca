/*
 * Plays a user watching long work in tests. The constructor gives TWorkProgress a clock that moves
 * on by a fixed step at each reading, and starts a zero-interval timer that calls Look whenever
 * the event loop runs; the destructor takes that clock away. Look records the visible progress
 * dialog's label and title, and runs the action from ActWhen once, at the first look its predicate
 * accepts. AtLine and AtLook build such predicates.
 */
#include "ProgressUser.h"

#include <QApplication>
#include <utility>

namespace app_testing {

QProgressDialog* VisibleProgressDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QProgressDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

ProgressUser::ProgressUser(std::chrono::milliseconds step) {
  TWorkProgress::SetClockForTesting([this, step] { return now_ += step; });
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
  timer_.start();
}

ProgressUser::~ProgressUser() { TWorkProgress::SetClockForTesting(nullptr); }

void ProgressUser::ActWhen(When when, Act act) {
  when_ = std::move(when);
  act_ = std::move(act);
}

void ProgressUser::Look() {
  QProgressDialog* dialog = VisibleProgressDialog();
  if (dialog == nullptr) return;
  const std::string line = dialog->labelText().toStdString();
  lines_.push_back(line);
  title_ = dialog->windowTitle().toStdString();
  // The look number is the count of lines recorded so far, so the first look passes 1; with no
  // predicate set, nothing is done.
  if (!acted_ && when_ && when_(static_cast<int>(lines_.size()), line)) {
    acted_ = true;
    act_(*dialog);
  }
}

ProgressUser::When AtLine(std::string line) {
  return [line](int, const std::string& shown) { return shown == line; };
}

ProgressUser::When AtLook(int look) {
  return [look](int shown, const std::string&) { return shown == look; };
}

}  // namespace app_testing
