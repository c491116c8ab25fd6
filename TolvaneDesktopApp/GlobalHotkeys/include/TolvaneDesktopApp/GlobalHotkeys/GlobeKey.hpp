#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The system keyboard setting of what the Globe (Function) key does, and
// its reset to "Do Nothing", so that a hotkey of the Function modifier is
// not taken over by the system. Stateless; any thread (the preferences of
// the other domain are the defaults stand-in's, which lock themselves).
struct GlobeKey {
  // "AppleFnUsageType" of "com.apple.HIToolbox", by its integer values.
  enum class Usage : std::uint8_t { doNothing = 0, changeInputSource = 1, showEmoji = 2, startDictation = 3 };

  static constexpr std::string_view kDomain = "com.apple.HIToolbox";
  static constexpr std::string_view kUsageKey = "AppleFnUsageType";
  static constexpr std::string_view kChangedNotification = "AppleKeyboardPreferencesFnKeySettingChangedNotification";

  // Posts a distributed notification by name, with no object and no user
  // information, delivered immediately: the system's settings hear it.
  using NotificationPoster = std::function<void(std::string name)>;

  // The usage of an integer; nothing for any other value.
  static std::optional<Usage> usage(std::int64_t rawValue);
  // The case's name ("doNothing", "changeInputSource", ...).
  static std::string_view caseName(Usage usage);

  // Writes 0 unless the setting already is 0, then synchronises the
  // domain, posts `kChangedNotification` through `post` and logs "Reset
  // Globe key to Do Nothing" ("Previous value": the previous case's name or
  // "unset"; "Synchronized"). Returns whether it wrote.
  static bool resetToDoNothingIfNeeded(const NotificationPoster& post);
};

}  // namespace tolvane
