#include <utility>

#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemReplaceSpotlightGestureHandler::handle(Input input, IPCComponent /*source*/) {
  auto replacing = MainActor::startTask([enabled = input.enabled]() -> Async<void> {
    auto& interceptor = SpotlightGestureInterceptor::shared();
    if (enabled) {
      // A failed restart ends it here: the Dock's gestures stay off and
      // nothing is hooked.
      if (SpotlightGesture::setDockGesturePreferences(false, false)) {
        auto restart = SpotlightGesture::restartDock();
        co_await std::move(restart);
      }
      interceptor.hook();
    } else {
      interceptor.unhook();
      if (SpotlightGesture::setDockGesturePreferences(true, true)) {
        auto restart = SpotlightGesture::restartDock();
        co_await std::move(restart);
      }
    }
  });
  co_await replacing.value();
}

}  // namespace tolvane::SystemHandlers
