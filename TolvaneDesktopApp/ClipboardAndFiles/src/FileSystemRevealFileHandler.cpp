#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "FileSystemPaths.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemRevealFileHandler::handle(Input input, IPCComponent /*source*/) {
  auto revealing = MainActor::startTask([target = requestFileURL(input.path)]() -> Async<void> {
    // Nothing is looked up on disk: the file viewer shows what it finds.
    NSWorkspace::activateFileViewerSelecting(AppKit::NSWorkspace::shared(), {target}, true);
    co_return;
  });
  co_await revealing.value();
}

}  // namespace tolvane::ClipboardAndFiles
