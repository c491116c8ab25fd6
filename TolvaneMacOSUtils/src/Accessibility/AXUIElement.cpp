#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/CGGeometry.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/UTF16.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElementGetWindow.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

using namespace ApplicationServices;
using CoreFoundation::PropertyList;

AXError AXUIElementGetWindow(const AXUIElementRef& element, std::uint32_t& window) {
  auto call = weakAXUIElementGetWindow();
  if (!call) return kAXErrorNotImplemented;
  return call(element, &window);
}

namespace {

// Reports a main-thread operation called elsewhere; the call goes on.
void checkMainThread(const char* operation, Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  if (Dispatch::DispatchQueue::isMainThread()) return;
  Log::logger::log(Log::Domains::DesktopUtils{}, Log::Level::fault,
                   Log::Message(std::string(operation) + " must run on the main thread"), nullptr, false, location);
}

// The platform's time-out for `seconds`: 0 (the default) for none or one
// not above zero; beyond the single-precision range (or not a number)
// there is no time-out to give, and the largest one stands for it.
float messagingTimeout(std::optional<double> seconds) {
  if (!seconds || !(*seconds > 0)) return 0;
  return std::isfinite(*seconds) && *seconds <= static_cast<double>(std::numeric_limits<float>::max())
             ? static_cast<float>(*seconds)
             : std::numeric_limits<float>::max();
}

std::vector<std::string> texts(const std::optional<PropertyList::Array>& list) {
  std::vector<std::string> names;
  if (!list) return names;
  names.reserve(list->size());
  for (const auto& entry : *list) {
    if (const auto* text = entry.get<std::string>()) names.push_back(*text);
  }
  return names;
}

}  // namespace

namespace ax_operations {

std::optional<PropertyList> copyValue(const AXUIElement& element, const std::string& name) {
  std::optional<PropertyList> value;
  auto error = AXUIElementCopyAttributeValue(element.reference(), name, value);
  if (error == kAXErrorNoValue) return std::nullopt;
  AXUIElement::Error::check(error);
  return value;
}

std::optional<PropertyList> copyParameterizedValue(const AXUIElement& element, const std::string& name,
                                                   const PropertyList& parameter) {
  std::optional<PropertyList> value;
  auto error = AXUIElementCopyParameterizedAttributeValue(element.reference(), name, parameter, value);
  if (error == kAXErrorNoValue) return std::nullopt;
  AXUIElement::Error::check(error);
  return value;
}

PropertyList::Array copyMultiple(const AXUIElement& element, const std::vector<std::string>& names, bool ignoreErrors) {
  PropertyList::Array request(names.begin(), names.end());
  std::optional<PropertyList::Array> values;
  auto error = AXUIElementCopyMultipleAttributeValues(
      element.reference(), request, ignoreErrors ? 0U : std::uint32_t{kAXCopyMultipleAttributeOptionStopOnError},
      values);
  AXUIElement::Error::check(error);
  if (!values) throw AXUIElement::Error(AXUIElement::Error::Case::noValue);
  if (values->size() != names.size()) {
    throw AXUIElement::Error::decoding(
        DecodingError::dataCorrupted({{}, "Resulted array has unexpected length", nullptr}));
  }
  return std::move(*values);
}

std::optional<PropertyList> placeValue(const PropertyList& place) {
  if (AXValueGetType(place) == kAXValueTypeAXError) {
    AXError error = kAXErrorFailure;
    AXValueGetValue(place, kAXValueTypeAXError, &error);
    if (error == kAXErrorNoValue) return std::nullopt;
    AXUIElement::Error::check(error);
  }
  return place;
}

}  // namespace ax_operations

AXUIElement AXUIElement::system() { return AXUIElement(AXUIElementCreateSystemWide()); }

AXUIElement AXUIElement::application(pid_t processId) { return AXUIElement(AXUIElementCreateApplication(processId)); }

AXUIElement AXUIElement::application(const AppKit::NSRunningApplication& application) {
  return AXUIElement::application(application.processIdentifier);
}

bool AXUIElement::isProcessTrusted() { return AXIsProcessTrustedWithOptions({{kAXTrustedCheckOptionPrompt, false}}); }

bool AXUIElement::isProcessTrustedWithPrompt() {
  return AXIsProcessTrustedWithOptions({{kAXTrustedCheckOptionPrompt, true}});
}

