#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::AppWindowHandlers {

// Runs `body` (a coroutine over the installed window controller, giving a
// `T`) on the main actor in a task of its own and awaits it, so that a
// cancelled request leaves no window change half done. Without a
// controller nothing runs and the value is a default one.
template <class T, class F>
Async<T> withWindowController(F body) {
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<T> {
    auto windows = services().windows.lock();
    if constexpr (std::is_void_v<T>) {
      if (!windows) co_return;
      auto running = body(std::move(windows));
      co_await std::move(running);
    } else {
      if (!windows) co_return T{};
      auto running = body(std::move(windows));
      co_return co_await std::move(running);
    }
  });
  if constexpr (std::is_void_v<T>) {
    co_await task.value();
  } else {
    co_return co_await task.value();
  }
}

}  // namespace tolvane::AppWindowHandlers
