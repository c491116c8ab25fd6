/*
 * Plays a coordinator without a backend: tests script an answer per method, and send() records the
 * call and gives that answer. A method can also be put on hold, which parks its sends as
 * continuations until releaseHeld() or the destructor resumes them. The fire functions work the
 * other way and call the event handler as a backend would. One mutex guards the shared state; it
 * is released before a handler is called, a continuation resumed or an error raised.
 */
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"

#include <algorithm>
#include <utility>

#include "TolvaneHostShared/HostErrors.hpp"

namespace tolvane::testing {

ScriptedCoordinator::ScriptedCoordinator(std::shared_ptr<EventHandler> eventHandler)
    : eventHandler_(std::move(eventHandler)) {}

ScriptedCoordinator::~ScriptedCoordinator() {
  // A held send still waiting fails rather than leaking its continuation.
  std::map<std::string, std::vector<Continuation<void>>> held;
  {
    // Swapped out under the lock and resumed after it, so no continuation runs while mutex_ is
    // held.
    std::scoped_lock lock(mutex_);
    held.swap(held_);
  }
  for (auto& [method, continuations] : held) {
    for (auto& continuation : continuations) continuation.resumeThrowing(Foundation::CancellationError());
  }
}

// The answer stays until it is replaced, so one call serves every later send of the method. It
// also replaces an error set earlier with setError.
void ScriptedCoordinator::setReply(const std::string& method, Foundation::Data data,
                                   std::optional<CoordinatorResponseTiming> timings) {
  std::scoped_lock lock(mutex_);
  answers_[method] = Answer{CoordinatorSendResponse{std::move(data), std::move(timings)}, nullptr};
}

// The error must not be empty: send() takes an empty error to mean that a reply is present, and
// here there is none.
void ScriptedCoordinator::setError(const std::string& method, Foundation::AnyError error) {
  std::scoped_lock lock(mutex_);
  answers_[method] = Answer{std::nullopt, std::move(error)};
}

void ScriptedCoordinator::holdReplies(const std::string& method) {
  std::scoped_lock lock(mutex_);
  // A method held twice is listed twice; releaseHeld erases both entries, so a single release ends
  // the hold.
  holding_.push_back(method);
}

// Ends the hold and resumes the parked sends, returning how many there were; 0 if none was parked.
// Later sends of the method pass straight through.
std::size_t ScriptedCoordinator::releaseHeld(const std::string& method) {
  std::vector<Continuation<void>> released;
  {
    std::scoped_lock lock(mutex_);
    std::erase(holding_, method);
    auto found = held_.find(method);
    if (found != held_.end()) {
      released = std::move(found->second);
      held_.erase(found);
    }
  }
  // A resumed send locks mutex_ again to read its answer, so the resuming happens after the block
  // above has let go of it.
  for (const auto& continuation : released) continuation.resume();
  return released.size();
}

// Counts sends that are really parked. A send appears in sends() before its continuation is
// stored, so this count, not waitForSends, tells that releaseHeld has something to resume.
std::size_t ScriptedCoordinator::heldCount(const std::string& method) const {
  std::scoped_lock lock(mutex_);
  auto found = held_.find(method);
  return found == held_.end() ? 0 : found->second.size();
}

void ScriptedCoordinator::setStartError(Foundation::AnyError error) {
  std::scoped_lock lock(mutex_);
  // Stays set for each later start(); an empty error lets start() succeed again.
  startError_ = std::move(error);
}

void ScriptedCoordinator::setStopOutcome(TerminationOutcome outcome) {
  std::scoped_lock lock(mutex_);
  stopOutcome_ = outcome;
  // An error would win over the outcome in stop(), so it is cleared here.
  stopError_ = nullptr;
}

void ScriptedCoordinator::setStopError(Foundation::AnyError error) {
  std::scoped_lock lock(mutex_);
  stopError_ = std::move(error);
}

void ScriptedCoordinator::setState(CoordinatorState state) {
  std::scoped_lock lock(mutex_);
  state_ = state;
}

std::vector<ScriptedCoordinator::Send> ScriptedCoordinator::sends() const {
  std::scoped_lock lock(mutex_);
  return sends_;
}

// Waits until at least count sends have been recorded since construction, held ones included, and
// returns false if the bound passes first. The list is never cleared, so a later wait must count
// the earlier sends too.
bool ScriptedCoordinator::waitForSends(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return sendArrived_.wait_for(lock, bound, [&] { return sends_.size() >= count; });
}

std::size_t ScriptedCoordinator::startCount() const {
  std::scoped_lock lock(mutex_);
  return starts_;
}

std::size_t ScriptedCoordinator::stopCount() const {
  std::scoped_lock lock(mutex_);
  return stops_;
}

void ScriptedCoordinator::setEventHandler(std::shared_ptr<EventHandler> eventHandler) {
  std::scoped_lock lock(mutex_);
  eventHandler_ = std::move(eventHandler);
}

// Hands out a shared reference, so the caller can use the handler without the lock, and the
// handler outlives a concurrent setEventHandler.
std::shared_ptr<EventHandler> ScriptedCoordinator::handler() const {
  std::scoped_lock lock(mutex_);
  return eventHandler_;
}

void ScriptedCoordinator::fireBackendLog(LogLevel level, std::string message) const {
  if (auto target = handler()) target->onBackendLog(level, std::move(message));
}

void ScriptedCoordinator::fireBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) const {
  if (auto target = handler()) target->onBackendPerformanceLog(std::move(line), std::move(timestamp));
}

