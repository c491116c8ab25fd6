#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Output = SettingsGetGeneralSettingsRequestOutput;

constexpr RawTextTable<Output::Appearance, 3> kOutputAppearances{{{
    {Output::Appearance::system, "system"},
    {Output::Appearance::dark, "dark"},
    {Output::Appearance::light, "light"},
}}};

constexpr RawTextTable<Output::WindowActivationBehavior, 2> kActivationBehaviors{{{
    {Output::WindowActivationBehavior::moveToActiveSpace, "move-to-active-space"},
    {Output::WindowActivationBehavior::switchSpace, "switch-space"},
}}};

constexpr RawTextTable<Output::EscapeBehavior, 2> kEscapeBehaviors{{{
    {Output::EscapeBehavior::default_, "pop-back-or-close"},
    {Output::EscapeBehavior::closeAndPop, "close-and-pop-to-root"},
}}};

constexpr RawTextTable<Output::PageNavigation, 2> kPageNavigations{{{
    {Output::PageNavigation::squareBrackets, "square-brackets"},
    {Output::PageNavigation::arrowKeys, "arrow-keys"},
}}};

constexpr RawTextTable<Output::HyperKeyCode, 21> kHyperKeyCodes{{{
    {Output::HyperKeyCode::capsLock, "caps_lock"},
    {Output::HyperKeyCode::leftControl, "left_control"},
    {Output::HyperKeyCode::leftShift, "left_shift"},
    {Output::HyperKeyCode::leftOption, "left_option"},
    {Output::HyperKeyCode::leftCommand, "left_command"},
    {Output::HyperKeyCode::rightControl, "right_control"},
    {Output::HyperKeyCode::rightShift, "right_shift"},
    {Output::HyperKeyCode::rightOption, "right_option"},
    {Output::HyperKeyCode::rightCommand, "right_command"},
    {Output::HyperKeyCode::f1, "f1"},
    {Output::HyperKeyCode::f2, "f2"},
    {Output::HyperKeyCode::f3, "f3"},
    {Output::HyperKeyCode::f4, "f4"},
    {Output::HyperKeyCode::f5, "f5"},
    {Output::HyperKeyCode::f6, "f6"},
    {Output::HyperKeyCode::f7, "f7"},
    {Output::HyperKeyCode::f8, "f8"},
    {Output::HyperKeyCode::f9, "f9"},
    {Output::HyperKeyCode::f10, "f10"},
    {Output::HyperKeyCode::f11, "f11"},
    {Output::HyperKeyCode::f12, "f12"},
}}};

constexpr RawTextTable<Output::HyperKeyQuickPressAction, 2> kQuickPressActions{{{
    {Output::HyperKeyQuickPressAction::triggerKey, "trigger_key"},
    {Output::HyperKeyQuickPressAction::triggerEscape, "trigger_escape"},
}}};

// The Hyper key codes are the first 21 physical keys, in the same order.
static_assert(static_cast<int>(HID::Key::f12) == static_cast<int>(Output::HyperKeyCode::f12));
static_assert(static_cast<int>(HID::Key::f20) == static_cast<int>(Output::HyperKeyCode::f12) + 1);

}  // namespace

std::optional<Output::HyperKeyCode> hyperKeyCode(std::optional<HID::Key> physicalKey) {
  if (!physicalKey || *physicalKey == HID::Key::f20) return std::nullopt;
  return static_cast<Output::HyperKeyCode>(static_cast<std::uint8_t>(*physicalKey));
}

HID::Key physicalKey(Output::HyperKeyCode code) { return static_cast<HID::Key>(static_cast<std::uint8_t>(code)); }

std::string_view rawValue(Output::Appearance value) { return kOutputAppearances.text(value); }
std::optional<Output::Appearance> fromRawValue(Tag<Output::Appearance>, std::string_view text) {
  return kOutputAppearances.find(text);
}
std::string_view rawValue(Output::WindowActivationBehavior value) { return kActivationBehaviors.text(value); }
std::optional<Output::WindowActivationBehavior> fromRawValue(Tag<Output::WindowActivationBehavior>,
                                                             std::string_view text) {
  return kActivationBehaviors.find(text);
}
std::string_view rawValue(Output::EscapeBehavior value) { return kEscapeBehaviors.text(value); }
std::optional<Output::EscapeBehavior> fromRawValue(Tag<Output::EscapeBehavior>, std::string_view text) {
  return kEscapeBehaviors.find(text);
}
std::string_view rawValue(Output::PageNavigation value) { return kPageNavigations.text(value); }
std::optional<Output::PageNavigation> fromRawValue(Tag<Output::PageNavigation>, std::string_view text) {
  return kPageNavigations.find(text);
}
std::string_view rawValue(Output::HyperKeyCode value) { return kHyperKeyCodes.text(value); }
std::optional<Output::HyperKeyCode> fromRawValue(Tag<Output::HyperKeyCode>, std::string_view text) {
  return kHyperKeyCodes.find(text);
}
std::string_view rawValue(Output::HyperKeyQuickPressAction value) { return kQuickPressActions.text(value); }
std::optional<Output::HyperKeyQuickPressAction> fromRawValue(Tag<Output::HyperKeyQuickPressAction>,
                                                             std::string_view text) {
  return kQuickPressActions.find(text);
}

}  // namespace tolvane
