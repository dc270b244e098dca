/*
 * A 10 ms QTimer scans the top-level widgets for visible message boxes, records each once in
 * shown_ and clicks one of its buttons.
 */
#include "support/MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QWidget>

namespace testing_support {

MessageBoxWatcher::MessageBoxWatcher(QMessageBox::StandardButton answer) : answer_(answer) {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

MessageBoxWatcher::~MessageBoxWatcher() { timer_.stop(); }

std::vector<QString> MessageBoxWatcher::texts() const {
  std::vector<QString> result;
  for (const auto& message : shown_) result.push_back(message.text);
  return result;
}

void MessageBoxWatcher::Poll() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    // The "answered" property keeps a box still visible on a later tick from being recorded or
    // clicked twice.
    if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
    box->setProperty("answered", true);
    shown_.push_back(
        {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
    // The requested answer when offered, else the default button, else the first; a buttonless box
    // is only recorded.
    QAbstractButton* button = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr;
    if (button == nullptr) button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button != nullptr) button->click();
  }
}

}  // namespace testing_support
