#pragma once

// What the suites that inject into a seeded editor share: its text field
// (element 1 of its tree), as the world holds it, and the payload they ask
// for.

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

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

// A payload that types `plainText` in place of `replacementText`, answered
// at once.
inline XPC::Accessibility::Request::StartSnippetInjection::Payload snippetPayload(std::string plainText,
                                                                                  std::string replacementText = {}) {
  XPC::Accessibility::Request::StartSnippetInjection::Payload made;
  made.plainText = std::move(plainText);
  made.replacementText = std::move(replacementText);
  made.responseTime = XPC::SnippetResponseTime::instant;
  return made;
}

}  // namespace tolvane::MacOSAccessibility::testing
