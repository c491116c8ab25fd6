#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemEmptyTrashHandler::handle(IPCComponent /*source*/) { co_await NSWorkspace::emptyTrash(); }

}  // namespace tolvane::ClipboardAndFiles
