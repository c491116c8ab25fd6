#pragma once

// The text field of a seeded editor (element 1 of its tree), as the world
// holds it: the suites that inject into it read and write its value and
// selection here.

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/World.hpp"

namespace tolvane::MacOSAccessibility::testing {

inline ApplicationServices::AXUIElementRef editorField(pid_t editor) { return {editor, 1}; }

// Sets the field's value and its selection (`length` characters from
// `location`).
inline void setFieldState(SimulatedDesktop::World& world, const ApplicationServices::AXUIElementRef& field,
                          const std::string& value, std::int64_t location, std::int64_t length = 0) {
  world.accessibility().setAttribute(field, "AXValue", value);
  Foundation::CFRange range{location, length};
  world.accessibility().setAttribute(
      field, "AXSelectedTextRange",
      *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCFRange, &range));
}

// The field's selection, or nothing when it has none.
inline std::optional<Foundation::CFRange> fieldSelection(SimulatedDesktop::World& world,
                                                         const ApplicationServices::AXUIElementRef& field) {
  auto answer = world.accessibility().copyAttributeValue(field, "AXSelectedTextRange");
  Foundation::CFRange range;
  if (!answer.value ||
      !ApplicationServices::AXValueGetValue(*answer.value, ApplicationServices::kAXValueTypeCFRange, &range)) {
    return std::nullopt;
  }
  return range;
}

}  // namespace tolvane::MacOSAccessibility::testing
