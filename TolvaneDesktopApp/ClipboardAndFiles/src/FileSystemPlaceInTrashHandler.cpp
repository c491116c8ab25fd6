#include "FileSystemPaths.hpp"
#include "Foundation/FileManager.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemPlaceInTrashHandler::handle(Input input, IPCComponent /*source*/) {
  // Moved by this process, with the user's own rights.
  Foundation::FileManager::trashItem(requestFileURL(input.path));
  co_return;
}

}  // namespace tolvane::ClipboardAndFiles
