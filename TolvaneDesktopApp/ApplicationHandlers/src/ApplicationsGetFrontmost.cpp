#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFrontmost.hpp"

#include <memory>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// The application of the newest entry the request does not exclude, or
// nothing. Main actor.
std::optional<AppKit::NSRunningApplication> frontmostEntityApplication(
    const std::optional<std::vector<FrontendIdentifier>>& excludedIdentifiers, const IPCComponent& from) {
  MainActor::preconditionIsolated();
  std::optional<NSWorkspace::Entity> entity;
  if (excludedIdentifiers) {
    auto services = frontmostServices();
    std::vector<std::shared_ptr<AppKit::NSWindow>> windows;
    for (auto page : *excludedIdentifiers) {
      // A page whose window is not open excludes nothing.
      if (auto window = services.pageWindow(page)) windows.push_back(std::move(window));
    }
    entity = NSWorkspace::lastFrontmostEntity(windows);
  } else if (from == IPCComponent::backend() || !prefersPreviousFrontmostApp(from)) {
    entity = previousFrontmostEntityExcludingMainWindow();
  } else {
    entity = previousFrontmostEntityExcludingOwnWindows();
  }
  if (!entity) return std::nullopt;
  return entity->app;
}

}  // namespace

Async<ApplicationsGetFrontmostHandler::Output> ApplicationsGetFrontmostHandler::handle(Input input,
                                                                                       IPCComponent source) {
  auto lookUp = [excluded = std::move(input.excludedIdentifiers),
                 source]() -> Async<std::optional<AppKit::NSRunningApplication>> {
    co_return frontmostEntityApplication(excluded, source);
  };
  auto task = MainActor::startTask(std::move(lookUp));
  auto application = co_await task.value();
  // The bundle is read here, off the main actor.
  if (!application || !application->bundleURL) throw Error();
  auto bundle = Foundation::Bundle::at(application->bundleURL->path());
  if (!bundle) throw Error();
  Output output;
  output.tolvaneAppId = Foundation::sanitizedPath(*bundle);
  output.name = Foundation::canonicalName(*bundle);
  output.path = output.tolvaneAppId;
  output.localizedName = Foundation::preferredDisplayName(*bundle);
  output.bundleId = bundle->bundleIdentifier();
  co_return output;
}

RequestHandlerSlots& replaceFrontmostHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsGetFrontmostHandler>().replace<ApplicationsGetFrontmostWindowContextHandler>();
}

}  // namespace tolvane::ApplicationHandlers
