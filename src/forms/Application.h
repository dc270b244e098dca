#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/Component.h"
#include "forms/Forms.h"

class QApplication;
class QEventLoop;

// The program's application object (the global `Application`): it owns the forms, runs the
// event loop, and is the one place errors are shown. Every event handler of every control runs
// through HandleEvent, so no error ever crosses Qt's event loop.
class TApplication : public TComponent {
 public:
  TApplication();
  // Destroys the forms it still owns, and the Qt application if Initialize created it.
  ~TApplication() override;

  // Creates the Qt application unless one exists, from the program's name only (no
  // command-line argument is ever read), and runs the data layer's initialisation hooks. Only
  // the first call does anything.
  void Initialize();

  // Creates a T owned by the application, as `new T(this, args...)`, and stores it in
  // `reference`. The first form created is the main form. When T's constructor throws,
  // `reference` is left as it was. `reference` is reset to nullptr when the form is destroyed.
  template <class T, class... Args>
  void CreateForm(T*& reference, Args&&... args) {
    T* form = new T(this, std::forward<Args>(args)...);
    reference = form;
    references_[form] = [&reference] { reference = nullptr; };
    if (main_form_ == nullptr) main_form_ = form;
  }

  TForm* MainForm() const { return main_form_; }

  // Shows the main form and runs the event loop until the main form closes or Terminate() is
  // called. Then destroys the forms and, if Initialize created it, the Qt application. Skips the
  // loop when Terminate() came first or there is no main form. Terminated() is false again after.
  void Run();
  // Ends Run's loop (at once when it runs, else Run will not start it).
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles the events that are waiting, then returns.
  void ProcessMessages();

  // The program's name, "recordcopy" unless set; the title of the error box.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string value) { title_ = std::move(value); }

  // The error box: modal, Critical icon, one OK button, title Title(), text
  // ExceptionMessageText of the error's message (ErrorText's when set, else error.what()), then
  // each pending note (see AddErrorNote) on a line of its own. Without a Qt application it
  // writes to stderr instead.
  void ShowException(const std::exception& error);
  // The program's wording of an error's message for the box: the layers below say what went
  // wrong, the program how to go on in its own terms. An empty function removes it.
  void SetErrorText(std::function<std::string(const std::exception&)> text) {
    error_text_ = std::move(text);
  }

  // The event dispatcher: runs `handler`, shows whatever it throws (any std::exception, or
  // anything else with a generic text) with ShowException, and returns normally. When the
  // outermost handler is done, pending notes are dropped and pending closes (CloseAfterEvent)
  // are carried out.
  void HandleEvent(const std::function<void()>& handler);

  // A line for the next error box, after the error's own message: what the work that failed
  // had done by then. Dropped when the handler being run ends without an error.
  void AddErrorNote(std::string line) { error_notes_.push_back(std::move(line)); }
  // Closes `form` as its close button does, once the handler being run is over and its error,
  // if any, has been shown (at the next turn of the event loop when no handler is running): a
  // close request made while the handler's work ran.
  void CloseAfterEvent(TForm* form);

 private:
  friend class TForm;
  void FormDestroyed(TForm* form);
  void DestroyForms();

  std::unique_ptr<QApplication> own_application_;
  bool initialized_ = false;
  bool terminated_ = false;
  QEventLoop* loop_ = nullptr;
  TForm* main_form_ = nullptr;
  std::map<TForm*, std::function<void()>> references_;
  int handling_ = 0;  // handlers being run by HandleEvent, nested
  std::vector<std::string> error_notes_;
  std::function<std::string(const std::exception&)> error_text_;
  std::vector<QPointer<QWidget>> closes_after_event_;
  std::string title_ = "recordcopy";
};

extern TApplication* Application;

// The text of the error box for `message`: the message with "." appended when its last
// character (Unicode code point) sorts after "."; an empty message stays empty.
std::string ExceptionMessageText(std::string_view message);