bool AXUIElement::isSandboxingEnabled() { return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr; }

std::optional<PropertyList> AXUIElement::attribute(std::string_view name) const {
  return ax_operations::copyValue(*this, std::string(name));
}

std::optional<PropertyList> AXUIElement::attribute(std::string_view name, const PropertyList& parameter) const {
  std::optional<PropertyList> value;
  Error::check(AXUIElementCopyParameterizedAttributeValue(reference_, name, parameter, value));
  return value;
}

std::vector<PropertyList> AXUIElement::attributes(const std::vector<std::string>& names, bool ignoreErrors) const {
  if (names.empty()) return {};
  PropertyList::Array request(names.begin(), names.end());
  std::optional<PropertyList::Array> values;
  Error::check(AXUIElementCopyMultipleAttributeValues(
      reference_, request, ignoreErrors ? 0U : std::uint32_t{kAXCopyMultipleAttributeOptionStopOnError}, values));
  return values ? std::move(*values) : std::vector<PropertyList>();
}

void AXUIElement::setAttribute(std::string_view name, const PropertyList& value) const {
  Error::check(AXUIElementSetAttributeValue(reference_, name, value));
}

bool AXUIElement::isWritable(std::string_view name) const {
  bool settable = false;
  Error::check(AXUIElementIsAttributeSettable(reference_, name, settable));
  return settable;
}

std::vector<std::optional<bool>> AXUIElement::areWritable(const std::vector<std::string>& names) const {
  std::vector<AXSettableResult> results;
  AXUIElementAreAttributesSettable(reference_, names, results);
  std::vector<std::optional<bool>> answers;
  answers.reserve(results.size());
  for (const auto& result : results) {
    answers.push_back(result.error == kAXErrorSuccess ? std::optional<bool>(result.settable) : std::nullopt);
  }
  return answers;
}

std::vector<std::string> AXUIElement::attributes() const {
  std::optional<PropertyList::Array> names;
  Error::check(AXUIElementCopyAttributeNames(reference_, names));
  return texts(names);
}

std::vector<std::string> AXUIElement::parameterizedAttributes() const {
  std::optional<PropertyList::Array> names;
  Error::check(AXUIElementCopyParameterizedAttributeNames(reference_, names));
  return texts(names);
}

std::vector<AXUIElement::Action> AXUIElement::actions() const {
  checkMainThread("actions");
  std::optional<PropertyList::Array> names;
  auto error = AXUIElementCopyActionNames(reference_, names);
  if (error == kAXErrorActionUnsupported) return {};
  Error::check(error);
  std::vector<Action> actions;
  if (!names) return actions;
  actions.reserve(names->size());
  for (auto& name : texts(names)) actions.emplace_back(std::move(name));
  return actions;
}

void AXUIElement::action(const Action& action) const {
  Error::check(AXUIElementPerformAction(reference_, action.name));
}

std::string AXUIElement::actionDescription(const Action& action) const {
  std::optional<std::string> description;
  Error::check(AXUIElementCopyActionDescription(reference_, action.name, description));
  return description.value_or(std::string());
}

pid_t AXUIElement::applicationProcessId() const {
  pid_t pid = 0;
  Error::check(AXUIElementGetPid(reference_, pid));
  return pid;
}

AXUIElement AXUIElement::application() const { return AXUIElement::application(applicationProcessId()); }

AppKit::NSRunningApplication AXUIElement::runningApplication() const {
  auto running = AppKit::NSWorkspace::shared().runningApplication(applicationProcessId());
  if (!running) throw Error(Error::Case::illegalArgument);
  return *running;
}

std::optional<std::uint32_t> AXUIElement::directWindowID() const { return directWindowIDs({*this}).front(); }

std::vector<std::optional<std::uint32_t>> AXUIElement::directWindowIDs(const std::vector<AXUIElement>& elements) {
  std::vector<AXUIElementRef> references;
  references.reserve(elements.size());
  for (const auto& element : elements) references.push_back(element.reference());
  std::vector<AXWindowResult> results;
  AXUIElementGetWindows(references, results);
  std::vector<std::optional<std::uint32_t>> numbers;
  numbers.reserve(results.size());
  for (const auto& result : results) {
    numbers.push_back(result.error != kAXErrorSuccess || result.window == 0 ? std::nullopt
                                                                            : std::optional(result.window));
  }
  return numbers;
}

