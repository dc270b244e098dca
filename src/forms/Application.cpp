#include "forms/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <iostream>

#include "data/Initialization.h"
#include "forms/VectorState.h"

namespace {

TApplication application_instance;

// QApplication keeps a reference to argc and the argv strings for its whole life.
int program_argc = 1;
char program_name[] = "recordcopy";
char* program_argv[] = {program_name, nullptr};

}  // namespace

TApplication* Application = &application_instance;

std::string ExceptionMessageText(std::string_view message) {
  if (message.empty()) return std::string();
  // In UTF-8 every byte of a multi-byte character is 0x80 or above, so the last byte sorts
  // after '.' exactly when the last code point does.
  const auto last = static_cast<unsigned char>(message.back());
  std::string text(message);
  if (last > static_cast<unsigned char>('.')) text += '.';
  return text;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  // Widgets cannot outlive the Qt application; forms left over once someone else's Qt
  // application is gone are left alone rather than crash the exit.
  if (QCoreApplication::instance() != nullptr) DestroyForms();
  own_application_.reset();
}

void TApplication::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  if (QCoreApplication::instance() == nullptr) {
    own_application_ = std::make_unique<QApplication>(program_argc, program_argv);
  }
  // The main form decides when the program ends, not the last window that happens to close.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QApplication::setQuitOnLastWindowClosed(false);
  }
  forms::ClearUpperVectorState();
  RunInitializationHooks();
}

void TApplication::Run() {
  if (!terminated_ && main_form_ != nullptr) {
    main_form_->Show();
    QEventLoop loop;
    loop_ = &loop;
    if (!terminated_) loop.exec();
    loop_ = nullptr;
  }
  terminated_ = false;
  DestroyForms();
  own_application_.reset();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (loop_ != nullptr) loop_->quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::DestroyForms() {
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

void TApplication::FormDestroyed(TForm* form) {
  if (main_form_ == form) main_form_ = nullptr;
  auto it = references_.find(form);
  if (it != references_.end()) {
    it->second();
    references_.erase(it);
  }
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = ExceptionMessageText(error_text_ ? error_text_(error) : error.what());
  for (const std::string& note : error_notes_) text += "\n" + note;
  error_notes_.clear();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    std::cerr << title_ << ": " << text << '\n';
    return;
  }
  QWidget* parent = nullptr;
  if (main_form_ != nullptr && main_form_->Widget() != nullptr && main_form_->Visible()) {
    parent = main_form_->Widget();
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(text), QMessageBox::Ok, parent);
  // The window that had the keys gets them back, whether or not the window manager (if any)
  // gives them back: the next key works on the editor or grid the user was in.
  QPointer<QWidget> active = QApplication::activeWindow();
  box.exec();
  if (active != nullptr && active->isVisible()) active->activateWindow();
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  // Notes belong to the error of the handler they were made in, never to a later one.
  if (handling_++ == 0) error_notes_.clear();
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception("An error of unknown kind occurred"));
  }
  if (--handling_ > 0) return;
  error_notes_.clear();
  std::vector<QPointer<QWidget>> closes;
  closes.swap(closes_after_event_);
  for (const QPointer<QWidget>& widget : closes) {
    if (widget != nullptr) widget->close();
  }
}

void TApplication::CloseAfterEvent(TForm* form) {
  QWidget* widget = form->Widget();
  if (widget == nullptr) return;
  if (handling_ > 0) {
    closes_after_event_.push_back(widget);
  } else {
    QTimer::singleShot(0, widget, [widget] { widget->close(); });
  }
}
