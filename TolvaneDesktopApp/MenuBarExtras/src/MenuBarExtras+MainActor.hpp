#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::MenuBarExtras {

// Runs `body` (a plain callable giving a `T`) on the main actor in a task of
// its own and awaits it; its error is the caller's.
template <class T, class F>
Async<T> onMainActor(F body) {
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<T> {
    if constexpr (std::is_void_v<T>) {
      body();
      co_return;
    } else {
      co_return body();
    }
  });
  if constexpr (std::is_void_v<T>) {
    co_await task.value();
  } else {
    co_return co_await task.value();
  }
}

// The application's hotkey registry. Main actor; throws while there is
// none (before the launch assigned it).
inline std::shared_ptr<Hotkeys> hotkeyRegistry() {
  std::shared_ptr<Hotkeys> hotkeys;
  if (auto read = services().hotkeys) hotkeys = read();
  if (!hotkeys) throw CommonError<Log::Domains::App>(Log::Domains::App{}, "The hotkey registry is not available");
  return hotkeys;
}

}  // namespace tolvane::MenuBarExtras
