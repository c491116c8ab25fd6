#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

// The page-window lookup (`FrontendIdentifier.window`, `openWindows`): the
// window that hosts a page, found in the application's window registry.
// Main actor only.
namespace tolvane::frontend_identifier {

// Returns the window hosting `identifier`'s page. Throws
// `RequestHandlerError` `failedToAccessWindow` with the identifier's raw
// value, without underlying error, for hud, quickLook and a page whose
// window does not exist. Makes no window.
inline std::shared_ptr<HostedPage> window(FrontendIdentifier identifier, const PageWindowRegistry& registry) {
  auto found = registry.window(identifier);
  if (!found)
    throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(identifier))));
  return found;
}

// Returns the windows of every page that has one, in case order (main
// first).
inline std::vector<std::shared_ptr<HostedPage>> openWindows(const PageWindowRegistry& registry) {
  std::vector<std::shared_ptr<HostedPage>> windows;
  for (auto identifier : allCases<FrontendIdentifier>()) {
    try {
      windows.push_back(window(identifier, registry));
    } catch (const RequestHandlerError&) {
      // A page without a window is skipped.
    }
  }
  return windows;
}

}  // namespace tolvane::frontend_identifier
