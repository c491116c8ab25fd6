#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::WindowManagement {

namespace {

// Never destroyed: requests may still run on pool threads at exit.
std::atomic<std::shared_ptr<const Services>>& installedServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

// Logs once per step that a step of another subsystem is not built yet.
void servicesPlaceholderReached(std::atomic<bool>& logged, const char* step) {
  if (logged.exchange(true)) return;
  Log::logger::info(Log::Domains::App{}, std::string(step) + " not available yet");
}

void servicesActivatePlaceholder(const AppKit::NSRunningApplication& /*application*/) {
  static std::atomic<bool> logged{false};
  servicesPlaceholderReached(logged, "NSRunningApplication.activate(options:)");
}

void servicesToggleFullScreenPlaceholder(AppKit::NSWindow& /*window*/) {
  static std::atomic<bool> logged{false};
  servicesPlaceholderReached(logged, "NSWindow.toggleFullScreen(_:)");
}

std::function<void()> servicesMouseEventPlaceholder(bool /*down*/, Foundation::CGPoint /*location*/,
                                                    std::uint64_t /*timestamp*/) {
  static std::atomic<bool> logged{false};
  servicesPlaceholderReached(logged, "CGEvent mouse events");
  return {};
}

void servicesMoveCursorPlaceholder(Foundation::CGPoint /*location*/) {
  static std::atomic<bool> logged{false};
  servicesPlaceholderReached(logged, "CGDisplayMoveCursorToPoint");
}

}  // namespace

void setServices(Services services) {
  installedServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.previousFrontmostEntityExcludingMainWindow) {
    services.previousFrontmostEntityExcludingMainWindow = []() -> std::optional<NSWorkspace::Entity> {
      if (NSWorkspace::frontmostEntityHistory()) {
        auto launcher = workspaceContextServices().pageWindow(FrontendIdentifier::main);
        return NSWorkspace::lastFrontmostEntity(std::vector<std::shared_ptr<AppKit::NSWindow>>{launcher});
      }
      // Without a history, the frontmost application unless it is this one.
      auto front = AppKit::NSWorkspace::shared().frontmostApplication();
      if (!front || front->processIdentifier == AppKit::NSRunningApplication::current().processIdentifier) {
        return std::nullopt;
      }
      return NSWorkspace::Entity{*front, {}};
    };
  }
  if (!services.activate) services.activate = servicesActivatePlaceholder;
  if (!services.toggleFullScreen) services.toggleFullScreen = servicesToggleFullScreenPlaceholder;
  if (!services.makeMouseButtonEvent) services.makeMouseButtonEvent = servicesMouseEventPlaceholder;
  if (!services.moveCursor) services.moveCursor = servicesMoveCursorPlaceholder;
  return services;
}

}  // namespace tolvane::WindowManagement
