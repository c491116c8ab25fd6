#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ApplicationHandlers {

Async<void> ApplicationsRevealHandler::handle(Input input, IPCComponent /*source*/) {
  auto url = applicationFileURL(input.tolvaneAppId);
  if (!FileManager::fileExists(url)) throw Error();
  auto task = MainActor::startTask([url = std::move(url)]() -> Async<void> {
    NSWorkspace::activateFileViewerSelecting(AppKit::NSWorkspace::shared(), {url}, true);
    co_return;
  });
  co_await task.value();
}

}  // namespace tolvane::ApplicationHandlers
