#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"
#include "TolvaneDesktopApp/Records/MainWindow+DisplayMode.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane {

// The reply of "settings.getGeneralSettings": the general settings as the
// backend holds them. Decoded only, keys in the order of the fields; every
// non-optional key is required, also those the native side does not act on.
struct SettingsGetGeneralSettingsRequestOutput {
  // "system", "dark", "light".
  enum class Appearance : std::uint8_t { system, dark, light };
  // "move-to-active-space", "switch-space".
  enum class WindowActivationBehavior : std::uint8_t { moveToActiveSpace, switchSpace };
  // "pop-back-or-close", "close-and-pop-to-root" (`default` is a keyword).
  enum class EscapeBehavior : std::uint8_t { default_, closeAndPop };
  // "square-brackets", "arrow-keys".
  enum class PageNavigation : std::uint8_t { squareBrackets, arrowKeys };
  // Snake-case texts: "caps_lock", "left_control", … "right_command", "f1" to
  // "f12". The cases are the first 21 keys of `HID::Key`, in its order.
  enum class HyperKeyCode : std::uint8_t {
    capsLock,
    leftControl,
    leftShift,
    leftOption,
    leftCommand,
    rightControl,
    rightShift,
    rightOption,
    rightCommand,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
  };
  // "trigger_key", "trigger_escape".
  enum class HyperKeyQuickPressAction : std::uint8_t { triggerKey, triggerEscape };

  bool openAtLogin = false;
  bool showInMenuBar = false;
  Appearance appearance = Appearance::system;
  std::optional<std::string> themeDarkId;
  std::optional<std::string> themeLightId;
  MainWindow::DisplayMode windowMode = MainWindow::DisplayMode::regular;
  MacOSUI::NSWindow::PresentationMode windowPresentationMode =
      MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  WindowActivationBehavior windowActivationBehavior = WindowActivationBehavior::moveToActiveSpace;
  double uiZoom = 1;
  IPCClientMetadata::Hotkey globalHotkey;
  // Carried for the pages.
  long popToRootTimeout = 0;
  EscapeBehavior escapeKeyBehavior = EscapeBehavior::default_;
  PageNavigation pageNavigationKeys = PageNavigation::squareBrackets;
  // The input source to switch to while the launcher is shown.
  std::optional<std::string> enforcedInputSourceId;
  bool tidyMenuBar = false;
  // No Hyper key when absent.
  std::optional<HyperKeyCode> hyperKeyCode;
  bool hyperKeyIncludeShift = false;
  std::optional<HyperKeyQuickPressAction> hyperKeyCapsLockAction;
  // Carried for the pages.
  bool useSpotlightGesture = false;

  bool operator==(const SettingsGetGeneralSettingsRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsGetGeneralSettingsRequestOutput, (),
                      (openAtLogin, showInMenuBar, appearance, themeDarkId, themeLightId, windowMode,
                       windowPresentationMode, windowActivationBehavior, uiZoom, globalHotkey, popToRootTimeout,
                       escapeKeyBehavior, pageNavigationKeys, enforcedInputSourceId, tidyMenuBar, hyperKeyCode,
                       hyperKeyIncludeShift, hyperKeyCapsLockAction, useSpotlightGesture))

// The Hyper key code of a physical key: the key of the same name; nothing
// for F20 and for no key.
std::optional<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode> hyperKeyCode(std::optional<HID::Key> physicalKey);
// The physical key of the same name.
HID::Key physicalKey(SettingsGetGeneralSettingsRequestOutput::HyperKeyCode code);

std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::Appearance value);
std::optional<SettingsGetGeneralSettingsRequestOutput::Appearance> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::Appearance>, std::string_view text);
std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::WindowActivationBehavior value);
std::optional<SettingsGetGeneralSettingsRequestOutput::WindowActivationBehavior> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::WindowActivationBehavior>, std::string_view text);
std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::EscapeBehavior value);
std::optional<SettingsGetGeneralSettingsRequestOutput::EscapeBehavior> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::EscapeBehavior>, std::string_view text);
std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::PageNavigation value);
std::optional<SettingsGetGeneralSettingsRequestOutput::PageNavigation> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::PageNavigation>, std::string_view text);
std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::HyperKeyCode value);
std::optional<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode>, std::string_view text);
std::string_view rawValue(SettingsGetGeneralSettingsRequestOutput::HyperKeyQuickPressAction value);
std::optional<SettingsGetGeneralSettingsRequestOutput::HyperKeyQuickPressAction> fromRawValue(
    Tag<SettingsGetGeneralSettingsRequestOutput::HyperKeyQuickPressAction>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::Appearance>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.Appearance"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::WindowActivationBehavior>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.WindowActivationBehavior"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::EscapeBehavior>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.EscapeBehavior"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::PageNavigation>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.PageNavigation"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::HyperKeyCode>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.HyperKeyCode"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetGeneralSettingsRequestOutput::HyperKeyQuickPressAction>) {
  return {"TolvaneDesktopApp", "SettingsGetGeneralSettingsRequestOutput.HyperKeyQuickPressAction"};
}

// The argument of "settings.getInternalExtensionSettings": a built-in
// extension's identifier ("e:t:applications", "e:t:clipboard-history",
// "e:t:notes", "e:t:snippets", "e:t:window-management"). Encoded only.
struct SettingsGetInternalExtensionSettingsRequestInput {
  std::string extensionId;
  bool operator==(const SettingsGetInternalExtensionSettingsRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsGetInternalExtensionSettingsRequestInput, (), (extensionId))

// The argument of "settings.setTidyMenuBar". Encoded only.
struct SettingsTidyMenuBarRequestInput {
  bool enabled = false;
  bool operator==(const SettingsTidyMenuBarRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsTidyMenuBarRequestInput, (), (enabled))

}  // namespace tolvane
