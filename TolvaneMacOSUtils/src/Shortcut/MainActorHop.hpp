#pragma once

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneFoundation/MainActor+Run.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::detail {

// Runs `body` on the main actor: at once on the main thread, inside the
// main loop or outside it (a test's body, the program's exit after the
// loop ended), where `MainActor::run` would stop the process; elsewhere in
// a main-actor task that nobody waits for (it ends with `body`). Without a
// main loop there is no main actor, and nothing is run.
template <class F>
void onMainActor(F body) {
  if (MainActor::isMainThread()) {
    body();
    return;
  }
  if (!Dispatch::DispatchQueue::hasMain()) return;
  MainActor::run([] {},
                 [body = std::move(body)]() mutable -> Async<void> {
                   body();
                   co_return;
                 });
}

}  // namespace tolvane::detail
