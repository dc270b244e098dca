#include "forms/Progress.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>
#include <ctime>
#include <utility>

#include "forms/Application.h"
#include "forms/VectorState.h"

namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);
constexpr auto kUpdateInterval = std::chrono::milliseconds(100);

// The work started last of those under way.
TWorkProgress*& Innermost() {
  static TWorkProgress* innermost = nullptr;
  return innermost;
}

std::function<TWorkProgress::Clock::time_point()>& TestClock() {
  static std::function<TWorkProgress::Clock::time_point()> clock;
  return clock;
}

// Work asks the time once per row, millions of times: the system's coarse monotonic clock (the
// same clock as steady_clock, read at the scheduler's tick, a few milliseconds) costs a fraction
// of a precise reading, and the dialog's half-second and tenth-of-a-second steps need no more.
TWorkProgress::Clock::time_point Now() {
  if (TestClock()) return TestClock()();
#if defined(__linux__) && defined(CLOCK_MONOTONIC_COARSE)
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return TWorkProgress::Clock::time_point(
        std::chrono::duration_cast<TWorkProgress::Clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
  }
#endif
  return TWorkProgress::Clock::now();
}

// Esc stops the work as the Stop button does, rather than only hiding the dialog.
class StopDialog : public QProgressDialog {
 public:
  explicit StopDialog(QWidget* parent) : QProgressDialog(parent) {}

 protected:
  void reject() override { cancel(); }
};

}  // namespace

namespace forms {

// Drops input meant for any window but the progress dialog, and turns a close request of the
// work's window into a stop. Qt's own modality is not used because it drops a window's close
// requests altogether while a modal dialog is up.
class InputGuard : public QObject {
 public:
  InputGuard(TWorkProgress& work, QWidget* dialog, QWidget* form, QWidget* typed_into)
      : work_(work), dialog_(dialog), form_(form), typed_into_(typed_into) {
    qApp->installEventFilter(this);
  }
  ~InputGuard() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        if (watched != form_) return false;
        event->ignore();
        work_.AskToClose();
        return true;
      case QEvent::KeyPress:
        if (InDialog(watched)) return false;
        // Esc stops the work whichever of the program's windows has the keyboard.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          work_.AskToStop();
          return true;
        }
        return !ForTypedField(watched);
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
        return !InDialog(watched) && !ForTypedField(watched);
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return !InDialog(watched);
      default:
        return false;
    }
  }

 private:
  bool InDialog(QObject* object) const {
    if (auto* window = qobject_cast<QWindow*>(object)) return window == dialog_->windowHandle();
    for (; object != nullptr; object = object->parent()) {
      if (object == dialog_) return true;
    }
    return false;
  }

  // A key for the field the work lets keys through to, while it has the keyboard: on its way
  // through the field's window, or at the field itself (not one the field passed on).
  bool ForTypedField(QObject* watched) const {
    if (typed_into_ == nullptr || QApplication::focusWidget() != typed_into_) return false;
    if (auto* window = qobject_cast<QWindow*>(watched)) {
      return window == typed_into_->window()->windowHandle();
    }
    return watched == typed_into_;
  }

  TWorkProgress& work_;
  QWidget* dialog_;
  QWidget* form_;
  QWidget* typed_into_;
};

}  // namespace forms

void TWorkProgress::SetClockForTesting(std::function<Clock::time_point()> clock) {
  TestClock() = std::move(clock);
}

TWorkProgress::TWorkProgress(TForm& form, TADOConnection& connection, TWorkReport report)
    : form_(form),
      connection_(&connection),
      report_(std::move(report)),
      previous_handler_(connection.ProgressHandler()),
      next_update_(Now() + kQuietTime) {
  connection_->SetProgressHandler([this] { return EngineProgress(); });
  forms::ClearUpperVectorState();
  outer_ = std::exchange(Innermost(), this);
  if (outer_ != nullptr) outer_->SetAside(true);
}

TWorkProgress::TWorkProgress(TForm& form, TWorkReport report)
    : form_(form),
      connection_(nullptr),
      report_(std::move(report)),
      next_update_(Now() + kQuietTime) {
  forms::ClearUpperVectorState();
  outer_ = std::exchange(Innermost(), this);
  if (outer_ != nullptr) outer_->SetAside(true);
}

