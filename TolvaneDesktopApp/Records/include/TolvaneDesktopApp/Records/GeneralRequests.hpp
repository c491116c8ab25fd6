#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/ApplicationsGetAllRunningHandler+RunningApplication.hpp"
#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/AnyEncodable.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

// The records of the "general" requests that the native side sends to the
// pages. All are encoded only, except the managed sign-in reply, which is
// decoded only. (The keyboard layout selection, the input of
// "general.updateKeyboardLayoutSelection", is `Keyboard::Layout::Selection`
// of TolvaneMacOSUtils, Keyboard+Layout.hpp.)
namespace tolvane {

// Window state.

// "general.updateWindowVisibility": whether the page's window can be seen.
struct GeneralUpdateWindowVisibilityRequestInput {
  bool visible = false;
  // False for an occlusion change; on a close, whether the close was explicit.
  bool explicitClose = false;
  bool operator==(const GeneralUpdateWindowVisibilityRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateWindowVisibilityRequestInput, (), (visible, explicitClose))

// "general.updateWindowFocus": the window became or stopped being key.
struct GeneralUpdateWindowFocusRequestInput {
  bool focused = false;
  bool operator==(const GeneralUpdateWindowFocusRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateWindowFocusRequestInput, (), (focused))

// "general.updateWindowFloating": the window's new floating state.
struct GeneralUpdateWindowFloatingRequestInput {
  bool floating = false;
  bool operator==(const GeneralUpdateWindowFloatingRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateWindowFloatingRequestInput, (), (floating))

// "general.updateWindowAppearance": the web view's effective appearance.
struct GeneralUpdateWindowAppearanceRequestInput {
  // "light", "dark".
  enum class Appearance : std::uint8_t { light, dark };
  Appearance appearance = Appearance::light;
  bool operator==(const GeneralUpdateWindowAppearanceRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateWindowAppearanceRequestInput, (), (appearance))

// "general.updateSystemAccentColor": the accent colour as "#rrggbb", or
// none. Unlike other records it writes an absent colour as "color": null.
struct GeneralUpdateSystemAccentColorRequestInput {
  std::optional<std::string> color;

  // Returns the text of an sRGB colour whose components lie in 0 to 1: each
  // times 255, rounded to the nearest integer, as two lower-case hexadecimal
  // digits after "#". Nothing for a component outside 0 to 1 or not finite:
  // such a colour has no sRGB form.
  static std::optional<std::string> hexText(double red, double green, double blue);

  bool operator==(const GeneralUpdateSystemAccentColorRequestInput&) const = default;
};
void encode(Encoder& encoder, const GeneralUpdateSystemAccentColorRequestInput& input);

// "general.shouldCloseWindow": asks the page whether its window may close;
// the page answers with a bare Boolean.
struct GeneralShouldCloseWindowRequestInput {
  FrontendIdentifier windowId = FrontendIdentifier::main;
  bool operator==(const GeneralShouldCloseWindowRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralShouldCloseWindowRequestInput, (), (windowId))

// Application and system state.

// "general.runningApplicationsUpdate": every running application.
struct GeneralRunningApplicationsUpdateRequestInput {
  std::vector<ApplicationsGetAllRunningHandler::RunningApplication> applications;
  // The Dock's "show-process-indicators" preference; true when not set.
  bool showIndicators = true;
  bool operator==(const GeneralRunningApplicationsUpdateRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralRunningApplicationsUpdateRequestInput, (), (applications, showIndicators))

// "general.frontmostAppUpdate": the frontmost application.
struct GeneralFrontmostAppUpdateRequestInput {
  // The localized name; else the bundle's file name without its extension.
  std::string name;
  // The bundle's file-system path, not percent-encoded, without a trailing "/".
  std::string path;
  std::optional<std::string> bundleId;

  // Returns the record of a running application; nothing when it has no
  // bundle location.
  static std::optional<GeneralFrontmostAppUpdateRequestInput> make(const AppKit::NSRunningApplication& application);

  bool operator==(const GeneralFrontmostAppUpdateRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralFrontmostAppUpdateRequestInput, (), (name, path, bundleId))

// "general.menuBarOwningAppUpdate": the application that owns the menu bar,
// in the same form and made by the same rule as the frontmost application.
struct GeneralMenuBarOwningAppUpdateRequestInput : GeneralFrontmostAppUpdateRequestInput {
  GeneralMenuBarOwningAppUpdateRequestInput() = default;
  explicit GeneralMenuBarOwningAppUpdateRequestInput(GeneralFrontmostAppUpdateRequestInput application)
      : GeneralFrontmostAppUpdateRequestInput(std::move(application)) {}
};
BOOST_DESCRIBE_STRUCT(GeneralMenuBarOwningAppUpdateRequestInput, (GeneralFrontmostAppUpdateRequestInput), ())

// "general.updateIconsCacheVersion": the run's icon cache counter, 1 in the
// first message.
struct GeneralUpdateIconsCacheVersionRequestInput {
  long version = 0;
  bool operator==(const GeneralUpdateIconsCacheVersionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateIconsCacheVersionRequestInput, (), (version))

// "general.invalidateAppIcons": the paths of the applications whose icons
// the page must drop.
struct GeneralInvalidateAppIconsRequestInput {
  std::vector<std::string> paths;
  bool operator==(const GeneralInvalidateAppIconsRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralInvalidateAppIconsRequestInput, (), (paths))

// "general.notifyHyperKeyError": a failure of the Hyper key.
struct GeneralNotifyHyperKeyErrorRequestInput {
  // "failed-to-start", "secure-input-active".
  enum class HyperKeyError : std::uint8_t { failedToStart, secureInputActive };
  HyperKeyError error = HyperKeyError::failedToStart;
  // The failure's text; sent with `failedToStart` only.
  std::optional<std::string> description;
  bool operator==(const GeneralNotifyHyperKeyErrorRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralNotifyHyperKeyErrorRequestInput, (), (error, description))

// Commands and events.

// "general.openTolvaneCommand": run the command of the hotkey that fired.
struct GeneralOpenTolvaneCommandRequestInput {
  std::string id;
  bool launchedInternally = true;
  bool launchedViaHotkey = true;
  bool operator==(const GeneralOpenTolvaneCommandRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralOpenTolvaneCommandRequestInput, (), (id, launchedInternally, launchedViaHotkey))

// "general.trackApplicationExecutedByHotkey": an application hotkey toggled
// its application.
struct GeneralTrackApplicationExecutedByHotkeyRequestInput {
  // The bundle path without trailing slashes.
  std::string appId;
  // The bundle's file name without its extension.
  std::string name;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleId;
  bool operator==(const GeneralTrackApplicationExecutedByHotkeyRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralTrackApplicationExecutedByHotkeyRequestInput, (), (appId, name, localizedName, bundleId))

// "general.openTolvaneMainAtRoute": show the main page at a route.
struct GeneralOpenTolvaneMainAtRouteRequestInput {
  std::string to;
  std::optional<std::map<std::string, AnyCodableValue>> routeParams;
  std::optional<std::map<std::string, AnyCodableValue>> search;
  bool operator==(const GeneralOpenTolvaneMainAtRouteRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralOpenTolvaneMainAtRouteRequestInput, (), (to, routeParams, search))

// "general.openSettings": show the settings at a route; the same keys.
struct GeneralOpenSettingsRequestInput {
  std::string to;
  std::optional<std::map<std::string, AnyCodableValue>> routeParams;
  std::optional<std::map<std::string, AnyCodableValue>> search;
  bool operator==(const GeneralOpenSettingsRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralOpenSettingsRequestInput, (), (to, routeParams, search))

// "general.dispatchNativeEvent": a named event for a page, with the event's
// data written as the data encodes itself; without data there is no "data"
// key (never null).
struct GeneralDispatchNativeEventRequestInput {
  std::string domain;
  std::string name;
  std::optional<AnyEncodable> data;

