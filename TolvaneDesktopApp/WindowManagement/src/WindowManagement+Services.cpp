#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"

#include <atomic>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGEvent.hpp"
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

void servicesActivate(const AppKit::NSRunningApplication& application) { application.activate(); }

void servicesToggleFullScreen(AppKit::NSWindow& window) { window.toggleFullScreen(); }

// The platform's events carry no timestamp of their own here: their order
// of posting is what the window server sees, so the stamp is not used.
std::function<void()> servicesMouseButtonEvent(bool down, Foundation::CGPoint location, std::uint64_t /*timestamp*/) {
  namespace AS = ApplicationServices;
  auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStatePrivate);
  auto event = AS::CGEventCreateMouseEvent(source, down ? AS::kCGEventLeftMouseDown : AS::kCGEventLeftMouseUp, location,
                                           AS::kCGMouseButtonLeft);
  if (!event) return {};
  return [event] { AS::CGEventPost(AS::kCGHIDEventTap, event); };
}

// The main display's top-left corner is the origin of the global display
// coordinates, so a point on it is the same point globally.
void servicesMoveCursor(Foundation::CGPoint location) { ApplicationServices::CGWarpMouseCursorPosition(location); }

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
  if (!services.activate) services.activate = servicesActivate;
  if (!services.toggleFullScreen) services.toggleFullScreen = servicesToggleFullScreen;
  if (!services.makeMouseButtonEvent) services.makeMouseButtonEvent = servicesMouseButtonEvent;
  if (!services.moveCursor) services.moveCursor = servicesMoveCursor;
  return services;
}

}  // namespace tolvane::WindowManagement
