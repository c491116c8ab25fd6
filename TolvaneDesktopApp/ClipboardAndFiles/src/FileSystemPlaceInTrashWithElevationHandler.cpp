#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemPlaceInTrashWithElevationHandler::handle(Input input, IPCComponent /*source*/) {
  std::vector<std::string> paths;
  paths.reserve(input.paths.size());
  for (auto& entry : input.paths) paths.push_back(std::move(entry.path));
  // The Finder does the move, asking for what it needs; nothing here runs
  // with more than the user's rights.
  co_await NSWorkspace::moveToTrash(std::move(paths));
}

}  // namespace tolvane::ClipboardAndFiles
