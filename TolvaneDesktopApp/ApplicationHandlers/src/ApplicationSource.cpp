#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"

#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

bool preferPreviousFrontmostApp(const IPCComponent& from) {
  return from.rawValue() != IPCComponent::frontend(FrontendIdentifier::main).rawValue();
}

std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingMainWindow() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> excluded{frontmostServices().pageWindow(FrontendIdentifier::main)};
  return NSWorkspace::lastFrontmostEntity(excluded);
}

std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingOwnWindows() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> excluded{AppKit::NSApplication::shared()->keyWindow(),
                                                          frontmostServices().pageWindow(FrontendIdentifier::main)};
  return NSWorkspace::lastFrontmostEntity(excluded);
}

std::optional<NSWorkspace::Entity> previousFrontmostEntity(bool preferPreviousFrontmostApp) {
  return preferPreviousFrontmostApp ? previousFrontmostEntityExcludingOwnWindows()
                                    : previousFrontmostEntityExcludingMainWindow();
}

ApplicationSource resolveApplicationSource(bool preferPreviousFrontmostApp) {
  ApplicationSource source;
  source.entity = previousFrontmostEntity(preferPreviousFrontmostApp);
  if (source.entity) {
    source.application = source.entity->app;
    source.window = source.entity->windowObject();
  } else {
    source.application = AppKit::NSWorkspace::shared().menuBarOwningApplication();
  }
  return source;
}

}  // namespace tolvane::ApplicationHandlers