namespace {

// The work of both `windowID` forms, which check the thread once each: the
// direct number, else the window list's window of the element's process
// with the element's frame.
std::optional<std::uint32_t> matchedWindowID(const AXUIElement& element, const std::optional<std::uint32_t>& direct) {
  if (direct) return direct;
  auto pid = element.applicationProcessId();
  // An unreadable frame matches windows of zero size, as the window server
  // gives them for windows it cannot place.
  auto frame = element.windowFrame().value_or(Foundation::CGRect{});
  for (const auto& window : CGWindow::allWindows()) {
    auto owner = window.processIdentifier();
    if (!owner || *owner != pid) continue;
    auto bounds = window.bounds();
    if (!bounds) continue;
    if (CGRectEqualToRect(*bounds, frame)) return window.id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> AXUIElement::windowID() const {
  checkMainThread("windowID()");
  return matchedWindowID(*this, directWindowID());
}

std::optional<std::uint32_t> AXUIElement::windowID(const std::optional<std::uint32_t>& direct) const {
  checkMainThread("windowID()");
  return matchedWindowID(*this, direct);
}

std::optional<AXUIElement> AXUIElement::element(Foundation::CGPoint point) const {
  std::optional<AXUIElementRef> found;
  auto error =
      AXUIElementCopyElementAtPosition(reference_, static_cast<float>(point.x), static_cast<float>(point.y), found);
  if (error == kAXErrorNoValue) return std::nullopt;
  Error::check(error);
  if (!found) return std::nullopt;
  return AXUIElement(*found);
}

std::optional<AXUIElement> AXUIElement::firstDescendent(
    const std::function<bool(const AXUIElement&)>& predicate) const {
  checkMainThread("firstDescendent(where:)");
  std::vector<AXUIElement> stack{*this};
  std::unordered_set<AXUIElement> visited;
  while (!stack.empty()) {
    auto element = stack.back();
    stack.pop_back();
    if (!visited.insert(element).second) continue;
    if (predicate(element)) return element;
    auto children = element[Attribute<>::childElements()];
    if (!children) continue;
    for (auto& child : *children) stack.push_back(std::move(child));
  }
  return std::nullopt;
}

void AXUIElement::setTimeout(std::optional<double> seconds) const {
  checkMainThread("setTimeout(_:)");
  Error::check(AXUIElementSetMessagingTimeout(reference_, messagingTimeout(seconds)));
}

void AXUIElement::setTimeoutOneWay(std::optional<double> seconds) const {
  checkMainThread("setTimeout(_:)");
  AXUIElementSetMessagingTimeoutOneWay(reference_, messagingTimeout(seconds));
}

std::optional<Foundation::CGRect> AXUIElement::windowFrame() const {
  // Both in one exchange; a failed or unconvertible place counts as absent,
  // as the subscript's reads count it.
  try {
    auto [position, size] = attributes(true, Attribute<>::position(), Attribute<>::size());
    if (!position || !size) return std::nullopt;
    return Foundation::CGRect{*position, *size};
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> AXUIElement::selectionText() const {
  if (auto selected = (*this)[Attribute<>::selectedText()]; selected && !selected->empty()) return selected;
  auto range = (*this)[Attribute<>::selectedTextRange()];
  if (!range || range->length < 1) return std::nullopt;
  try {
    auto text = attribute(ParameterizedAttribute<>::stringForRange(), std::optional<Foundation::CFRange>(*range));
    if (text && !text->empty()) return text;
  } catch (const Error&) {
    // Falls back to cutting the value.
  }
  auto value = (*this)[Attribute<>::value<std::string>()];
  if (!value || range->location < 0) return std::nullopt;
  std::int64_t end = 0;
  if (__builtin_add_overflow(range->location, range->length, &end)) return std::nullopt;
  // Positions count UTF-16 code units, as the platform counts them.
  auto units = Foundation::utf16FromUTF8(*value);
  if (static_cast<std::int64_t>(units.size()) < end) return std::nullopt;
  auto piece = Foundation::utf8FromUTF16(std::u16string_view(units).substr(static_cast<std::size_t>(range->location),
                                                                           static_cast<std::size_t>(range->length)));
  if (piece.empty()) return std::nullopt;
  return piece;
}

}  // namespace tolvane
