#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"

// Quitting many applications at once, the applications that open a URL,
// revealing files in Finder, the configuration applications are opened
// with, and the Bluetooth controller's power.
namespace tolvane::NSWorkspace {

// A bundle identifier; equality and hash are the text's.
struct BundleID {
  std::string rawValue;

  explicit BundleID(std::string value) : rawValue(std::move(value)) {}

  static const BundleID finder;
  static const BundleID systemPreferences;
  static const BundleID xcode;
  static const BundleID windowManager;
  static const BundleID dock;
  static const BundleID screenCapture;
  static const BundleID cleanShotX;
  static const BundleID cleanShotXSetapp;
  // The program's own bundle identifier (`ReverseDNS::current()`).
  static BundleID current();

  bool operator==(const BundleID&) const = default;
};

inline const BundleID BundleID::finder{"com.apple.finder"};
inline const BundleID BundleID::systemPreferences{"com.apple.systempreferences"};
inline const BundleID BundleID::xcode{"com.apple.dt.Xcode"};
inline const BundleID BundleID::windowManager{"com.apple.WindowManager"};
inline const BundleID BundleID::dock{"com.apple.dock"};
inline const BundleID BundleID::screenCapture{"com.apple.screencapture"};
inline const BundleID BundleID::cleanShotX{"com.getcleanshot.app"};
inline const BundleID BundleID::cleanShotXSetapp{"com.getcleanshot.app-setapp"};

}  // namespace tolvane::NSWorkspace

template <>
struct std::hash<tolvane::NSWorkspace::BundleID> {
  std::size_t operator()(const tolvane::NSWorkspace::BundleID& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue);
  }
};

namespace tolvane::NSWorkspace {

using BundleIDs = std::unordered_set<BundleID>;
// The default exceptions for quitting: none.
inline BundleIDs defaultExceptions() { return {}; }

// Which running applications `quitApps` quits, and how.
struct QuitAppOptions {
  std::uint8_t rawValue = 0;

  // Option-set members keep the platform's names.
  // NOLINTBEGIN(readability-identifier-naming)
  static constexpr std::uint8_t regularApps = 1;
  static constexpr std::uint8_t utilityApps = 2;
  static constexpr std::uint8_t backgroundOnlyApps = 4;
  // Force-terminate instead of asking to terminate. (8 has no meaning.)
  static constexpr std::uint8_t forceQuit = 16;
  // NOLINTEND(readability-identifier-naming)

  bool contains(std::uint8_t option) const { return (rawValue & option) == option; }
  bool operator==(const QuitAppOptions&) const = default;
};

// Quits the running applications of the shared workspace whose activation
// policy the options select (regular, accessory, prohibited), in their
// order, except those whose bundle identifier is in `except` (an
// application without one cannot be excepted). Finder is not quit: a task
// ("Quit Apps - Close <name> Windows", user-initiated, no actor) runs the
// one-line script that closes every window of it, by its localized name
// (skipped without one). This program is not quit either: a main-actor task
// ("Quit Apps - Close Tolvane Windows") sends `performClose` to each of its
// windows. Everything else is asked to terminate, or force-terminated with
// `forceQuit`. Returns at once, before anything has quit; never throws.
// Failures are logged: "Couldn't close all windows of the app" (error, with
// the script's error) and "Application couldn't be terminated" (debug, not
// submitted), both with "Bundle ID".
void quitApps(QuitAppOptions options, const BundleIDs& except);

// The script that closes every window of the application named `name`:
// `tell application "<name>" to close every window`, the name written as
// a string literal (`AppleScript::Error` `invalidText` when it cannot be).
std::string closeEveryWindowScript(std::string_view name);

// The user's temporary folder, a private folder of ours, never the shared
// one: "$XDG_RUNTIME_DIR/<bundle id>/tmp" when the runtime folder is set,
// else "<caches>/<bundle id>/tmp". Its last two components are made 0700
// when missing, opened without following a link, checked to be this
// user's and set to 0700; throws the file error when that fails (a link or
// another user's folder in its place). Files made in it are made
// exclusively, not following a link, 0600.
std::filesystem::path userTemporaryDirectory();

// The applications that open `url`.
struct ApplicationsForURL {
  // The default application for the URL in any role.
  std::optional<Foundation::URL> defaultApplication;
  std::vector<Foundation::URL> applications;
  bool operator==(const ApplicationsForURL&) const = default;
};

// The applications Launch Services has for `url` in `roles`, and the
// default one in any role. For an existing folder the list goes on with the
// editors of an empty text file ("dummytextfile.txt" in
// `temporaryDirectory`, by default `userTemporaryDirectory()`; made once,
// exclusively, 0600) and with Terminal ("com.apple.Terminal"), each only
// when not in the list already. Never fails: what Launch Services does not
// answer is missing, and without a private folder the editors are.
ApplicationsForURL applications(const AppKit::NSWorkspace& workspace, const Foundation::URL& url,
                                CoreServices::LSRolesMask roles,
                                std::optional<std::filesystem::path> temporaryDirectory = std::nullopt);

// Reveals the items in the file viewer (`workspace`'s
// `activateFileViewerSelecting`). With `activatingCurrent`, a regular
// application that is not frontmost is activated first, ignoring other
// applications. Main thread.
void activateFileViewerSelecting(const AppKit::NSWorkspace& workspace, const std::vector<Foundation::URL>& fileURLs,
                                 bool activatingCurrent);

// A new configuration for opening applications: "PATH" from the lines of
// `pathsFile` ("/etc/paths"), empty ones and "/System/Cryptexes/App/usr/bin"
// left out, joined with ":"; a file that cannot be read (missing, a folder,
// a read error) counts as absent and leaves the environment
// empty (the application then inherits this process's). Running
// applications never stand in for the one asked for.
AppKit::NSWorkspaceOpenConfiguration defaultOpenConfiguration(const std::filesystem::path& pathsFile = "/etc/paths");

// The Bluetooth controller's power cannot be reached. No fields.
class BluetoothError final : public Foundation::ErrorBase<BluetoothError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.NSWorkspace.BluetoothError"; }
  std::string debugDescription() const override { return "BluetoothError()"; }
  bool operator==(const BluetoothError&) const { return true; }
};

// Whether the controller is on ("IOBluetoothPreferenceGetControllerPowerState"
// through the installed symbol source); throws `BluetoothError` when the
// function is not there.
bool bluetoothPowerState();
// Switches the controller on or off
// ("IOBluetoothPreferenceSetControllerPowerState" with 1 or 0); throws
// `BluetoothError` when the function is not there.
void setBluetoothPowerState(bool on);

}  // namespace tolvane::NSWorkspace
