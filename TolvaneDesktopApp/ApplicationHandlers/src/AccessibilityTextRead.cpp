#include "TolvaneDesktopApp/ApplicationHandlers/AccessibilityTextRead.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notifications.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using namespace std::chrono_literals;
using Attr = AXUIElement::Attribute<>;
using Payload = AXUIElement::Notification::SimplePayload;

constexpr auto kManualAccessibilityWait = 150ms;

[[noreturn]] void textReadFailure(const char* reason) { throw CommonError(Log::Domains::App{}, reason); }

std::optional<AXUIElement> textReadFocusedElement(const AXUIElement& application) {
  try {
    return application.attribute(Attr::focusedElement());
  } catch (const AXUIElement::Error&) {
    return std::nullopt;
  }
}

}  // namespace

Async<std::string> readFocusedText(AXUIElement application, AccessibilityTextRead read) {
  MainActor::preconditionIsolated();
  CurrentTask::checkCancellation();
  const AXUIElement::Attribute<std::string> attribute(read.attribute);
  auto focused = textReadFocusedElement(application);
  if (focused) {
    std::optional<std::string> text;
    try {
      text = focused->attribute(attribute);
    } catch (const AXUIElement::Error&) {
    }
    if (text && !trimmingWhitespacesAndNewlines(*text).empty()) {
      Log::logger::debug(Log::Domains::App{}, read.foundAtOnce);
      co_return std::move(*text);
    }
  }
  if (application.attribute(Attr::isManuallyAccessible()) == true) textReadFailure(read.alreadyManuallyAccessible);
  std::optional<AsyncStream<Payload>> focusChanges;
  if (!focused) {
    try {
      focusChanges = application.notifications<Payload>(AXUIElement::Notification::focusedElementChanged());
    } catch (const AXUIElement::Error&) {
    }
  }
  application.set(Attr::isManuallyAccessible(), true);
  auto clock = services().clock;
  if (focusChanges) {
    // The operation is named first and moved in: g++ 12 destroys a
    // capturing lambda made inside a co_await expression twice (here the
    // stream, whose last copy the waiting operation still uses).
    auto firstFocusChange = [stream = std::move(*focusChanges)]() -> Async<void> { (void)co_await stream.next(); };
    auto waiting = withTaskTimeout(kManualAccessibilityWait, std::nullopt, clock, std::move(firstFocusChange));
    co_await std::move(waiting);
  } else {
    co_await clock->sleep(kManualAccessibilityWait);
  }
  auto element = textReadFocusedElement(application);
  if (!element) element = focused;
  if (!element) textReadFailure("Unable to retrieve the AX focused element");
  std::optional<std::string> text;
  try {
    text = element->attribute(attribute);
  } catch (const AXUIElement::Error&) {
  }
  if (!text) textReadFailure(read.unreadable);
  if (text->empty()) textReadFailure(read.empty);
  Log::logger::debug(Log::Domains::App{}, read.foundAfterManualAccessibility);
  co_return std::move(*text);
}

const AccessibilityTextRead& selectedTextRead() {
  static const AccessibilityTextRead read{
      "AXSelectedText",
      "Selected text retrieved through AX focused element",
      "Selected text couldn't be retrieved on already manually accessible element",
      "Unable to retrieve the AX selected text",
      "AX selected text was empty",
      "Selected text retrieved through AX after enabling manual accessibility",
  };
  return read;
}

const AccessibilityTextRead& focusedFieldContentRead() {
  static const AccessibilityTextRead read{
      "AXValue",
      "Focused text field content retrieved through AX focused element",
      "Focused text field content couldn't be retrieved on already manually accessible element",
      "Unable to retrieve the AX focused text field content",
      "AX focused text field content was empty",
      "Focused text field content retrieved through AX after enabling manual accessibility",
  };
  return read;
}

}  // namespace tolvane::ApplicationHandlers
