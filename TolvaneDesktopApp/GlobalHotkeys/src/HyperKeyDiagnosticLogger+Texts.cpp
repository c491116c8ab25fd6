// The texts of the diagnostic log's lines: one "event=…" text per kind of
// Hyper key event, and the names of keys, usages, event types and flags.
#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"

namespace tolvane {

namespace {

using Event = HyperKey::DiagnosticsEvent;

// The names of `HID::Key`, in the order of its cases.
constexpr std::array<std::string_view, 22> kKeyNames{"caps-lock",   "left-control", "left-shift",
                                                     "left-option", "left-command", "right-control",
                                                     "right-shift", "right-option", "right-command",
                                                     "f1",          "f2",           "f3",
                                                     "f4",          "f5",           "f6",
                                                     "f7",          "f8",           "f9",
                                                     "f10",         "f11",          "f12",
                                                     "f20"};

struct EventTypeName {
  std::uint32_t value;
  std::string_view name;
};

constexpr std::array<EventTypeName, 19> kEventTypes{{
    {0, "null"},
    {1, "left-mouse-down"},
    {2, "left-mouse-up"},
    {3, "right-mouse-down"},
    {4, "right-mouse-up"},
    {5, "mouse-moved"},
    {6, "left-mouse-dragged"},
    {7, "right-mouse-dragged"},
    {10, "key-down"},
    {11, "key-up"},
    {12, "flags-changed"},
    {22, "scroll-wheel"},
    {23, "tablet-pointer"},
    {24, "tablet-proximity"},
    {25, "other-mouse-down"},
    {26, "other-mouse-up"},
    {27, "other-mouse-dragged"},
    {0xFFFFFFFEU, "tap-disabled-timeout"},
    {0xFFFFFFFFU, "tap-disabled-by-user-input"},
}};

// A flag named when set; a generic modifier flag only when neither of its
// side flags is (`unlessAny`).
struct FlagName {
  std::uint64_t mask;
  std::string_view name;
  std::uint64_t unlessAny = 0;
};

constexpr std::array<FlagName, 17> kFlags{{
    {0x10000, "caps-lock"},
    {0x2, "left-shift"},
    {0x4, "right-shift"},
    {0x20000, "shift", 0x2 | 0x4},
    {0x1, "left-control"},
    {0x2000, "right-control"},
    {0x40000, "control", 0x1 | 0x2000},
    {0x20, "left-option"},
    {0x40, "right-option"},
    {0x80000, "option", 0x20 | 0x40},
    {0x8, "left-command"},
    {0x10, "right-command"},
    {0x100000, "command", 0x8 | 0x10},
    {0x200000, "numeric-pad"},
    {0x400000, "help"},
    {0x800000, "fn"},
    {0x100, "non-coalesced"},
}};

std::string hex(std::uint64_t value) { return fmt::format("0x{:X}", value); }

std::string quickPressText(const std::optional<HyperKey::QuickPressAction>& action) {
  if (!action) return "none";
  return *action == HyperKey::QuickPressAction::triggerKey ? "trigger-key" : "trigger-escape";
}

std::string configurationText(HID::Key key, bool includeShift,
                              const std::optional<HyperKey::QuickPressAction>& action) {
  return HyperKeyDiagnosticLogger::keyName(key) + " include-shift=" + (includeShift ? "true" : "false") +
         " quick-press=" + quickPressText(action);
}

std::string keyboardText(const std::optional<std::string>& name) { return name ? *name : "unknown"; }

std::string errorText(const Foundation::AnyError& error) {
  // One line: a description that spans lines would break the log's format.
  auto text = error ? error->localizedDescription() : std::string("unknown");
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

std::string HyperKeyDiagnosticLogger::keyName(HID::Key key) {
  return std::string(kKeyNames[static_cast<std::size_t>(key)]);
}

std::string HyperKeyDiagnosticLogger::keyMapText(const HyperKey::KeyMap& keyMap) {
  if (keyMap.empty()) return "none";
  std::vector<std::pair<HID::Key, HID::Key>> pairs(keyMap.begin(), keyMap.end());
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& left, const auto& right) { return HID::rawValue(left.first) < HID::rawValue(right.first); });
  std::string text;
  for (const auto& [source, target] : pairs) {
    if (!text.empty()) text += ",";
    text += keyName(source) + "->" + keyName(target);
  }
  return text;
}

std::string HyperKeyDiagnosticLogger::usageText(std::uint32_t usage) {
  if (auto key = HID::fromRawValue(Tag<HID::Key>{}, usage)) return keyName(*key) + "(" + std::to_string(usage) + ")";
  return std::to_string(usage) + " (" + hex(usage) + ")";
}

std::string HyperKeyDiagnosticLogger::eventTypeText(std::uint32_t eventType) {
  for (const auto& entry : kEventTypes) {
    if (entry.value == eventType) return std::string(entry.name);
  }
  return "unknown(" + std::to_string(eventType) + ")";
}

std::string HyperKeyDiagnosticLogger::flagsText(std::uint64_t flags) {
  if (flags == 0) return "none (0x0)";
  std::string names;
  std::uint64_t described = 0;
  for (const auto& flag : kFlags) {
    described |= flag.mask;
    if ((flags & flag.mask) == 0 || (flags & flag.unlessAny) != 0) continue;
    if (!names.empty()) names += "+";
    names += flag.name;
  }
  if (auto unknown = flags & ~described) {
    if (!names.empty()) names += "+";
    names += "unknown(" + hex(unknown) + ")";
  }
  return names + " (" + hex(flags) + ")";
}

std::string HyperKeyDiagnosticLogger::keyCodeText(std::int64_t keyCode) {
  if (keyCode < 0 || keyCode > 255) return std::to_string(keyCode);
  try {
    auto key = Keyboard::standardKeyWithCode<Keys::ANSILetter, Keys::ANSINumber, Keys::ANSISymbol, Keys::Function,
                                             Keys::Action>(keyCode);
    const auto& representations = key.representations();
    if (!representations.empty() && !representations.front().empty()) {
      return representations.front() + "(" + std::to_string(keyCode) + ")";
    }
  } catch (const Keyboard::UnrecognizedKeyError&) {
    // Not a standard key: the code alone.
  }
  return std::to_string(keyCode);
}

std::string HyperKeyDiagnosticLogger::eventText(const Event::EventType& eventType) {
  return std::visit(
      [](const auto& event) -> std::string {
        using T = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<T, Event::KeysRemapped>) {
          return "event=keys-remapped key-map=" + keyMapText(event.keyMap);
        } else if constexpr (std::is_same_v<T, Event::KeyMapReset>) {
          return "event=key-map-reset previous-map=" + keyMapText(event.previousMap);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyEnabled>) {
          return "event=hyper-key-enabled key=" +
                 configurationText(event.key, event.includeShift, event.quickPressAction);
        } else if constexpr (std::is_same_v<T, Event::ConfigurationChanged>) {
          return "event=configuration-changed key=" +
                 configurationText(event.key, event.includeShift, event.quickPressAction);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyNotMatched>) {
          return "event=hyper-key-not-matched usage=" + usageText(event.usage) +
                 " expected=" + usageText(event.expected);
        } else if constexpr (std::is_same_v<T, Event::EventFlagsNotMatched>) {
          return "event=event-flags-not-matched cg-event=" + eventTypeText(event.eventType) +
                 " flags=" + flagsText(event.flags) + " expected=" + flagsText(event.expected);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyDown>) {
          return "event=hyper-key-down usage=" + usageText(event.usage);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyModifiedEvent>) {
          return "event=hyper-key-modified cg-event=" + eventTypeText(event.eventType) +
                 " key=" + keyCodeText(event.keyCode) + " original=" + flagsText(event.originalFlags) +
                 " modified=" + flagsText(event.modifiedFlags);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyUp>) {
          return "event=hyper-key-up usage=" + usageText(event.usage);
        } else if constexpr (std::is_same_v<T, Event::FailedToRemapKeys>) {
          return "event=failed-to-remap-keys keyboard=" + keyboardText(event.keyboardName);
        } else if constexpr (std::is_same_v<T, Event::FailedToResetKeyMap>) {
          return "event=failed-to-reset-key-map keyboard=" + keyboardText(event.keyboardName);
        } else if constexpr (std::is_same_v<T, Event::FailedToStartHyperKey>) {
          return "event=failed-to-start-hyper-key error=" + errorText(event.error);
        } else if constexpr (std::is_same_v<T, Event::FailedToToggleCapsLock>) {
          return "event=failed-to-toggle-caps-lock error=" + errorText(event.error);
        } else if constexpr (std::is_same_v<T, Event::HyperKeyDisabled>) {
          return "event=hyper-key-disabled";
        } else if constexpr (std::is_same_v<T, Event::CapsLockToggled>) {
          return "event=caps-lock-toggled";
        } else if constexpr (std::is_same_v<T, Event::EscTriggered>) {
          return "event=esc-triggered";
        } else {
          static_assert(std::is_same_v<T, Event::FailedToTriggerEsc>);
          return "event=failed-to-trigger-esc";
        }
      },
      eventType);
}

}  // namespace tolvane
