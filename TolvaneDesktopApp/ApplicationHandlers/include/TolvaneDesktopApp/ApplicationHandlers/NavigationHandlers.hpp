#pragma once

#include <boost/describe/class.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"

// The "navigation" requests: every window of every application, and
// switching to, closing, minimising or toggling full screen of one, done
// by the accessibility helper. Switching activates the window's
// application here first.
namespace tolvane::ApplicationHandlers {

using NavigationWindow = XPC::Accessibility::Response::Navigation::Window;

// What the handlers reach. An empty field is the program's own: the
// helper's operations through the shared client (`XPC::accessibility()`),
// and the AI chat window from the page windows
// (`WorkspaceContextServices::pageWindow`). Swapped whole; any thread.
struct NavigationServices {
  std::function<Async<std::vector<NavigationWindow>>()> getAllWindows;
  std::function<Async<void>(std::string id)> switchToWindow;
  std::function<Async<void>(std::string id)> closeWindow;
  std::function<Async<void>(std::string id)> minimizeWindow;
  std::function<Async<void>(std::string id)> toggleFullscreen;
  // The AI chat window when it exists; main actor.
  std::function<std::shared_ptr<AppKit::NSWindow>()> aiChatWindow;
};
void setNavigationServices(NavigationServices services);
NavigationServices navigationServices();

// A window id's process and window number: split at "_" with empty pieces
// dropped, exactly two pieces, a signed and an unsigned 32-bit decimal;
// nothing otherwise.
struct NavigationWindowId {
  std::int32_t pid = 0;
  std::uint32_t windowNumber = 0;
  bool operator==(const NavigationWindowId&) const = default;
};
std::optional<NavigationWindowId> parseNavigationWindowId(std::string_view id);

struct NavigationWindowInput {
  std::string id;
};
BOOST_DESCRIBE_STRUCT(NavigationWindowInput, (), (id))

// The AI chat page's list leaves out the AI chat window.
struct NavigationGetAllWindowsHandler {
  static constexpr std::string_view method = "navigation.getAllWindows";
  using Output = std::vector<NavigationWindow>;
  static Async<Output> handle(IPCComponent source);
};

// Checks the id, the permission and the application (activated, twice
// when the first activation fails), then asks the helper; a window the
// helper cannot find fails with "Window could not be raised" while the
// window list still holds it, else the application is opened again and
// the request succeeds.
struct NavigationSwitchToWindowHandler {
  static constexpr std::string_view method = "navigation.switchToWindow";
  using Input = NavigationWindowInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// The helper's action with the id as it came.
struct NavigationCloseWindowHandler {
  static constexpr std::string_view method = "navigation.closeWindow";
  using Input = NavigationWindowInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
struct NavigationMinimizeWindowHandler {
  static constexpr std::string_view method = "navigation.minimizeWindow";
  using Input = NavigationWindowInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
struct NavigationToggleFullscreenHandler {
  static constexpr std::string_view method = "navigation.toggleFullscreen";
  using Input = NavigationWindowInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// Puts the five handlers into their slots.
RequestHandlerSlots& replaceNavigationHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
