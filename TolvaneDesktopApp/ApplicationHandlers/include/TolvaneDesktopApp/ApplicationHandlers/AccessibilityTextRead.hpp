#pragma once

#include <string>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::ApplicationHandlers {

// The attribute a text capture reads off the focused element, with the
// texts of its outcomes.
struct AccessibilityTextRead {
  // "AXSelectedText" or "AXValue", read as a string.
  const char* attribute;
  const char* foundAtOnce;
  const char* alreadyManuallyAccessible;
  const char* unreadable;
  const char* empty;
  const char* foundAfterManualAccessibility;
};

// Reads the focused element's text of an application element: at once when
// it holds more than blanks; else, unless manual accessibility is on
// already, after switching it on (left on) and waiting 0.15 s (for the
// focus notification when nothing had the focus), blanks included. Throws
// the read's texts, the accessibility errors of manual accessibility, the
// time-out and the cancellation. Main actor.
Async<std::string> readFocusedText(AXUIElement application, AccessibilityTextRead read);

// The selected text's read (`selectedTextByAccessibility(application:)`).
const AccessibilityTextRead& selectedTextRead();
// The focused field's value's read.
const AccessibilityTextRead& focusedFieldContentRead();

}  // namespace tolvane::ApplicationHandlers
