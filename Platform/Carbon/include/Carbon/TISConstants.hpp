#pragma once

#include <string_view>

// The text input sources' constants, in one table: the property keys, the
// categories, the source types and the two notification names. Each is the
// text the input-source service uses for it.
namespace Carbon {

// Property keys.
inline constexpr std::string_view kTISPropertyInputSourceCategory = "TISPropertyInputSourceCategory";
inline constexpr std::string_view kTISPropertyInputSourceType = "TISPropertyInputSourceType";
inline constexpr std::string_view kTISPropertyInputSourceIsASCIICapable = "TISPropertyInputSourceIsASCIICapable";
inline constexpr std::string_view kTISPropertyInputSourceIsEnableCapable = "TISPropertyInputSourceIsEnableCapable";
inline constexpr std::string_view kTISPropertyInputSourceIsSelectCapable = "TISPropertyInputSourceIsSelectCapable";
inline constexpr std::string_view kTISPropertyInputSourceIsEnabled = "TISPropertyInputSourceIsEnabled";
inline constexpr std::string_view kTISPropertyInputSourceIsSelected = "TISPropertyInputSourceIsSelected";
inline constexpr std::string_view kTISPropertyInputSourceID = "TISPropertyInputSourceID";
inline constexpr std::string_view kTISPropertyBundleID = "TISPropertyBundleID";
inline constexpr std::string_view kTISPropertyInputModeID = "TISPropertyInputModeID";
inline constexpr std::string_view kTISPropertyLocalizedName = "TISPropertyLocalizedName";
inline constexpr std::string_view kTISPropertyInputSourceLanguages = "TISPropertyInputSourceLanguages";
inline constexpr std::string_view kTISPropertyUnicodeKeyLayoutData = "TISPropertyUnicodeKeyLayoutData";
inline constexpr std::string_view kTISPropertyIconImageURL = "TISPropertyIconImageURL";
inline constexpr std::string_view kTISPropertyIconRef = "TISPropertyIconRef";

// Categories.
inline constexpr std::string_view kTISCategoryKeyboardInputSource = "TISCategoryKeyboardInputSource";
inline constexpr std::string_view kTISCategoryPaletteInputSource = "TISCategoryPaletteInputSource";
inline constexpr std::string_view kTISCategoryInkInputSource = "TISCategoryInkInputSource";

// Source types.
inline constexpr std::string_view kTISTypeKeyboardLayout = "TISTypeKeyboardLayout";
inline constexpr std::string_view kTISTypeKeyboardInputMethodWithoutModes = "TISTypeKeyboardInputMethodWithoutModes";
inline constexpr std::string_view kTISTypeKeyboardInputMethodModeEnabled = "TISTypeKeyboardInputMethodModeEnabled";
inline constexpr std::string_view kTISTypeKeyboardInputMode = "TISTypeKeyboardInputMode";
inline constexpr std::string_view kTISTypeKeyboardViewer = "TISTypeKeyboardViewer";
inline constexpr std::string_view kTISTypeCharacterPalette = "TISTypeCharacterPalette";
inline constexpr std::string_view kTISTypeInk = "TISTypeInk";

// Distributed notifications.
inline constexpr std::string_view kTISNotifySelectedKeyboardInputSourceChanged =
    "AppleSelectedInputSourcesChangedNotification";
inline constexpr std::string_view kTISNotifyEnabledKeyboardInputSourcesChanged =
    "AppleEnabledInputSourcesChangedNotification";

}  // namespace Carbon