void ScriptedCoordinator::fireFailure() const {
  if (auto target = handler()) target->onFailure();
}

void ScriptedCoordinator::fireNotification(std::string method, Foundation::Data data,
                                           std::vector<std::string> destinations) const {
  if (auto target = handler()) target->onNotification(std::move(method), std::move(data), std::move(destinations));
}

// Runs the handler's onRequest as a task of its own. The handler is picked when this is called, so
// a later setEventHandler does not redirect the request.
Task<Foundation::Data> ScriptedCoordinator::fireRequest(std::string uuid, std::string method,
                                                        InboundRequestDestination destination,
                                                        Foundation::Data data) const {
  auto target = handler();
  return startTask([target, uuid = std::move(uuid), method = std::move(method), destination,
                    data = std::move(data)]() mutable -> Async<Foundation::Data> {
    // Without a handler the failure arrives through the task, as it would from a handler that
    // lacks the method.
    if (!target) throw RequestError(RequestError::MethodNotImplemented{method, destination});
    auto reply = target->onRequest(std::move(uuid), std::move(method), destination, std::move(data));
    co_return co_await std::move(reply);
  });
}

// The caller must hold mutex_. Returns a copy, so the script can change once the lock is gone; an
// unscripted method gets a SendError that names it.
ScriptedCoordinator::Answer ScriptedCoordinator::answerFor(const std::string& method) const {
  auto found = answers_.find(method);
  if (found != answers_.end()) return found->second;
  return Answer{
      std::nullopt,
      Foundation::AnyError(std::make_shared<SendError>(SendError::RequestError("No reply scripted for " + method)))};
}

Async<CoordinatorState> ScriptedCoordinator::getState() {
  std::scoped_lock lock(mutex_);
  co_return state_;
}

Async<CoordinatorSendResponse> ScriptedCoordinator::send(std::optional<std::string> target, std::string method,
                                                         Foundation::Data data, std::optional<double> timeout,
                                                         std::optional<SentryTrace> trace) {
  bool hold = false;
  {
    std::scoped_lock lock(mutex_);
    // The method is copied, not moved, because the hold check and the answer lookup still need it.
    sends_.push_back(Send{std::move(target), method, std::move(data), timeout, std::move(trace)});
    hold = std::find(holding_.begin(), holding_.end(), method) != holding_.end();
  }
  sendArrived_.notify_all();
  if (hold) {
    auto* self = this;
    auto registration = [self, method](Continuation<void> continuation) {
      // Takes the lock itself, so the co_await below has to stay outside any block that holds
      // mutex_.
      std::scoped_lock lock(self->mutex_);
      self->held_[method].push_back(std::move(continuation));
    };
    co_await withCheckedContinuation<void>("ScriptedCoordinator.send", std::move(registration));
  }
  Answer answer;
  {
    std::scoped_lock lock(mutex_);
    // Looked up only after the hold has ended, so a reply or error scripted while the send was
    // parked is the one it gets.
    answer = answerFor(method);
  }
  if (answer.error) answer.error->raise();
  co_return *answer.reply;
}

Async<void> ScriptedCoordinator::start() {
  Foundation::AnyError error;
  {
    std::scoped_lock lock(mutex_);
    // Counts failed attempts too. A scripted error leaves the state as it was, and starting twice
    // is not refused.
    ++starts_;
    error = startError_;
    if (!error) state_ = CoordinatorState::running;
  }
  if (error) error->raise();
  co_return;
}

Async<TerminationOutcome> ScriptedCoordinator::stop() {
  Foundation::AnyError error;
  TerminationOutcome outcome;
  {
    std::scoped_lock lock(mutex_);
    ++stops_;
    error = stopError_;
    outcome = stopOutcome_;
    // Like start(), a failing stop is counted but does not change the state.
    if (!error) state_ = CoordinatorState::stopped;
  }
  if (error) error->raise();
  co_return outcome;
}

}  // namespace tolvane::testing
