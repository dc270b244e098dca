#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "data/AdoConnection.h"
#include "forms/Forms.h"

class QProgressDialog;
class QWidget;

namespace forms {
class InputGuard;
}

// What a piece of work tells the user, asked for only when it is shown.
struct TWorkReport {
  std::function<std::string()> text;     // the dialog's line now
  std::function<int()> position;         // the bar: position of `maximum`...
  std::function<int()> maximum;          // ...and its end; 0 for a bar that only shows activity
  std::function<std::string()> stopped;  // the error a stop raises: what the work left behind
  // A line added after the message of an error that ends the work ("" for none).
  std::function<std::string()> failed;
};

// A handler's long work on the GUI thread, shown and stoppable. Nothing is shown and no event is
// handled for the first half second; then a progress dialog titled with the application's title
// comes up over `form`, and from then on, about ten times a second, the dialog is updated and the
// waiting events are handled, so the window keeps redrawing. While the dialog is up, input to
// any other window is dropped, not queued: a click on a button or a grid does nothing, before
// or after the work. A request to close `form` stops the work and closes it once the handler is
// over (see TApplication::CloseAfterEvent).
//
// "Stop" (or Esc, in any of the program's windows) asks the work to stop; it stops at the next safe
// point: SafePoint(), or inside a statement run by RunStoppable, which the engine interrupts and
// undoes. Either way the work ends with Exception(report.stopped()). Any other statement that
// still waits for its server kStopGrace after the stop is interrupted too, so that a server that
// stopped answering cannot hold the window: the engine then gives up its connection and says so.
// When the work ends with any other error, the error box shows report.failed() after the error's
// message. The connection's progress handler belongs to this object while it lives; work that
// runs no statement (sorting rows in memory) is made without a connection, and stops at safe
// points only.
//
// Work started inside other work (rows sorted by a handler that waits for the database) is the
// one shown while it lives: the outer work's dialog is hidden and its guard lifted meanwhile,
// and the outer work shows nor handles anything until it is over.
class TWorkProgress {
 public:
  using Clock = std::chrono::steady_clock;

  TWorkProgress(TForm& form, TADOConnection& connection, TWorkReport report);
  TWorkProgress(TForm& form, TWorkReport report);
  ~TWorkProgress();
  TWorkProgress(const TWorkProgress&) = delete;
  TWorkProgress& operator=(const TWorkProgress&) = delete;

  // A point where stopping leaves a consistent state: shows and handles events when due, then
  // throws Exception(report.stopped()) when a stop was asked for. Costs one clock reading
  // otherwise.
  void SafePoint();
  // Runs `statement` so that a stop interrupts it. A stop asked for before it starts stops at
  // once; one that interrupted it raises Exception(report.stopped()) in place of the engine's
  // error. Other errors pass unchanged.
  void RunStoppable(const std::function<void()>& statement);
  // Runs `statement`, which a stop lets end, to stop at the next safe point; a statement still
  // waiting a moment (kStopGrace) after the stop is interrupted all the same, as is any other
  // statement run meanwhile, since the server may have stopped answering (the engine then gives
  // up the connection). An interruption raises Exception(report.stopped()), as RunStoppable's.
  void RunDeferringStop(const std::function<void()>& statement);

  // Lets the keys meant for `field` (which has the keyboard) reach it while the work runs, Esc
  // excepted, which still stops the work; the dialog then comes up without taking the keyboard
  // from it. What the keys change is the work's to look for at its safe points. Called before
  // the first safe point; `field` outlives the work.
  void LetKeysThrough(QWidget* field) { typed_into_ = field; }

  // How long a statement that a stop lets end may still wait before it is interrupted.
  static constexpr std::chrono::milliseconds kStopGrace{250};

  // Whether the work ended by a stop, and whether that stop came from a request to close `form`.
  bool Stopped() const { return stopped_; }
  bool CloseAsked() const { return close_asked_; }

  // For tests: the clock the work is timed by; an empty one restores the steady clock.
  static void SetClockForTesting(std::function<Clock::time_point()> clock);

 private:
  friend class forms::InputGuard;
  // Shows and handles events when due.
  void Update();
  bool Due();
  void ShowDialog();
  [[noreturn]] void Stop();
  void AskToStop();
  void AskToClose();
  bool EngineProgress();
  // Inner work started (true) or ended (false).
  void SetAside(bool aside);

  TForm& form_;
  TADOConnection* connection_;
  TWorkReport report_;
  engine::ProgressHandler previous_handler_;
  Clock::time_point next_update_;
  std::unique_ptr<QProgressDialog> dialog_;
  std::unique_ptr<forms::InputGuard> guard_;
  QWidget* typed_into_ = nullptr;   // the field whose keys pass the guard
  TWorkProgress* outer_ = nullptr;  // the work this one runs inside, if any
  bool aside_ = false;              // inner work is the one shown
  const int exceptions_at_start_ = std::uncaught_exceptions();
  bool stop_asked_ = false;
  Clock::time_point stop_asked_at_;
  bool close_asked_ = false;
  bool stoppable_ = false;       // a statement run by RunStoppable is running
  bool interrupted_ = false;     // this object made the engine interrupt it
  bool stopped_ = false;         // the work ended by a stop
  bool cursor_changed_ = false;  // the busy cursor became one that still points
};
