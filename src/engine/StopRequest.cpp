/*
 * Keeps the outcome that a detached send thread shares with its StopRequest. Record sets done and
 * the failure under the mutex and wakes waiters. AwaitAnswer, Failure and OnItsWay read the
 * outcome under the same lock.
 */
#include "engine/StopRequest.h"

namespace engine {

bool StopRequest::AwaitAnswer() const {
  if (!outcome_) return true;
  std::unique_lock lock(outcome_->mutex);
  // The deadline counts from sending: a request sent 400 ms ago is waited for at most 100 ms more.
  return outcome_->answered.wait_until(lock, sent_at_ + kAnswerWithin,
                                       [this] { return outcome_->done; });
}

std::string StopRequest::Failure() const {
  // Gives "" when nothing was sent in this piece of work, even if an earlier request failed.
  if (!sent_ || !outcome_) return "";
  const std::lock_guard lock(outcome_->mutex);
  return outcome_->failure;
}

bool StopRequest::OnItsWay() const {
  if (!outcome_) return false;
  const std::lock_guard lock(outcome_->mutex);
  return !outcome_->done;
}

void StopRequest::Record(Outcome& outcome, std::string failure) {
  {
    const std::lock_guard lock(outcome.mutex);
    outcome.failure = std::move(failure);
    outcome.done = true;
  }
  // Waiters are woken after the lock is released.
  outcome.answered.notify_all();
}

}  // namespace engine
