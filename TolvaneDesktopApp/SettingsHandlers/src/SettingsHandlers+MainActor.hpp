#pragma once

#include <memory>
#include <utility>

#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SettingsHandlers {

// Runs `body(services)` on the main actor in one turn, in a task of its
// own, and awaits it, so that a cancelled request leaves no change half
// made.
template <class F>
Async<void> onMainActor(F body) {
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<void> {
    auto installed = services();
    body(installed);
    co_return;
  });
  co_await task.value();
}

// The same with the window controller; nothing runs without one.
template <class F>
Async<void> withWindows(F body) {
  auto running = onMainActor([body = std::move(body)](const Services& installed) mutable {
    if (auto windows = installed.windows.lock()) body(*windows, installed);
  });
  co_await std::move(running);
}

}  // namespace tolvane::SettingsHandlers
