/*
 * Stores the window cache mode and brings the cached windows in line with it before replying. The
 * always-cached mode makes windows ahead of time, the other two release them. A pending reset of
 * the main window's state is cancelled for always-cached and no-cache, and left alone for
 * automatic.
 */
#include <string>
#include <utility>

#include "SettingsHandlers+Keys.hpp"
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

namespace {

using CacheMode = SettingsWindowCacheModeHandler::WindowCacheMode;

}  // namespace

std::string_view rawValue(CacheMode mode) {
  switch (mode) {
    case CacheMode::automatic:
      return "auto";
    case CacheMode::alwaysCached:
      return "always-cached";
    case CacheMode::noCache:
      break;
  }
  return "no-cache";
}

std::optional<CacheMode> fromRawValue(Tag<CacheMode>, std::string_view text) {
  for (auto mode : {CacheMode::automatic, CacheMode::alwaysCached, CacheMode::noCache}) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

Async<void> SettingsWindowCacheModeHandler::handle(Input input, IPCComponent /*source*/) {
  // Stored before any window is touched, so the new mode stays stored even if the step after it
  // fails.
  services().defaults().setValue(keys::kWindowCacheMode, std::optional<std::string>(std::string(rawValue(input.mode))));
  if (input.mode == CacheMode::alwaysCached) {
    // The reply waits for the pre-made windows; the pending launcher reset
    // is cancelled once they exist.
    auto task = MainActor::startTask([]() -> Async<void> {
      auto installed = services();
      if (installed.prewarmCachedWindows) {
        auto prewarming = installed.prewarmCachedWindows();
        co_await std::move(prewarming);
      }
      // The services are read again because the wait may have been long; the lock gives nothing if
      // the controller is gone by now.
      if (auto windows = services().windows.lock()) windows->cancelMainWindowStateReset();
    });
    co_await task.value();
    co_return;
  }
  auto releasing = onMainActor([mode = input.mode](const Services& installed) {
    if (installed.releaseCachedWindows) installed.releaseCachedWindows();
    // Automatic stops here and keeps the pending reset.
    if (mode != CacheMode::noCache) return;
    if (auto windows = installed.windows.lock()) windows->cancelMainWindowStateReset();
  });
  co_await std::move(releasing);
}

}  // namespace tolvane::SettingsHandlers
