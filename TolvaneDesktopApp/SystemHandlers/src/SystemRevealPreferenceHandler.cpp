#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPreferenceHandlers.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemRevealPreferenceHandler::handle(Input input, IPCComponent /*source*/) {
  auto fileURL = input.path;
  if (!fileURL.isFileURL()) {
    auto path = input.path.path();
    // A NUL would cut the path short for the file system: nothing there.
    if (path.find('\0') != std::string::npos || !path.starts_with('/')) throw Error();
    fileURL = Foundation::URL::fileURL(path, path.ends_with('/'));
  }
  if (!FileManager::fileExists(fileURL)) throw Error();
  auto task = MainActor::startTask([fileURL]() -> Async<void> {
    NSWorkspace::activateFileViewerSelecting(AppKit::NSWorkspace::shared(), {fileURL}, true);
    co_return;
  });
  auto reveal = task.value();
  co_await std::move(reveal);
}

}  // namespace tolvane::SystemHandlers