TWorkProgress::~TWorkProgress() {
  if (connection_ != nullptr) connection_->SetProgressHandler(std::move(previous_handler_));
  Innermost() = outer_;
  if (outer_ != nullptr) outer_->SetAside(false);
  if (dialog_ != nullptr && guard_ != nullptr) {
    // Input made in the work's last moments is dropped too, rather than run once it is over.
    try {
      Application->ProcessMessages();
    } catch (...) {
      // Every handler run from here shows its own errors; nothing is expected to reach this.
    }
  }
  if (dialog_ != nullptr) {
    guard_.reset();
    dialog_.reset();
    // The keys go back to the window, whether or not the window manager (if any) gives it back.
    if (form_.Widget() != nullptr && form_.Widget()->isVisible()) form_.Widget()->activateWindow();
    if (cursor_changed_) QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  }
  if (std::uncaught_exceptions() > exceptions_at_start_ && !stopped_ && report_.failed) {
    std::string note = report_.failed();
    if (!note.empty()) Application->AddErrorNote(std::move(note));
  }
  if (close_asked_) Application->CloseAfterEvent(&form_);
}

bool TWorkProgress::Due() {
  const Clock::time_point now = Now();
  if (now < next_update_) return false;
  next_update_ = now + kUpdateInterval;
  return true;
}

void TWorkProgress::SetAside(bool aside) {
  aside_ = aside;
  if (aside && dialog_ != nullptr) {
    guard_.reset();
    const bool had_the_keys = dialog_->isActiveWindow();
    dialog_->hide();
    if (had_the_keys && form_.Widget() != nullptr) form_.Widget()->activateWindow();
  }
}

void TWorkProgress::Update() {
  if (aside_ || !Due()) return;
  if (dialog_ == nullptr) {
    ShowDialog();
  } else if (guard_ == nullptr) {
    // Back from inner work.
    guard_ = std::make_unique<forms::InputGuard>(*this, dialog_.get(), form_.Widget(), typed_into_);
    dialog_->show();
  }
  // Once stopped, the dialog has hidden itself and stays hidden.
  if (!stop_asked_) {
    const int maximum = report_.maximum ? report_.maximum() : 0;
    dialog_->setRange(0, maximum);
    if (maximum > 0) dialog_->setValue(report_.position ? report_.position() : 0);
    dialog_->setLabelText(QString::fromStdString(report_.text()));
  }
  Application->ProcessMessages();
  if (dialog_->wasCanceled()) AskToStop();
}

void TWorkProgress::ShowDialog() {
  auto dialog = std::make_unique<StopDialog>(form_.Widget());
  dialog->setWindowTitle(QString::fromStdString(Application->Title()));
  dialog->setCancelButtonText(QStringLiteral("Stop"));
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumWidth(360);
  // Modal through InputGuard, not through Qt (see there).
  dialog->setWindowModality(Qt::NonModal);
  QObject::connect(dialog.get(), &QProgressDialog::canceled, [this] { AskToStop(); });
  dialog_ = std::move(dialog);
  guard_ = std::make_unique<forms::InputGuard>(*this, dialog_.get(), form_.Widget(), typed_into_);
  if (typed_into_ != nullptr) {
    // The user types on into the field: the dialog leaves it the keyboard.
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog_->show();
    // Where the window system activates a new window all the same (or an outer work's dialog
    // had the keys), the field's window asks for them back.
    typed_into_->window()->activateWindow();
  } else {
    dialog_->show();
    dialog_->activateWindow();
  }
  // The pointer shows that the dialog takes clicks while the work goes on.
  if (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::BusyCursor));
    cursor_changed_ = true;
  }
}

void TWorkProgress::AskToStop() {
  if (stop_asked_) return;
  stop_asked_ = true;
  stop_asked_at_ = Now();
}

void TWorkProgress::AskToClose() {
  close_asked_ = true;
  AskToStop();
}

void TWorkProgress::Stop() {
  stopped_ = true;
  throw Exception(report_.stopped());
}

void TWorkProgress::SafePoint() {
  Update();
  if (stop_asked_) Stop();
}

bool TWorkProgress::EngineProgress() {
  Update();
  if (!stop_asked_) return true;
  if (!stoppable_ && Now() - stop_asked_at_ < kStopGrace) return true;
  interrupted_ = true;
  return false;
}

void TWorkProgress::RunDeferringStop(const std::function<void()>& statement) {
  interrupted_ = false;
  try {
    statement();
  } catch (const engine::EngineError& error) {
    if (interrupted_ && error.kind() == engine::EngineError::Kind::Interrupted) Stop();
    throw;
  }
}

void TWorkProgress::RunStoppable(const std::function<void()>& statement) {
  SafePoint();
  stoppable_ = true;
  interrupted_ = false;
  try {
    statement();
  } catch (const engine::EngineError& error) {
    stoppable_ = false;
    if (interrupted_ && error.kind() == engine::EngineError::Kind::Interrupted) Stop();
    throw;
  }
  stoppable_ = false;
}
