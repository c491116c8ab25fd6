#include <string>
#include <utility>
#include <vector>

#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllFilesHandler.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ApplicationHandlers {

Async<void> ApplicationsUninstallHandler::handle(Input input, IPCComponent /*source*/) {
  auto bundle = Foundation::Bundle::at(input.tolvaneAppId);
  if (!bundle) throw CommonError(Log::Domains::App{}, "Invalid application path");
  auto files = co_await ApplicationsGetAllFilesHandler::findRelatedFiles(std::move(*bundle));
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& url : files) paths.push_back(url.path());
  // One Finder request for all of them, to the Trash: nothing is deleted.
  co_await NSWorkspace::moveToTrash(std::move(paths));
}

}  // namespace tolvane::ApplicationHandlers
