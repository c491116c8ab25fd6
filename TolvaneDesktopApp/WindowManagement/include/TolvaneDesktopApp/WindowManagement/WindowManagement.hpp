#pragma once

#include <boost/describe.hpp>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/Records/WindowManagement+Bounds.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneMacOSUI/Display.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

// The records that the window-management requests exchange with the pages
// and the backend, and the rules that make and read them: a window's
// description, its bounds relative to its screen's visible frame, the
// window and desktop ids, and the screen and space look-ups. Rectangles are
// in top-left coordinates (origin at the top left of the primary screen, y
// downwards). Everything here runs on the main actor; the records are plain
// values.
namespace tolvane::WindowManagement {

// The application that owns a window (encoded only).
struct Application {
  // The bundle's file-system path.
  std::string tolvaneAppId;
  std::string name;
  std::string path;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleId;
  bool operator==(const Application&) const = default;

  // Nothing without a localized name or a bundle location.
  static std::optional<Application> make(const AppKit::NSRunningApplication& application);
};
BOOST_DESCRIBE_STRUCT(Application, (), (tolvaneAppId, name, path, localizedName, bundleId))

// One window as the requests describe it (encoded only, keys in this order).
struct Window {
  // The process identifier and the window number joined by "_".
  std::string id;
  std::optional<Application> application;
  Bounds bounds;
  // The space id and the screen's localized name joined by "|".
  std::string desktopId;
  bool active = true;
  bool resizable = false;
  bool positionable = false;
  bool fullScreenSettable = false;
  bool operator==(const Window&) const = default;

  // Describes another application's window element; throws the texts of
  // the failure table (`CommonError`) or the element's errors.
  // `windowNumber`, when the caller has matched the element to its window
  // already, spares asking for it again.
  static Window make(const AXUIElement& window, std::optional<Application> application,
                     std::optional<std::uint32_t> windowNumber = std::nullopt);
  // Describes one of this program's own windows.
  static Window make(const AppKit::NSWindow& window);
};
BOOST_DESCRIBE_STRUCT(Window, (),
                      (id, application, bounds, desktopId, active, resizable, positionable, fullScreenSettable))

constexpr TypeNameDeclaration codingTypeName(Tag<Application>) {
  return {"TolvaneDesktopApp", "WindowManagement.Application"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Window>) { return {"TolvaneDesktopApp", "WindowManagement.Window"}; }

// The subrole that the system's Quick Look panels report.
const std::string& quickLookSubrole();

// The window id: "<pid>_<window number>".
std::string windowId(pid_t pid, std::uint32_t windowNumber);
// The desktop id: "<space id>|<screen name>".
std::string desktopId(std::int64_t spaceId, std::string_view screenName);

// Reads a decimal 64-bit integer: an optional "+" or "-", then
// one or more ASCII digits, nothing else; nothing on overflow.
std::optional<std::int64_t> parseDecimal(std::string_view text);
// A window id: exactly two parts split at "_", a decimal pid (signed 32
// bits) and a decimal window number (unsigned 32 bits), each with an
// optional sign.
std::optional<std::pair<std::int32_t, std::uint32_t>> parseWindowId(std::string_view text);
// A desktop id: the space id before the first "|" (the whole text without
// a bar) and the screen name after it (none without a bar).
std::optional<std::pair<std::int64_t, std::optional<std::string>>> parseDesktopId(std::string_view text);

// The target rectangle of `bounds` on a screen whose visible frame is
// `visibleFrame`, for a window now at `windowRect`: the visible frame for
// full screen; nothing for a rectangle with neither position nor size;
// else each given component placed against the visible frame, each
// missing one kept from the window.
std::optional<Foundation::CGRect> resolvedRect(const Bounds& bounds, const Foundation::CGRect& visibleFrame,
                                               const Foundation::CGRect& windowRect);

// The screen's visible frame as window management uses it: top-left
// coordinates, clear of the Stage Manager strip while that is respected.
Foundation::CGRect visibleFrame(const AppKit::NSScreen& screen);
// The height that converts between AppKit and top-left coordinates: the
// primary screen's frame height, 0 without screens.
Foundation::CGFloat primaryScreenHeight();

// The first screen whose localized name is `name`.
std::shared_ptr<AppKit::NSScreen> screen(std::string_view name);
// The current space of the first display that the screen has.
std::optional<MacOSUI::Display::Space> currentSpace(const AppKit::NSScreen& screen);
// The space of a window: its own single space (not asked for Quick Look
// panels), else the current space of the screen's display (when a screen
// is given and has one), else the current display's current space.
std::optional<MacOSUI::Display::Space> space(std::uint32_t windowNumber, const AppKit::NSScreen* screen,
                                             const std::optional<std::string>& subrole);
// The id alone of `space`'s answer (its own space's type is not asked).
std::optional<std::int64_t> spaceId(std::uint32_t windowNumber, const AppKit::NSScreen* screen,
                                    const std::optional<std::string>& subrole);
// Whether the system keeps one set of spaces for every screen.
bool displaysShareOneSpaceSet();

}  // namespace tolvane::WindowManagement
