#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::ApplicationHandlers {

Async<void> ApplicationsHideHandler::handle(Input input, IPCComponent /*source*/) {
  auto task = MainActor::startTask([path = std::move(input.tolvaneAppId)]() -> Async<void> {
    auto bundle = Foundation::Bundle::at(path);
    auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
    if (!identifier) co_return;
    for (const auto& application : AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(*identifier)) {
      // Only this copy: one running from another path is left alone.
      if (!application.bundleURL || trimmingTrailingSlash(application.bundleURL->path()) != path) continue;
      (void)application.hide();
      co_return;
    }
  });
  co_await task.value();
}

}  // namespace tolvane::ApplicationHandlers
