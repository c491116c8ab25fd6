/*
 * Fans diagnostics events out to every registered stream through one process-wide state. Recording
 * copies the current subscribers and yields to them; with no subscriber, state events are kept and
 * other events are dropped. The next stream to register takes all kept events first, then live
 * ones. Both paths lock delivery before fields, and that order must hold.
 */
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace tolvane::HyperKey {

namespace {

using Continuation = AsyncStream<DiagnosticsEvent>::Continuation;

struct State {
  // Orders deliveries: a recording and a registration never interleave, so
  // every stream sees the events in the order recorded. Held while
  // yielding, never by a termination handler.
  std::mutex delivery;
  // Guards the fields below; held only to move values in or out.
  std::mutex fields;
  std::map<std::uint64_t, Continuation> subscribers;
  std::vector<DiagnosticsEvent> kept;
  std::uint64_t nextIdentifier = 1;
};

State& state() {
  // Never destroyed: the Hyper key's threads may record during exit.
  static Foundation::NoDestructor<State> shared;
  return *shared;
}

}  // namespace

bool DiagnosticsEvent::isStateEvent() const {
  return std::holds_alternative<KeysRemapped>(eventType) || std::holds_alternative<KeyMapReset>(eventType) ||
         std::holds_alternative<HyperKeyEnabled>(eventType) ||
         std::holds_alternative<ConfigurationChanged>(eventType) ||
         std::holds_alternative<FailedToRemapKeys>(eventType) ||
         std::holds_alternative<FailedToResetKeyMap>(eventType) ||
         std::holds_alternative<FailedToStartHyperKey>(eventType) ||
         std::holds_alternative<HyperKeyDisabled>(eventType);
}

AsyncStream<DiagnosticsEvent> Diagnostics::events() {
  // Kept events are yielded before the caller holds the stream, so the buffer must take them all;
  // a bounded one could drop some.
  auto [stream, continuation] = AsyncStream<DiagnosticsEvent>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto& shared = state();
  std::lock_guard delivery(shared.delivery);
  std::vector<DiagnosticsEvent> kept;
  std::uint64_t identifier = 0;
  {
    std::lock_guard fields(shared.fields);
    // The swap hands the kept events to this stream alone: with two kept, the first caller gets
    // both and a second caller gets none.
    kept.swap(shared.kept);
    identifier = shared.nextIdentifier++;
    shared.subscribers.emplace(identifier, continuation);
  }
  for (auto& event : kept) continuation.yield(std::move(event));
  continuation.setOnTermination([identifier](AsyncStreamTermination) {
    auto& shared = state();
    std::lock_guard fields(shared.fields);
    shared.subscribers.erase(identifier);
  });
  return stream;
}

void Diagnostics::record(DiagnosticsEvent event) {
  auto& shared = state();
  std::lock_guard delivery(shared.delivery);
  // Copied out so that fields is free during the yields: a termination handler running inside one
  // would lock fields, and a thread cannot lock a std::mutex twice.
  std::vector<Continuation> subscribers;
  {
    std::lock_guard fields(shared.fields);
    if (shared.subscribers.empty()) {
      if (event.isStateEvent()) shared.kept.push_back(std::move(event));
      return;
    }
    for (const auto& [identifier, continuation] : shared.subscribers) subscribers.push_back(continuation);
  }
  for (const auto& continuation : subscribers) continuation.yield(event);
}

void Diagnostics::record(DiagnosticsEvent::EventType eventType) {
  // Stamped before the delivery lock is taken, so with two threads recording at once the dates may
  // run backwards within a stream.
  record(DiagnosticsEvent{Foundation::Date::now(), std::move(eventType)});
}

std::size_t Diagnostics::subscriberCount() {
  auto& shared = state();
  std::lock_guard fields(shared.fields);
  return shared.subscribers.size();
}

std::size_t Diagnostics::keptEventCount() {
  auto& shared = state();
  std::lock_guard fields(shared.fields);
  return shared.kept.size();
}

void Diagnostics::resetForTesting() {
  auto& shared = state();
  std::lock_guard fields(shared.fields);
  shared.kept.clear();
}

}  // namespace tolvane::HyperKey
