#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ApplicationServices {

// The modifier keys of a menu item's key equivalent, as the platform's bit
// set (shift 1, option 2, control 4, no command 8). Every value is one.
struct AXMenuItemModifiers {
  using RawValue = std::uint32_t;
  static constexpr const char* kTypeName = "AXMenuItemModifiers";

  RawValue rawValue = 0;

  static std::optional<AXMenuItemModifiers> fromRawValue(RawValue raw) { return AXMenuItemModifiers{raw}; }
  bool operator==(const AXMenuItemModifiers&) const = default;
};

// AppKit's typed role and subrole names ("AXWindow", "AXStandardWindow"),
// kept beside the accessibility calls that carry them. Every text is one.
struct NSAccessibilityRole {
  using RawValue = std::string;
  static constexpr const char* kTypeName = "NSAccessibilityRole";

  RawValue rawValue;

  static std::optional<NSAccessibilityRole> fromRawValue(RawValue raw) { return NSAccessibilityRole{std::move(raw)}; }
  bool operator==(const NSAccessibilityRole&) const = default;
};

struct NSAccessibilitySubrole {
  using RawValue = std::string;
  static constexpr const char* kTypeName = "NSAccessibilitySubrole";

  RawValue rawValue;

  static std::optional<NSAccessibilitySubrole> fromRawValue(RawValue raw) {
    return NSAccessibilitySubrole{std::move(raw)};
  }
  bool operator==(const NSAccessibilitySubrole&) const = default;
};

}  // namespace ApplicationServices
