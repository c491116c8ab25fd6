#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

// A window's number in the window server.
using CGWindowID = std::uint32_t;

// Which windows the window list holds, by the platform's option bits.
struct CGWindowListOption {
  std::uint32_t rawValue = 0;

  static constexpr CGWindowListOption optionAll() { return {0}; }
  static constexpr CGWindowListOption optionOnScreenOnly() { return {1U << 0U}; }
  static constexpr CGWindowListOption excludeDesktopElements() { return {1U << 4U}; }

  constexpr bool contains(CGWindowListOption other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr CGWindowListOption operator|(CGWindowListOption a, CGWindowListOption b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(CGWindowListOption, CGWindowListOption) = default;
};

// The keys of a window list entry, as the platform names them.
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";
inline constexpr const char* kCGWindowStoreType = "kCGWindowStoreType";
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";
inline constexpr const char* kCGWindowSharingState = "kCGWindowSharingState";
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kCGWindowMemoryUsage = "kCGWindowMemoryUsage";
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kCGWindowName = "kCGWindowName";
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* kCGWindowBackingLocationVideoMemory = "kCGWindowBackingLocationVideoMemory";

// The reference window meaning "none".
inline constexpr CGWindowID kCGNullWindowID = 0;

// The seam behind the window list: the window server's windows, front to
// back, as the platform gives them: one dictionary per window under the
// keys above (kCGWindowBounds a dictionary of "X", "Y", "Width" and
// "Height"; kCGWindowIsOnscreen and kCGWindowBackingLocationVideoMemory
// Booleans; every other value a number or a text), each key present only
// when the window has it. Implementations answer from any thread, at once;
// nothing means the list is unavailable (no window server or no GUI
// session).
class WindowListService {
 public:
  virtual ~WindowListService() = default;

  virtual std::optional<CoreFoundation::PropertyList::Array> copyWindowInfo(CGWindowListOption option,
                                                                            CGWindowID relativeToWindow) const = 0;
};

// Installs the service that `CGWindowListCopyWindowInfo` asks; a later
// call replaces it.
void installWindowListService(std::shared_ptr<const WindowListService> service);
// Returns the installed service, or nothing.
std::shared_ptr<const WindowListService> installedWindowListService();

// The platform's window list: the installed service's answer, nothing when
// none is installed.
std::optional<CoreFoundation::PropertyList::Array> CGWindowListCopyWindowInfo(CGWindowListOption option,
                                                                              CGWindowID relativeToWindow);

}  // namespace ApplicationServices
