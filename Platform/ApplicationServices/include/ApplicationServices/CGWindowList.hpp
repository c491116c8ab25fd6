#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"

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

// One entry of the window list: the information keys the system reads
// (kCGWindowNumber, kCGWindowOwnerPID, kCGWindowLayer, kCGWindowBounds,
// kCGWindowName), each absent when the entry lacks it. A plain value.
struct CGWindowInfo {
  CGWindowID number = 0;
  std::optional<std::int32_t> ownerPID;
  std::optional<std::int32_t> layer;
  std::optional<Foundation::CGRect> bounds;
  std::optional<std::string> name;

  bool operator==(const CGWindowInfo&) const = default;
};

// The seam behind the window list: the window server's windows, front to
// back. Implementations answer from any thread, at once; nothing means the
// list is unavailable (no window server or no GUI session).
class WindowListService {
 public:
  virtual ~WindowListService() = default;

  virtual std::optional<std::vector<CGWindowInfo>> copyWindowInfo(CGWindowListOption option) const = 0;
};

// Installs the service that `CGWindowListCopyWindowInfo` asks; a later
// call replaces it.
void installWindowListService(std::shared_ptr<const WindowListService> service);
// Returns the installed service, or nothing.
std::shared_ptr<const WindowListService> installedWindowListService();

// The platform's window list (windows relative to none): the installed
// service's answer, nothing when none is installed.
std::optional<std::vector<CGWindowInfo>> CGWindowListCopyWindowInfo(CGWindowListOption option);

}  // namespace ApplicationServices
