#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemOpenTrashHandler::handle(IPCComponent /*source*/) { co_await NSWorkspace::showTrash(); }

}  // namespace tolvane::ClipboardAndFiles
