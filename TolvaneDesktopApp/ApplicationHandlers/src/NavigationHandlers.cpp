/*
 * Lists, raises, closes, minimizes and toggles fullscreen for windows by passing the requests to
 * the accessibility XPC service through a replaceable set of functions. The installed set sits
 * behind an atomic pointer, and its empty functions are filled in at each lookup. Switching is the
 * one request with several stages: it parses the identifier, activates the process, asks the
 * service to raise the window and, if the service cannot find it, decides between failing and
 * reopening the application.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/NavigationHandlers.hpp"

#include <atomic>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using Failure = XPC::Accessibility::Response::Navigation::ActionResult::Failure;

[[noreturn]] void navigationFailure(const char* text) { throw CommonError(Log::Domains::App{}, text); }

// Never destroyed: pool threads may read it while the process exits.
std::atomic<std::shared_ptr<const NavigationServices>>& installedNavigation() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const NavigationServices>>> services(
      std::make_shared<const NavigationServices>());
  return *services;
}

NavigationServices completedNavigation(NavigationServices services) {
  // The client is fetched inside the function, so at the time of the call and not when the set is
  // completed.
  if (!services.getAllWindows) services.getAllWindows = [] { return XPC::accessibility()->getAllWindows(); };
  if (!services.switchToWindow) {
    services.switchToWindow = [](std::string id) { return XPC::accessibility()->switchToWindow(std::move(id)); };
  }
  if (!services.closeWindow) {
    services.closeWindow = [](std::string id) { return XPC::accessibility()->closeWindow(std::move(id)); };
  }
  if (!services.minimizeWindow) {
    services.minimizeWindow = [](std::string id) { return XPC::accessibility()->minimizeWindow(std::move(id)); };
  }
  if (!services.toggleFullscreen) {
    services.toggleFullscreen = [](std::string id) { return XPC::accessibility()->toggleFullscreen(std::move(id)); };
  }
  if (!services.aiChatWindow) {
    services.aiChatWindow = [] { return workspaceContextServices().pageWindow(FrontendIdentifier::ai); };
  }
  return services;
}

// The whole text must be one base-ten number that fits the type. "12x" fails because parsing stops
// before the end, "4294967296" because it exceeds 32 unsigned bits, and a lone "+" because nothing
// remains after the sign.
template <class Number>
std::optional<Number> decimal(std::string_view text) {
  // `from_chars` takes a "-" but no "+"; one sign at most.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // With the plus removed, "+-5" would otherwise parse as -5 for a signed type.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  Number number{};
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || last != text.data() + text.size()) return std::nullopt;
  return number;
}

// The window's application, activated; its bundle URL. Main actor.
std::optional<Foundation::URL> activateApplication(std::int32_t pid) {
  MainActor::preconditionIsolated();
  // A missing permission or an unknown process ends the request here, before the service is asked
  // to raise anything.
  if (!AXUIElement::isProcessTrusted()) navigationFailure("Accessibility permission is not granted");
  auto workspace = AppKit::NSWorkspace::shared();
  auto application = workspace.runningApplication(pid);
  if (!application) navigationFailure("Application not found");
  // Activation is tried a second time if the first call reports failure. The second result is
  // dropped, so an application that refuses does not stop the switch.
  if (!application->activate({})) (void)application->activate({});
  return application->bundleURL;
}

// Decides what a window missing from the service means for a switch. Since an unreadable list
// gives false, it leads on to reopening the application and not to an error.
bool windowListHolds(std::uint32_t number) {
  try {
    for (const auto& window : CGWindow::allWindows()) {
      if (window.id == number) return true;
    }
  } catch (const Foundation::Error&) {
    // No list: the window counts as gone.
  }
  return false;
}

}  // namespace

void setNavigationServices(NavigationServices services) {
  installedNavigation().store(std::make_shared<const NavigationServices>(std::move(services)));
}

NavigationServices navigationServices() { return completedNavigation(*installedNavigation().load()); }

// Splits at underscores and skips empty pieces, so "812_44" and "_812__44_" both give pid 812 and
// window number 44. "812" and "812_44_1" are refused because exactly two pieces are required.
std::optional<NavigationWindowId> parseNavigationWindowId(std::string_view id) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= id.size()) {
    auto end = id.find('_', start);
    if (end == std::string_view::npos) end = id.size();
    if (end > start) pieces.push_back(id.substr(start, end - start));
    // When no underscore is left, the end is the size, so the start moves one past it and the loop
    // stops.
    start = end + 1;
  }
  if (pieces.size() != 2) return std::nullopt;
  auto pid = decimal<std::int32_t>(pieces[0]);
  auto number = decimal<std::uint32_t>(pieces[1]);
  // An unsigned piece takes no sign but "+".
  if (!pid || !number || pieces[1].front() == '-') return std::nullopt;
  return NavigationWindowId{*pid, *number};
}

Async<std::vector<NavigationWindow>> NavigationGetAllWindowsHandler::handle(IPCComponent source) {
  auto services = navigationServices();
  // The services copy stays in this frame while the call runs, as in the handlers further down.
  auto listing = services.getAllWindows();
  auto windows = co_await std::move(listing);
  // Only the AI page gets a filtered list, without its own chat window; other sources receive it
  // whole.
  if (source != IPCComponent::frontend(FrontendIdentifier::ai)) co_return windows;
  auto lookUp = [services]() -> Async<std::optional<std::int64_t>> {
    auto chat = services.aiChatWindow();
    if (!chat) co_return std::nullopt;
    co_return static_cast<std::int64_t>(chat->windowNumber());
  };
  // The window is looked up and asked for its number on the main actor, and just the number comes
  // back. No chat window means nothing is left out.
  auto task = MainActor::startTask(std::move(lookUp));
  auto excluded = co_await task.value();
  if (!excluded) co_return windows;
  std::vector<NavigationWindow> kept;
  for (auto& window : windows) {
    // Matching is by window number alone, and the remaining windows keep their order.
    if (window.windowId != *excluded) kept.push_back(std::move(window));
  }
  co_return kept;
}

Async<void> NavigationSwitchToWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto parsed = parseNavigationWindowId(input.id);
  if (!parsed) navigationFailure("Invalid window id");
  auto activating = [pid = parsed->pid]() -> Async<std::optional<Foundation::URL>> {
    co_return activateApplication(pid);
  };
  // The process is activated before the service is asked to raise the window. The bundle URL is
  // fetched along the way, for the case that the window has gone.
  auto task = MainActor::startTask(std::move(activating));
  auto bundleURL = co_await task.value();
  auto services = navigationServices();
  bool notFound = false;
  try {
    auto switching = services.switchToWindow(input.id);
    co_await std::move(switching);
  } catch (const Failure& failure) {
    // Only a window that was not found is handled here; other failures go to the caller unchanged.
    if (failure.kind() != Failure::Kind::windowNotFound) throw;
    notFound = true;
  }
  if (!notFound) co_return;
  // The service could not find the window although the system still lists it, so the request
  // fails. If the number is gone from the list too, the application is reopened instead; without a
  // bundle URL the request ends quietly.
  if (windowListHolds(parsed->windowNumber)) navigationFailure("Window could not be raised");
  if (bundleURL) {
    // Not awaited: the request succeeds whatever the reopening gives.
    AppKit::NSWorkspace::shared().openApplication(*bundleURL, AppKit::NSWorkspaceOpenConfiguration{},
                                                  [](const Foundation::AnyError&) {});
  }
}

// Unlike switching, this does not parse the identifier: a malformed one reaches the service as it
// is. The same holds for minimizing and fullscreen.
Async<void> NavigationCloseWindowHandler::handle(Input input, IPCComponent /*source*/) {
  // Kept while the call runs: the call may refer to the services' function.
  auto services = navigationServices();
  auto closing = services.closeWindow(std::move(input.id));
  co_await std::move(closing);
}

Async<void> NavigationMinimizeWindowHandler::handle(Input input, IPCComponent /*source*/) {
  // Kept while the call runs: the call may refer to the services' function.
  auto services = navigationServices();
  auto minimizing = services.minimizeWindow(std::move(input.id));
  co_await std::move(minimizing);
}

Async<void> NavigationToggleFullscreenHandler::handle(Input input, IPCComponent /*source*/) {
  // Kept while the call runs: the call may refer to the services' function.
  auto services = navigationServices();
  auto toggling = services.toggleFullscreen(std::move(input.id));
  co_await std::move(toggling);
}

RequestHandlerSlots& replaceNavigationHandlers(RequestHandlerSlots& slots) {
  return slots.replace<NavigationGetAllWindowsHandler>()
      .replace<NavigationSwitchToWindowHandler>()
      .replace<NavigationCloseWindowHandler>()
      .replace<NavigationMinimizeWindowHandler>()
      .replace<NavigationToggleFullscreenHandler>();
}

}  // namespace tolvane::ApplicationHandlers
