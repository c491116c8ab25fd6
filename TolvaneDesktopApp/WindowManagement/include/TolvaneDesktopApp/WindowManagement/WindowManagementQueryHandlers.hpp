#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"

// The window queries: the window the user works in, the desktops of every
// screen, the windows on the active desktop, and minimizing a window
// through the accessibility helper.
namespace tolvane {

struct WindowManagementGetActiveWindowHandler {
  static constexpr std::string_view method = "windowManagement.getActiveWindow";
  using Output = WindowManagement::Window;
  static Async<Output> handle(IPCComponent source);
  // The newest frontmost entity's window: our own described through
  // AppKit, another application's focused window through accessibility
  // (the system-wide focused element's window when that read fails). Main
  // actor; throws the texts of the failure table.
  static WindowManagement::Window getWindow();
};

struct WindowManagementGetDesktopsHandler {
  struct Desktop {
    struct Size {
      double width = 0;
      double height = 0;
      bool operator==(const Size&) const = default;
    };
    // "<space id>|<screen name>".
    std::string id;
    std::string screenId;
    Size size;
    bool active = false;
    // "User", "System" or "FullScreen".
    std::string type;
    bool operator==(const Desktop&) const = default;
  };
  static constexpr std::string_view method = "windowManagement.getDesktops";
  using Output = std::vector<Desktop>;
  static Async<Output> handle(IPCComponent source);
  // Every space of each screen's display, screen by screen in spatial
  // order. Main actor; never fails.
  static Output desktops();
};
BOOST_DESCRIBE_STRUCT(WindowManagementGetDesktopsHandler::Desktop::Size, (), (width, height))
BOOST_DESCRIBE_STRUCT(WindowManagementGetDesktopsHandler::Desktop, (), (id, screenId, size, active, type))

struct WindowManagementGetWindowsOnActiveDesktopHandler {
  static constexpr std::string_view method = "windowManagement.getWindowsOnActiveDesktop";
  using Output = std::vector<WindowManagement::Window>;
  static Async<Output> handle(IPCComponent source);
  // The described windows of the on-screen window list that lie on the
  // active space alone, in the window server's order. Main actor.
  static Output getWindows();
  // One entry's record, or nothing (another space, no process, no
  // matching element, or a window the description refuses).
  static std::optional<WindowManagement::Window> window(const CGWindow& entry, std::int64_t activeSpaceId);
};

struct WindowManagementMinimizeWindowHandler {
  struct Input {
    std::string id;
  };
  static constexpr std::string_view method = "windowManagement.minimizeWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(WindowManagementMinimizeWindowHandler::Input, (), (id))

constexpr TypeNameDeclaration codingTypeName(Tag<WindowManagementGetDesktopsHandler::Desktop>) {
  return {"TolvaneDesktopApp", "WindowManagementGetDesktopsHandler.Desktop"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<WindowManagementGetDesktopsHandler::Desktop::Size>) {
  return {"TolvaneDesktopApp", "WindowManagementGetDesktopsHandler.Desktop.Size"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<WindowManagementMinimizeWindowHandler::Input>) {
  return {"TolvaneDesktopApp", "WindowManagementMinimizeWindowHandler.Input"};
}

// Puts the four handlers into their slots.
RequestHandlerSlots& replaceWindowQueryHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
