#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ClipboardAndFiles {

Async<FileSystemGetSelectedItemsHandler::Output> FileSystemGetSelectedItemsHandler::handle(Input /*input*/,
                                                                                           IPCComponent /*source*/) {
  // The Finder is asked whether or not it is in front.
  auto lines = co_await NSWorkspace::selectedFinderItems();
  Output output;
  output.items.reserve(lines.size());
  for (auto& line : lines) output.items.push_back(Path{std::move(line)});
  co_return output;
}

}  // namespace tolvane::ClipboardAndFiles
