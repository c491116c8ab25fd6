/*
 * Keeps what the application sends in memory for a test to read back, and plays the server's side
 * on demand. Messages from send and setActivationPolicy share one list, which preserves their
 * relative order. In the other direction, deliver and runTimedWork call the stored functions
 * synchronously on the caller's thread.
 */
#include "AppKitTesting/RecordingWindowServerConnection.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace AppKit::testing {

NSWindowNumber RecordingWindowServerConnection::createWindow(const CreateWindow& window) {
  created_.push_back(window);
  return nextWindow_++;
}

void RecordingWindowServerConnection::send(WindowServerMessage message) { messages_.push_back(std::move(message)); }

bool RecordingWindowServerConnection::setActivationPolicy(NSApplicationActivationPolicy policy) {
  messages_.emplace_back(SetActivationPolicy{policy});
  return !refusesActivationPolicy_;
}

void RecordingWindowServerConnection::setEventSink(std::function<void(const WindowServerEvent&)> sink) {
  sink_ = std::move(sink);
}

void RecordingWindowServerConnection::after(std::chrono::nanoseconds delay, std::function<void()> work) {
  timed_.push_back(Timed{delay, std::move(work)});
}

void RecordingWindowServerConnection::deliver(const WindowServerEvent& event) {
  if (!sink_) Foundation::fatalError("The recording window server has no event sink");
  // Calls a copy, so a handler that replaces the sink through setEventSink does not destroy the
  // function being run.
  auto sink = sink_;
  sink(event);
}

std::vector<std::string> RecordingWindowServerConnection::messageNames() const {
  std::vector<std::string> names;
  names.reserve(messages_.size());
  for (const auto& message : messages_) names.emplace_back(messageName(message));
  return names;
}

std::vector<std::chrono::nanoseconds> RecordingWindowServerConnection::pendingDelays() const {
  std::vector<std::chrono::nanoseconds> delays;
  delays.reserve(timed_.size());
  for (const auto& timed : timed_) delays.push_back(timed.delay);
  return delays;
}

std::size_t RecordingWindowServerConnection::runTimedWork() {
  // Empties the queue first, so work that calls after again waits for the next run. If the first
  // of two entries schedules a third, this returns 2 and one stays pending.
  auto due = std::exchange(timed_, {});
  for (auto& timed : due) timed.work();
  return due.size();
}

}  // namespace AppKit::testing
