/*
 * Clears the system's Globe key action by rewriting one stored preference. The stored number is
 * decoded strictly into a usage; unless that is already Do Nothing, 0 is written, the domain is
 * synchronized, the change notification is posted and the earlier value is logged, in that order.
 * The hotkey registry calls it when a modifier-tap shortcut involves the Function key.
 */
#include "TolvaneDesktopApp/GlobalHotkeys/GlobeKey.hpp"

#include <variant>

#include "CoreFoundation/CFPreferences.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

namespace CF = CoreFoundation;

// The integer value of a number that holds one; nothing for fractions,
// values past the 64-bit signed range and everything else.
std::optional<std::int64_t> integerValue(const CF::PropertyList& value) {
  const auto* number = value.get<CF::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) return *signedValue;
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
    if (*unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*unsignedValue);
  }
  // The bounds stay inside the signed 64-bit range (about 9.22e18), so the cast below is defined;
  // written as a negated test, they also turn NaN away. The cast truncates, so 2.0 comes back as
  // 2, while 2.5 becomes 2, differs from the original and yields nothing.
  const double real = std::get<double>(number->value);
  // A whole number inside the range only: a fraction is no usage.
  if (!(real >= -9.2e18 && real <= 9.2e18)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(real);
  if (static_cast<double>(whole) != real) return std::nullopt;
  return whole;
}

}  // namespace

std::optional<GlobeKey::Usage> GlobeKey::usage(std::int64_t rawValue) {
  // The range check must come before the cast: a stored 7 becomes nothing, not an enumerator that
  // does not exist.
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<Usage>(rawValue);
}

std::string_view GlobeKey::caseName(Usage usage) {
  switch (usage) {
    case Usage::doNothing:
      return "doNothing";
    case Usage::changeInputSource:
      return "changeInputSource";
    case Usage::showEmoji:
      return "showEmoji";
    case Usage::startDictation:
      return "startDictation";
  }
  return "doNothing";
}

bool GlobeKey::resetToDoNothingIfNeeded(const NotificationPoster& post) {
  auto stored =
      CF::CFPreferencesCopyValue(kUsageKey, kDomain, CF::kCFPreferencesCurrentUser, CF::kCFPreferencesAnyHost);
  std::optional<Usage> previous;
  if (stored) {
    if (auto raw = integerValue(*stored)) previous = usage(*raw);
  }
  // A missing, non-integer or out-of-range value leaves `previous` empty, which is not equal to
  // `doNothing`, so those cases are overwritten too and logged as "unset".
  if (previous == Usage::doNothing) return false;
  CF::CFPreferencesSetValue(kUsageKey, CF::PropertyList(CF::Number::int64(0)), kDomain, CF::kCFPreferencesCurrentUser,
                            CF::kCFPreferencesAnyHost);
  // Synchronizing comes before the notification, so a listener that rereads the preference can
  // find the new value. The result is only logged: the post and the true return happen either way.
  const bool synchronized = CF::CFPreferencesAppSynchronize(kDomain);
  if (post) post(std::string(kChangedNotification));
  const std::string previousText = previous ? std::string(caseName(*previous)) : std::string("unset");
  Log::logger::info(Log::Domains::App(), "Reset Globe key to Do Nothing", nullptr, false,
                    [&previousText, synchronized](Log::MessageEvent& event) {
                      event.metadata().set("Previous value", previousText);
                      event.metadata().set("Synchronized", synchronized);
                    });
  return true;
}

}  // namespace tolvane
