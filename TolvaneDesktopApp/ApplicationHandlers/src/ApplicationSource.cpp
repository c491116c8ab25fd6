#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"

#include <vector>

#include "AppKit/NSApplication.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

bool prefersPreviousFrontmostApp(const IPCComponent& sender) {
  return sender.rawValue() != IPCComponent::frontend(FrontendIdentifier::main).rawValue();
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

Async<std::string> runTextCapture(IPCComponent sender, Async<std::string> (*capture)(bool)) {
  const bool preferPrevious = prefersPreviousFrontmostApp(sender);
  auto task = MainActor::startTask(
      [preferPrevious, capture]() -> Async<std::string> { co_return co_await capture(preferPrevious); });
  co_return co_await task.value();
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
