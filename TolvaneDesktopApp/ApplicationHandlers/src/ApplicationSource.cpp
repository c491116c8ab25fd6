#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

bool prefersPreviousFrontmostApp(const IPCComponent& sender) {
  return sender.rawValue() != IPCComponent::frontend(FrontendIdentifier::main).rawValue();
}

ApplicationSource resolveApplicationSource(bool preferPreviousFrontmostApp) {
  MainActor::preconditionIsolated();
  auto installed = services();
  ApplicationSource source;
  source.entity = preferPreviousFrontmostApp ? installed.previousFrontmostEntityExcludingOwnWindows()
                                             : installed.previousFrontmostEntityExcludingMainWindow();
  if (source.entity) {
    source.application = source.entity->app;
    auto window = source.entity->windowObject();
    if (window && !window->isClosed()) source.window = std::move(window);
  } else {
    source.application = installed.menuBarOwningApplication();
  }
  return source;
}

}  // namespace tolvane::ApplicationHandlers
