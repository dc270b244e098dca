#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace testing_support {

struct ShownMessage {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttons;  // how many buttons the box offered
};

// Answers every message box that appears while it lives, as a user would: it records the box and
// presses its default button (or `answer` when that button is offered). Works for boxes shown with
// exec() from inside an event handler, because it runs on a timer of the nested event loop.
class MessageBoxWatcher : public QObject {
 public:
  explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::NoButton);
  ~MessageBoxWatcher() override;

  const std::vector<ShownMessage>& shown() const { return shown_; }
  std::vector<QString> texts() const;
  void clear() { shown_.clear(); }

 private:
  void Poll();

  QMessageBox::StandardButton answer_;
  QTimer timer_;
  std::vector<ShownMessage> shown_;
};

}  // namespace testing_support
