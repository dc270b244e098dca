#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace engine {

// A request to the server to stop the command in progress, and the time the command then has
// to end. Sending it is a call into a C library that waits for the server without a limit of
// its own (libpq's PQcancel; a second connection that sends KILL QUERY): it runs on a thread of
// its own, so that a server that does not answer (a paused process, a stalled machine) never
// holds up the caller. The caller's wait loop goes on reading the command's results and gives
// the connection up once the request is Overdue.
//
// A request the server takes late would stop whatever command runs by then, so the next command
// goes out only once the server has taken it (AwaitAnswer), or the connection is given up.
//
// An engine uses it so:
//   when the progress handler says stop:  stop_.Send([owned = ...] { return Request(owned); });
//   at every step of its wait loop:       if (stop_.Overdue()) /* give the connection up */;
//   before it sends a command:            if (!stop_.AwaitAnswer()) /* give it up */;
//   when the connection is found lost:    stop_.Failure() says whether the request failed too
//   at every new piece of work:           stop_.Forget();
class StopRequest {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the command may take to end once the request was sent, and the server to take the
  // request: a server that answers does both in milliseconds, and one that does not would keep
  // the caller waiting without end.
  static constexpr std::chrono::milliseconds kAnswerWithin{500};

  // Sends the request, once per piece of work: runs `send` on a thread of its own and returns at
  // once. `send` owns everything it uses (it may outlive the connection and this object), throws
  // nothing, and returns "" when the server took the request, else why it failed. While an
  // earlier request is still on its way, that one stands for this one.
  template <typename Request>
  void Send(Request send);

  // A request was sent in this piece of work.
  bool Sent() const { return sent_; }
  // It was sent kAnswerWithin ago or longer, whatever became of it.
  bool Overdue() const { return sent_ && Clock::now() - sent_at_ >= kAnswerWithin; }
  // Waits until no request is on its way to the server, at most until kAnswerWithin after it
  // was sent; true when none is on its way then.
  bool AwaitAnswer() const;
  // Why the request of this piece of work failed, once it has; "" while it is on its way, or
  // when it was taken.
  std::string Failure() const;
  // A new piece of work begins: no request was sent in it. One still on its way is awaited all
  // the same.
  void Forget() { sent_ = false; }

 private:
  struct Outcome {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::string failure;
  };
  static void Record(Outcome& outcome, std::string failure);
  bool OnItsWay() const;

  bool sent_ = false;
  Clock::time_point sent_at_;
  std::shared_ptr<Outcome> outcome_;  // of the last request
};

template <typename Request>
void StopRequest::Send(Request send) {
  if (sent_) return;
  sent_ = true;
  if (OnItsWay()) return;
  sent_at_ = Clock::now();
  outcome_ = std::make_shared<Outcome>();
  try {
    std::thread([outcome = outcome_, send = std::move(send)]() mutable {
      Record(*outcome, send());
    }).detach();
  } catch (const std::system_error& error) {
    Record(*outcome_, std::string("no thread could send it (") + error.what() + ")");
  }
}

}  // namespace engine
