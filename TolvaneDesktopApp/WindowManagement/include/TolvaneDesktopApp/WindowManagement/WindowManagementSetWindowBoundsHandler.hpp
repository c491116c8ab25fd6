#pragma once

#include <boost/describe.hpp>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/Display.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

// "windowManagement.setWindowBounds": moves and resizes one window named by
// its window id, takes it into or out of full screen, and sends it to
// another desktop of its display (by dragging it along while the desktop
// switches) or to another display (by its frame). Another application's
// window goes through accessibility, with the messaging retries; our own
// through AppKit, without the permission. Main actor throughout; every
// change of the other application's accessibility state is undone on
// every way out.
namespace tolvane {

struct WindowManagementSetWindowBoundsHandler {
  struct Input {
    std::string id;
    WindowManagement::Bounds bounds;
    std::optional<std::string> desktopId;
  };
  // Where the window ends: its rectangle, the visible frame of the screen
  // it ends on (both top-left) and the space to move it to (none: it stays
  // on its desktop).
  struct Target {
    Foundation::CGRect rect;
    Foundation::CGRect screenFrame;
    std::optional<MacOSUI::Display::Space> space;
  };

  static constexpr std::string_view method = "windowManagement.setWindowBounds";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  static Async<void> setWindowBounds(Input input);
  // Our own window with that number when the pid is this process's.
  static std::shared_ptr<AppKit::NSWindow> ownWindow(std::uint32_t number, pid_t pid);
  static Async<void> setTolvaneWindowBounds(std::shared_ptr<AppKit::NSWindow> window, std::uint32_t id, Input input);
  static Target targetRect(const Input& input, const MacOSUI::Display::Space& currentSpace,
                           const Foundation::CGRect& windowRect, std::shared_ptr<AppKit::NSScreen> currentScreen);
  // Whether one display lists both spaces.
  static bool spacesShareDisplay(const MacOSUI::Display::Space& first, const MacOSUI::Display::Space& second);
  static Async<void> moveSpace(AXUIElement window, std::uint32_t id, MacOSUI::Display::Space from,
                               MacOSUI::Display::Space to);
  // Holds the window by its title bar while the display steps `offset`
  // spaces, then puts the cursor back and activates the window.
  static Async<void> moveWindowWithMouseClick(AXUIElement window, MacOSUI::Display display, std::int64_t offset);
  // The enhanced-user-interface switch with its records ("Bundle
  // Identifier").
  static bool disableEnhancedUserInterfaceIfNeeded(const AXUIElement& application);
  static void enableEnhancedUserInterface(const AXUIElement& application);
};
BOOST_DESCRIBE_STRUCT(WindowManagementSetWindowBoundsHandler::Input, (), (id, bounds, desktopId))

constexpr TypeNameDeclaration codingTypeName(Tag<WindowManagementSetWindowBoundsHandler::Input>) {
  return {"TolvaneDesktopApp", "WindowManagementSetWindowBoundsHandler.Input"};
}

// Puts the handler into its slot.
RequestHandlerSlots& replaceSetWindowBoundsHandler(RequestHandlerSlots& slots);

}  // namespace tolvane
