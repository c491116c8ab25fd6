#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "CoreFoundation/CFPreferences.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace tolvane {

namespace {

using SymbolicHotkeyError = CommonError<Log::Domains::DesktopUtils>;

constexpr const char* kSymbolicHotkeysDomain = "com.apple.symbolichotkeys";
constexpr const char* kHotKeysKey = "AppleSymbolicHotKeys";
constexpr auto kRedisableDelay = std::chrono::milliseconds(20);

[[noreturn]] void failSymbolicHotkey(const char* reason,
                                     Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw SymbolicHotkeyError(Log::Domains::DesktopUtils{}, reason, std::nullopt, std::nullopt, std::nullopt, nullptr, {},
                            Foundation::Date::now(), location);
}

// Records the enabled flag of the entry in the user's preferences, keeping
// every other key of the entry and every other entry.
void persistEnabled(SymbolicHotkey::CGSSymbolicHotKey identifier, bool enabled) {
  using CoreFoundation::PropertyList;
  using namespace CoreFoundation;
  PropertyList::Dictionary hotKeys;
  if (auto stored = CFPreferencesCopyValue(kHotKeysKey, kSymbolicHotkeysDomain, kCFPreferencesCurrentUser,
                                           kCFPreferencesAnyHost)) {
    if (const auto* dictionary = stored->get<PropertyList::Dictionary>()) hotKeys = *dictionary;
  }
  // Decimal without leading zeros.
  auto key = std::to_string(identifier);
  PropertyList::Dictionary entry;
  if (auto it = hotKeys.find(key); it != hotKeys.end()) {
    if (const auto* dictionary = it->second.get<PropertyList::Dictionary>()) entry = *dictionary;
  }
  entry.insert_or_assign("enabled", Number::int64(enabled ? 1 : 0));
  hotKeys.insert_or_assign(key, PropertyList(std::move(entry)));
  CFPreferencesSetValue(kHotKeysKey, PropertyList(std::move(hotKeys)), kSymbolicHotkeysDomain,
                        kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
  CFPreferencesAppSynchronize(kSymbolicHotkeysDomain);
}

}  // namespace

std::optional<SymbolicHotkey::Value> SymbolicHotkey::value() const {
  std::uint16_t keyEquivalent = 0;
  std::uint16_t keyCode = 0;
  std::uint32_t modifierFlags = 0;
  auto error = ApplicationServices::CGSGetSymbolicHotKeyValue(identifier, &keyEquivalent, &keyCode, &modifierFlags);
  if (error != ApplicationServices::kCGErrorSuccess) {
    Log::logger::error(
        Log::Domains::DesktopUtils{},
        Log::Message("Cannot get value for symbolic hotkey with identifier " + std::to_string(identifier)));
    return std::nullopt;
  }
  return Value{keyCode, modifierFlags};
}

std::optional<SymbolicHotkey::Shortcut> SymbolicHotkey::shortcut() const {
  auto read = value();
  if (!read) return std::nullopt;
  return Shortcut{read->keyCode, Keyboard::Modifiers(ApplicationServices::CGEventFlags{read->modifierFlags})};
}

SymbolicHotkey::Poster SymbolicHotkey::hidEventPoster() {
  return [](ApplicationServices::CGKeyCode keyCode, ApplicationServices::CGEventFlags flags) {
    return Keyboard::Shortcut::Virtualization::postKeyCombination(keyCode, flags);
  };
}

bool SymbolicHotkey::isEnabled() const { return ApplicationServices::CGSIsSymbolicHotKeyEnabled(identifier); }

void SymbolicHotkey::setEnabled(bool enabled, const char* failure) const {
  if (ApplicationServices::CGSSetSymbolicHotKeyEnabled(identifier, enabled) != ApplicationServices::kCGErrorSuccess) {
    failSymbolicHotkey(failure);
  }
}

void SymbolicHotkey::enable() const { setEnabled(true, "Cannot enable symbolic hotkey"); }

void SymbolicHotkey::disable() const { setEnabled(false, "Cannot disable symbolic hotkey"); }

void SymbolicHotkey::disablePersistently() const {
  disable();
  persistEnabled(identifier, false);
}

void SymbolicHotkey::perform(const PerformEnvironment& environment) const {
  auto read = value();
  if (!read) {
    Log::logger::error(Log::Domains::DesktopUtils{}, Log::Message("Cannot get values for symbolic hotkey"));
    return;
  }
  auto flags = eventFlags(Keyboard::Modifiers(ApplicationServices::CGEventFlags{read->modifierFlags}));
  bool wasEnabled = isEnabled();
  if (!wasEnabled) enable();
  bool posted = environment.post && environment.post(read->keyCode, flags);
  if (!wasEnabled) {
    // Independent of the caller: it ends by itself after the delay, or
    // without disabling when it is cancelled while it waits.
    startDetachedTask(
        [hotkey = *this, clock = environment.clock]() -> Async<void> {
          try {
            co_await clock->sleep(kRedisableDelay);
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          try {
            hotkey.disable();
          } catch (const std::exception&) {
            // The hot key stays as the system kept it.
          }
        },
        TaskOptions{"SymbolicHotkey.redisable", std::nullopt, environment.mainExecutor});
  }
  if (!posted) failSymbolicHotkey("Cannot post key event");
}

}  // namespace tolvane
