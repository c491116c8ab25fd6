#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"

#include <utility>

#include "ApplicationServices/CGGeometry.hpp"
#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

using namespace ApplicationServices;
using CoreFoundation::PropertyList;

namespace {

void warnMissing(const char* message, Log::SourceCodeLocation location) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr, false, location);
}

const CoreFoundation::Number* numberIn(const PropertyList* value) {
  return value ? value->get<CoreFoundation::Number>() : nullptr;
}

// The number accessors of the platform's number object, without a range test.
template <class T>
std::optional<T> accessor(const CoreFoundation::Number& number) {
  try {
    return ax_codec::numberValue<T>(number, emptyAXCodingPath());
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// A Boolean, or a number's `boolValue` (not zero once cut toward zero).
std::optional<bool> flag(const PropertyList* value) {
  if (!value) return std::nullopt;
  if (const auto* boolean = value->get<bool>()) return *boolean;
  if (const auto* number = value->get<CoreFoundation::Number>()) {
    auto whole = accessor<long long>(*number);
    if (!whole) return std::nullopt;
    return *whole != 0;
  }
  return std::nullopt;
}

}  // namespace

CGWindow::Sequence CGWindow::allWindows() { return windows(CGWindowListOption::excludeDesktopElements(), nullptr); }

CGWindow::Sequence CGWindow::onScreenWindows() {
  return windows(CGWindowListOption::optionOnScreenOnly() | CGWindowListOption::excludeDesktopElements(), nullptr);
}

CGWindow::Sequence CGWindow::windows(CGWindowListOption option, const std::shared_ptr<const WindowListService>& service,
                                     Log::SourceCodeLocation location) {
  auto list =
      service ? service->copyWindowInfo(option, kCGNullWindowID) : CGWindowListCopyWindowInfo(option, kCGNullWindowID);
  if (!list) {
    throw CommonError<Log::Domains::DesktopUtils>(
        Log::Domains::DesktopUtils{}, Log::Message("No GUI security session or no window server running"), std::nullopt,
        std::nullopt, std::nullopt, nullptr, {}, Foundation::Date::now(), location);
  }
  return Sequence(std::make_shared<const PropertyList::Array>(std::move(*list)));
}

std::optional<CGWindow> CGWindow::make(std::shared_ptr<const PropertyList::Array> list, std::size_t index) {
  const auto* dictionary = (*list)[index].get<PropertyList::Dictionary>();
  if (!dictionary || dictionary->empty()) return std::nullopt;
  auto number = dictionary->find(kCGWindowNumber);
  if (number == dictionary->end()) return std::nullopt;
  const auto* value = number->second.get<CoreFoundation::Number>();
  if (!value) return std::nullopt;
  auto id = accessor<std::int32_t>(*value);
  if (!id) return std::nullopt;
  return CGWindow(static_cast<CGWindowID>(*id), std::move(list), index);
}

const PropertyList* CGWindow::value(const char* key) const {
  const auto& dictionary = *(*list_)[index_].get<PropertyList::Dictionary>();
  auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : &found->second;
}

std::optional<pid_t> CGWindow::processIdentifier() const {
  const auto* number = numberIn(value(kCGWindowOwnerPID));
  auto result = number ? accessor<std::int32_t>(*number) : std::nullopt;
  if (!result)
    warnMissing("CGWindow info dictionary contains no kCGWindowOwnerPID", Log::SourceCodeLocation::current());
  return result;
}

std::optional<Foundation::CGRect> CGWindow::bounds() const {
  const auto* entry = value(kCGWindowBounds);
  const auto* dictionary = entry ? entry->get<PropertyList::Dictionary>() : nullptr;
  Foundation::CGRect rect;
  if (!dictionary || !CGRectMakeWithDictionaryRepresentation(*dictionary, rect)) {
    warnMissing("CGWindow info dictionary contains no kCGWindowBounds", Log::SourceCodeLocation::current());
    return std::nullopt;
  }
  return rect;
}

std::optional<std::uint32_t> CGWindow::backingStore() const {
  const auto* number = numberIn(value(kCGWindowStoreType));
  auto result = number ? accessor<std::uint32_t>(*number) : std::nullopt;
  if (!result)
    warnMissing("CGWindow info dictionary contains no kCGWindowStoreType", Log::SourceCodeLocation::current());
  return result;
}

std::optional<std::int32_t> CGWindow::layer() const {
  const auto* number = numberIn(value(kCGWindowLayer));
  auto result = number ? accessor<std::int32_t>(*number) : std::nullopt;
  if (!result) warnMissing("CGWindow info dictionary contains no kCGWindowLayer", Log::SourceCodeLocation::current());
  return result;
}

std::optional<std::uint32_t> CGWindow::sharingType() const {
  const auto* number = numberIn(value(kCGWindowSharingState));
  auto result = number ? accessor<std::uint32_t>(*number) : std::nullopt;
  if (!result) {
    warnMissing("CGWindow info dictionary contains no kCGWindowSharingState", Log::SourceCodeLocation::current());
  }
  return result;
}

std::optional<double> CGWindow::alpha() const {
  const auto* number = numberIn(value(kCGWindowAlpha));
  auto result = number ? accessor<double>(*number) : std::nullopt;
  if (!result) warnMissing("CGWindow info dictionary contains no kCGWindowAlpha", Log::SourceCodeLocation::current());
  return result;
}

std::optional<std::int64_t> CGWindow::memoryUsage() const {
  const auto* number = numberIn(value(kCGWindowMemoryUsage));
  auto result = number ? accessor<long long>(*number) : std::nullopt;
  if (!result) {
    warnMissing("CGWindow info dictionary contains no kCGWindowMemoryUsage", Log::SourceCodeLocation::current());
  }
  return result;
}

std::optional<std::string> CGWindow::applicationName() const {
  const auto* entry = value(kCGWindowOwnerName);
  const auto* text = entry ? entry->get<std::string>() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string> CGWindow::name() const {
  const auto* entry = value(kCGWindowName);
  const auto* text = entry ? entry->get<std::string>() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<bool> CGWindow::isOnScreen() const { return flag(value(kCGWindowIsOnscreen)); }

std::optional<bool> CGWindow::isOnVideoMemory() const { return flag(value(kCGWindowBackingLocationVideoMemory)); }

CGWindow::Sequence::Iterator::Iterator(std::shared_ptr<const PropertyList::Array> list, std::size_t index)
    : list_(std::move(list)), index_(index) {
  settle();
}

CGWindow::Sequence::Iterator& CGWindow::Sequence::Iterator::operator++() {
  ++index_;
  settle();
  return *this;
}

void CGWindow::Sequence::Iterator::settle() {
  current_.reset();
  if (!list_) return;
  while (index_ < list_->size()) {
    current_ = CGWindow::make(list_, index_);
    if (current_) return;
    ++index_;
  }
}

}  // namespace tolvane
