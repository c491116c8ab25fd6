/*
 * Keeps the scripted answer, the scripted error and the recorded calls under one mutex, so that a
 * test can script and inspect them while other threads dispatch.
 */
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"

#include <utility>

namespace tolvane::testing {

void RecordingDispatcher::setAnswer(PageScriptResult answer) {
  const std::scoped_lock lock(mutex_);
  answer_ = std::move(answer);
}

void RecordingDispatcher::fail(Foundation::AnyError error) {
  const std::scoped_lock lock(mutex_);
  error_ = std::move(error);
}

// Returns a copy taken under the lock, so later requests don't change what the test is looking at.
std::vector<RecordingDispatcher::Request> RecordingDispatcher::requests() const {
  const std::scoped_lock lock(mutex_);
  return requests_;
}

std::vector<RecordingDispatcher::Notification> RecordingDispatcher::notifications() const {
  const std::scoped_lock lock(mutex_);
  return notifications_;
}

Async<PageScriptResult> RecordingDispatcher::forwardRequest(std::string method, std::optional<std::string> data,
                                                            FrontendIdentifier destination) {
  PageScriptResult answer;
  {
    const std::scoped_lock lock(mutex_);
    requests_.push_back(Request{std::move(method), std::move(data), destination});
    // Throwing releases the lock. The error stays set, so later requests fail too, even after
    // `setAnswer`.
    if (error_) error_->raise();
    answer = answer_;
  }
  co_return answer;
}

Async<void> RecordingDispatcher::forwardNotification(std::string method, Foundation::Data data,
                                                     std::vector<FrontendIdentifier> destinations) {
  {
    const std::scoped_lock lock(mutex_);
    notifications_.push_back(Notification{std::move(method), data.toString(), std::move(destinations)});
  }
  // Notifies after recording and unlocking, so a woken test finds the entry and can take the
  // mutex.
  notified_.notify();
  co_return;
}

}  // namespace tolvane::testing