  // The drag-and-drop events of a web view: "drag-enter", "drag-exit" and
  // "drag-end" without data, "drop" with {"filePaths": [...]}.
  static GeneralDispatchNativeEventRequestInput dragEnter();
  static GeneralDispatchNativeEventRequestInput dragExit();
  static GeneralDispatchNativeEventRequestInput dragEnd();
  static GeneralDispatchNativeEventRequestInput drop(std::vector<std::string> filePaths);
  // "dictation-hud" "push-to-talk-state-changed" with {"active": Boolean}.
  static GeneralDispatchNativeEventRequestInput pushToTalkStateChanged(bool active);
};
void encode(Encoder& encoder, const GeneralDispatchNativeEventRequestInput& input);

// "general.emitKeyboardEvent": the keyboard's state at one event while a
// shortcut is being recorded.
struct GeneralEmitKeyboardEventRequestInput {
  // A modifier held down: "Meta", "Alt", "Ctrl", "Shift" or "Fn", with
  // "left" or "right" when the side is known (never for "Fn").
  struct Modifier {
    std::string modifier;
    std::optional<std::string> directionality;

    // One object per family in the set, in the order command, option,
    // control, shift, function; caps lock has no name here and is left out.
    static std::vector<Modifier> list(Keyboard::Modifiers modifiers);

    bool operator==(const Modifier&) const = default;
  };
  // A key held down.
  struct Key {
    // The virtual key code.
    std::uint16_t code = 0;
    // The key's name for named keys, else the character the selected layout
    // gives (or the ASCII-capable layout's; empty when neither gives one).
    std::string equivalent;
    // The ASCII-capable layout's character where it differs from the
    // selected layout's (note the upper-case "ASCII").
    std::optional<std::string> fallbackASCII;
    bool operator==(const Key&) const = default;
  };
  struct RawState {
    std::vector<Modifier> modifiers;
    std::vector<Key> keys;
    bool operator==(const RawState&) const = default;
  };

  RawState keyboardSequence;
  bool operator==(const GeneralEmitKeyboardEventRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralEmitKeyboardEventRequestInput::Modifier, (), (modifier, directionality))
BOOST_DESCRIBE_STRUCT(GeneralEmitKeyboardEventRequestInput::Key, (), (code, equivalent, fallbackASCII))
BOOST_DESCRIBE_STRUCT(GeneralEmitKeyboardEventRequestInput::RawState, (), (modifiers, keys))
BOOST_DESCRIBE_STRUCT(GeneralEmitKeyboardEventRequestInput, (), (keyboardSequence))

// Managed sign-in.

// The main page's answer to "general.refreshManagedSignInPolicy". Decoded.
struct GeneralRefreshManagedSignInPolicyRequestOutput {
  // The signed-in state does not satisfy the policy.
  bool isBlocked = false;
  std::optional<std::string> userEmail;
  bool operator==(const GeneralRefreshManagedSignInPolicyRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralRefreshManagedSignInPolicyRequestOutput, (), (isBlocked, userEmail))

// "general.updateManagedSignInUserEmail": the signed-in user's e-mail.
struct GeneralUpdateManagedSignInUserEmailRequestInput {
  std::optional<std::string> email;
  bool operator==(const GeneralUpdateManagedSignInUserEmailRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneralUpdateManagedSignInUserEmailRequestInput, (), (email))

std::string_view rawValue(GeneralUpdateWindowAppearanceRequestInput::Appearance value);
std::optional<GeneralUpdateWindowAppearanceRequestInput::Appearance> fromRawValue(
    Tag<GeneralUpdateWindowAppearanceRequestInput::Appearance>, std::string_view text);
std::string_view rawValue(GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError value);
std::optional<GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError> fromRawValue(
    Tag<GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<GeneralUpdateWindowAppearanceRequestInput::Appearance>) {
  return {"TolvaneDesktopApp", "GeneralUpdateWindowAppearanceRequestInput.Appearance"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError>) {
  return {"TolvaneDesktopApp", "GeneralNotifyHyperKeyErrorRequestInput.HyperKeyError"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<GeneralRefreshManagedSignInPolicyRequestOutput>) {
  return {"TolvaneDesktopApp", "GeneralRefreshManagedSignInPolicyRequestOutput"};
}

}  // namespace tolvane
