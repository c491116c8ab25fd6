#include <optional>
#include <string>

#include "AppKit/NSWorkspace.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ApplicationHandlers {

Async<ApplicationsGetDefaultHandler::Output> ApplicationsGetDefaultHandler::handle(Input input,
                                                                                   IPCComponent /*source*/) {
  auto target = applicationTarget(input.path, true);
  if (!target) {
    throw CommonError(Log::Domains::App{}, "Unrecognized path", std::nullopt, Log::Message("Path: " + input.path));
  }
  auto found = NSWorkspace::applications(AppKit::NSWorkspace::shared(), *target, CoreServices::kLSRolesAll);
  if (!found.defaultApplication) co_return std::nullopt;
  auto bundle = Foundation::Bundle::at(found.defaultApplication->path());
  if (!bundle) co_return std::nullopt;
  co_return ApplicationsGetAllForPathHandler::app(*bundle);
}

}  // namespace tolvane::ApplicationHandlers
