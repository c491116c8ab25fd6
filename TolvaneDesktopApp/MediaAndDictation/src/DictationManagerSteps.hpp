#pragma once

#include <memory>
#include <utility>

#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"

namespace tolvane::MediaAndDictation {

// Runs one synchronous step on the manager and answers its value: the body
// of an isolated operation (awaited at once, so `self` stays alive).
template <class T, class F>
Async<T> runIsolatedStep(std::shared_ptr<DictationManager> self, F step) {
  co_return step(*self);
}

// Runs one synchronous step of a task started on the manager's actor.
template <class F>
Async<void> runDetachedStep(std::shared_ptr<DictationManager> self, F step) {
  step(*self);
  co_return;
}

// Starts a task on the actor that runs `operation(manager)`. The task holds
// the manager for the moment it runs; nothing waits for it.
template <class F>
void DictationManager::startOnActor(F operation) {
  auto self = shared_from_this();
  auto run = [self, operation = std::move(operation)]() mutable { return runDetachedStep(self, std::move(operation)); };
  (void)startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
}

}  // namespace tolvane::MediaAndDictation
