#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemToggleHiddenFilesHandler::handle(IPCComponent /*source*/) {
  NSWorkspace::setDisplayingHiddenFiles(!NSWorkspace::isDisplayingHiddenFiles());
  co_return;
}

}  // namespace tolvane::ClipboardAndFiles
