#include "TolvaneDesktopApp/WindowManagement/WindowManagementQueryHandlers.hpp"

#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Display.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "WindowManagement+MainActor.hpp"

namespace tolvane {

namespace {

using Attr = AXUIElement::Attribute<>;
using MacOSUI::Display;

[[noreturn]] void queryRefusal(const char* text) {
  throw CommonError(Log::Domains::App{}, text, ErrorSubmission::never);
}

// Switches the application's manual accessibility on for the query and
// back off, as it was, on every way out.
class QueryManualAccessibility {
 public:
  explicit QueryManualAccessibility(AXUIElement application)
      : application_(application), wasEnabled_(application[Attr::isManuallyAccessible()].value_or(false)) {
    application_.set(Attr::isManuallyAccessible(), true);
  }
  ~QueryManualAccessibility() { WindowManagement::restoreManualAccessibility(wasEnabled_, application_); }
  QueryManualAccessibility(const QueryManualAccessibility&) = delete;
  QueryManualAccessibility& operator=(const QueryManualAccessibility&) = delete;

 private:
  AXUIElement application_;
  bool wasEnabled_;
};

// The focused window of the application, else of the system-wide focused
// element.
AXUIElement queryFocusedWindow(const AXUIElement& application) {
  std::optional<AXUIElement> window;
  try {
    window = application.attribute(Attr::focusedWindow());
  } catch (const AXUIElement::Error&) {
    Log::logger::warning(Log::Domains::App{}, "Failed to find focused window. Falling back to focused element.");
    std::optional<AXUIElement> focused;
    try {
      focused = AXUIElement::system().attribute(Attr::focusedElement());
    } catch (const AXUIElement::Error&) {
    }
    if (!focused) queryRefusal("Failed to find any focused element");
    try {
      window = focused->attribute(Attr::windowElement());
    } catch (const AXUIElement::Error&) {
    }
    if (!window) window = (*focused)[Attr::topLevelElement()];
  }
  if (!window) queryRefusal("No active window found");
  return *window;
}

std::string desktopTypeText(Display::SpaceType type) {
  switch (type) {
    case Display::SpaceType::system:
      return "System";
    case Display::SpaceType::fullscreen:
      return "FullScreen";
    case Display::SpaceType::user:
      break;
  }
  return "User";
}

}  // namespace

Async<WindowManagement::Window> WindowManagementGetActiveWindowHandler::handle(IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor([] { return getWindow(); });
}

WindowManagement::Window WindowManagementGetActiveWindowHandler::getWindow() {
  MainActor::preconditionIsolated();
  auto entity = WindowManagement::services().previousFrontmostEntityExcludingMainWindow();
  if (!entity) queryRefusal("No active application found");
  if (auto own = entity->windowObject(); own && !own->isClosed()) return WindowManagement::Window::make(*own);
  if (!AXUIElement::isProcessTrusted()) queryRefusal("Accessibility permission is not granted");
  auto application = AXUIElement::application(entity->app.processIdentifier);
  QueryManualAccessibility manual(application);
  auto window = queryFocusedWindow(application);
  return WindowManagement::Window::make(window, WindowManagement::Application::make(entity->app));
}

Async<WindowManagementGetDesktopsHandler::Output> WindowManagementGetDesktopsHandler::handle(IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor([] { return desktops(); });
}

WindowManagementGetDesktopsHandler::Output WindowManagementGetDesktopsHandler::desktops() {
  MainActor::preconditionIsolated();
  auto displays = Display::all();
  bool shared = WindowManagement::displaysShareOneSpaceSet();
  Output result;
  for (const auto& screen : MacOSUI::NSScreen::sortedScreens()) {
    auto visible = WindowManagement::visibleFrame(*screen);
    if (Foundation::CGRectIsNull(visible)) continue;
    const Display* display = nullptr;
    if (shared) {
      if (!displays.empty()) display = &displays.front();
    } else {
      for (const auto& candidate : displays) {
        if (MacOSUI::NSScreen::hasIdentifier(*screen, candidate.identifier)) {
          display = &candidate;
          break;
        }
      }
    }
    if (!display) continue;
    for (const auto& space : display->spaces) {
      result.push_back(Desktop{WindowManagement::desktopId(space.id, screen->localizedName()), screen->localizedName(),
                               Desktop::Size{visible.width(), visible.height()}, space == display->currentSpace,
                               desktopTypeText(space.type)});
    }
  }
  return result;
}

Async<WindowManagementGetWindowsOnActiveDesktopHandler::Output>
WindowManagementGetWindowsOnActiveDesktopHandler::handle(IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor([] { return getWindows(); });
}

WindowManagementGetWindowsOnActiveDesktopHandler::Output
WindowManagementGetWindowsOnActiveDesktopHandler::getWindows() {
  MainActor::preconditionIsolated();
  if (!AXUIElement::isProcessTrusted()) queryRefusal("Accessibility permission is not granted");
  auto active = Display::Space::currentID();
  Output records;
  for (const auto& entry : CGWindow::onScreenWindows()) {
    if (auto record = window(entry, active)) records.push_back(std::move(*record));
  }
  Log::logger::debug(Log::Domains::App{}, "Get windows on active desktop", nullptr, false,
                     [count = records.size()](Log::MessageEvent& event) {
                       event.metadata().set("Window Count", Log::MetadataValue(static_cast<std::int64_t>(count)));
                     });
  return records;
}

std::optional<WindowManagement::Window> WindowManagementGetWindowsOnActiveDesktopHandler::window(
    const CGWindow& entry, std::int64_t activeSpaceId) {
  auto space = Display::Space::idForWindow(entry.id);
  if (!space || *space != activeSpaceId) return std::nullopt;
  auto pid = entry.processIdentifier();
  if (!pid) return std::nullopt;
  auto application = AXUIElement::application(*pid);
  QueryManualAccessibility manual(application);
  auto windows = application[Attr::windows()];
  if (!windows) return std::nullopt;
  // The direct numbers in one exchange; the rest are looked up in turn.
  auto direct = AXUIElement::directWindowIDs(*windows);
  for (std::size_t index = 0; index < windows->size(); ++index) {
    const auto& element = (*windows)[index];
    std::optional<std::uint32_t> number;
    try {
      number = element.windowID(direct.at(index));
    } catch (const AXUIElement::Error&) {
      continue;
    }
    if (number != entry.id) continue;
    std::optional<WindowManagement::Application> owner;
    if (auto running = AppKit::NSWorkspace::shared().runningApplication(*pid)) {
      owner = WindowManagement::Application::make(*running);
    }
    try {
      return WindowManagement::Window::make(element, std::move(owner), number);
    } catch (const Foundation::Error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

Async<void> WindowManagementMinimizeWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto asking = XPC::accessibility()->minimizeWindow(std::move(input.id));
  co_await std::move(asking);
}

RequestHandlerSlots& replaceWindowQueryHandlers(RequestHandlerSlots& slots) {
  return slots.replace<WindowManagementGetActiveWindowHandler>()
      .replace<WindowManagementGetDesktopsHandler>()
      .replace<WindowManagementGetWindowsOnActiveDesktopHandler>()
      .replace<WindowManagementMinimizeWindowHandler>();
}

}  // namespace tolvane
