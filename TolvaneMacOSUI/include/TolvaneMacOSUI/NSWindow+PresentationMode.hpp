#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane::MacOSUI::NSWindow {

// The left edge and top edge of a window in screen coordinates (so its y
// is the frame's maxY). Coded by "x" and "y".
struct TopLeftOrigin {
  Foundation::CGFloat x = 0;
  Foundation::CGFloat y = 0;
  bool operator==(const TopLeftOrigin&) const = default;
};
BOOST_DESCRIBE_STRUCT(TopLeftOrigin, (), (x, y))

// "{x, y}", the text form of a point.
std::string description(const TopLeftOrigin& origin);

// Where a page window opens: on the screen under the mouse, the screen of
// the frontmost window, or the primary screen.
enum class PresentationMode : std::uint8_t { screenContainingMouse, screenWithActiveWindow, primaryScreen };

// "mouse-screen", "active-screen", "primary-screen".
std::string_view rawValue(PresentationMode mode);

// The screen the mode asks for, with the fall-backs (the main screen and
// the first screen, in the mode's order) and their records in the domain
// "macos-ui": a warning as a breadcrumb when a fall-back is used, an error
// when nothing is found (then none).
std::shared_ptr<AppKit::NSScreen> screen(PresentationMode mode);

// Where `screen(mode)` looks: the framework's answers by default; a test
// may give others (the main screen with no screens listed, for instance).
struct ScreenSources {
  std::function<std::vector<std::shared_ptr<AppKit::NSScreen>>()> screens;
  std::function<std::shared_ptr<AppKit::NSScreen>()> main;
  std::function<std::shared_ptr<AppKit::NSScreen>()> containingMouse;
  std::function<std::shared_ptr<AppKit::NSScreen>()> withActiveWindow;
  static ScreenSources system();
};
std::shared_ptr<AppKit::NSScreen> screen(PresentationMode mode, const ScreenSources& sources);

// The first screen whose frame holds the window's top-left point (tested
// like `NSMouseInRect`, not flipped).
std::shared_ptr<AppKit::NSScreen> currentScreen(const AppKit::NSWindow& window);

// A rectangle's top-left point, and the rectangle moved to put it there
// (size kept).
Foundation::CGPoint topLeftOrigin(const Foundation::CGRect& rect);
void setTopLeftOrigin(Foundation::CGRect& rect, Foundation::CGPoint origin);

// The key prefix of the position cache, followed by the window's id.
inline constexpr std::string_view kCachedPositionKeyPrefix = "tolvane_window_cachedPosition_";

// A window that remembers its top-left point per screen in the user
// defaults: one key per window identity ("tolvane_window_cachedPosition_"
// and its `id`), holding a dictionary from screen id to `TopLeftOrigin`.
// Adopted by the page windows next to `AppKit::NSWindow`. Main thread only.
class CacheablePosition {
 public:
  virtual ~CacheablePosition() = default;

  // The window's id (its `FrontendIdentifier`'s case name).
  virtual std::string id() const = 0;
  // The window itself.
  virtual AppKit::NSWindow& cacheableWindow() = 0;
  // The store the cache lives in: the standard user defaults.
  virtual Defaults positionDefaults() const { return Defaults(); }

  // Stores the window's top-left point for its screen (the screen of the
  // point, else the window's own); false, storing nothing, without a screen
  // or when the window does not fit the screen's frame.
  bool cachePosition();
  // The stored point for that screen if the window of its current size still
  // fits there; a point that does not fit is deleted (once) and gives none.
  std::optional<TopLeftOrigin> cachedTopLeftOrigin(const AppKit::NSScreen& screen);
  void removeCachedPosition(const AppKit::NSScreen& screen);
  void removeCachedPositions();
  // Places the window at the cached point for that screen, else at the
  // screen's default origin for its size.
  void restorePosition(const AppKit::NSScreen& screen);

 private:
  using Positions = std::map<std::string, TopLeftOrigin>;
  Defaults::Key<Positions> key() const;
};

}  // namespace tolvane::MacOSUI::NSWindow

namespace tolvane {

template <>
std::optional<MacOSUI::NSWindow::PresentationMode> fromRawValue<MacOSUI::NSWindow::PresentationMode>(
    std::string_view rawValue);
template <>
std::span<const MacOSUI::NSWindow::PresentationMode> allCases<MacOSUI::NSWindow::PresentationMode>();

namespace MacOSUI::NSWindow {
// Coded as its raw value; any other text fails to decode.
inline std::optional<PresentationMode> fromRawValue(Tag<PresentationMode>, std::string_view text) {
  return tolvane::fromRawValue<PresentationMode>(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<PresentationMode>) {
  return {"TolvaneMacOSUI", "NSWindow.PresentationMode"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<TopLeftOrigin>) {
  return {"TolvaneMacOSUI", "NSWindow.TopLeftOrigin"};
}
}  // namespace MacOSUI::NSWindow

}  // namespace tolvane

// Equal points hash alike, 0 and -0 too.
template <>
struct std::hash<tolvane::MacOSUI::NSWindow::TopLeftOrigin> {
  std::size_t operator()(const tolvane::MacOSUI::NSWindow::TopLeftOrigin& origin) const noexcept {
    auto x = std::hash<double>{}(origin.x + 0.0);
    auto y = std::hash<double>{}(origin.y + 0.0);
    return x ^ (y + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2));
  }
};
