#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The machine-wide commands the launcher offers, each with one fixed
// mechanism: an AppleScript text run in process (`AppleScript::
// runAsAppleEvent`) or by `osascript` (`AppleScript::runAsSubprocess`), the
// `pmset` tool, a Dock notification or another private function looked up
// through the installed symbol source, or the workspace and preference
// calls. The `confirmation` flags are accepted and change nothing: the same
// script runs either way.
namespace tolvane::NSWorkspace {

// Where the commands find their tool. A process-wide setting, swapped whole
// (`setSystemCommandSettings`), read at the start of each run.
struct SystemCommandSettings {
  Foundation::URL pmset = Foundation::URL::fileURL("/usr/bin/pmset");
};
SystemCommandSettings systemCommandSettings();
void setSystemCommandSettings(SystemCommandSettings settings);

// The screen lock function is not there. No fields.
class LockScreenError final : public Foundation::ErrorBase<LockScreenError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.NSWorkspace.LockScreenError"; }
  std::string debugDescription() const override { return "LockScreenError()"; }
  bool operator==(const LockScreenError&) const { return true; }
};

// The scripts, exactly as run.
namespace SystemCommandScripts {
extern const std::string_view dismissNotifications;  // A1
// A2, with its one excluded path prefix.
std::string ejectAllDisks();
extern const std::string_view emptyTrash;                        // A3
std::string moveToTrash(const std::vector<std::string>& paths);  // A4
extern const std::string_view logOut;                            // A5
extern const std::string_view restartSystem;                     // A6
extern const std::string_view shutdown;                          // A7
extern const std::string_view showTrash;                         // A8
extern const std::string_view toggleSystemAppearance;            // A9
extern const std::string_view selectedFinderItems;               // A10
extern const std::string_view frontmostFinderPath;               // A11
}  // namespace SystemCommandScripts

// Run in process; throw `AppleScript::Error`.
Async<void> dismissNotifications();
Async<void> ejectAllDisks();
Async<void> emptyTrash();
Async<void> moveToTrash(std::vector<std::string> paths);
Async<void> logOut(bool confirmation);
Async<void> restartSystem(bool confirmation);
// Run by `osascript`; its errors pass on unchanged.
Async<void> shutdown(bool confirmation);
Async<void> showTrash();
// Starts the smooth appearance transition when the class is there (logged
// when not), then flips dark mode.
Async<void> toggleSystemAppearance();
// Finder's selection: the script's output split at line feeds, empty
// pieces dropped, nothing trimmed.
Async<std::vector<std::string>> selectedFinderItems();
// Finder's front folder, white space and line breaks trimmed off both ends
// as Unicode counts them (`trimmingWhitespacesAndNewlines`: the no-break
// space, U+2028 and the rest).
Async<std::string> frontmostFinderPath();
// `pmset sleepnow` / `pmset displaysleepnow` (the settings' tool), in this
// process's environment at the calling task's priority. Without the tool
// they fail with "pmset cannot be found" and start nothing.
Async<void> sleepSystem();
Async<void> sleepDisplays();
// Hides every running application but the frontmost one (all of them when
// none is). Never throws.
Async<void> hiddeAllAppsExceptFrontmost();
// Locks the screen ("SACLockScreenImmediate"); throws `LockScreenError`
// when the function is not there.
void lockScreens();
// The four Dock notifications ("CoreDockSendNotification"); nothing happens
// when the function is not there.
void showDesktop();
void showExpose();
void showLaunchpad();
void showMissionControl();
// Opens the screen saver application; fails with "Cannot open the
// ScreenSaverEngine.app" when the workspace cannot.
void showScreenSaver();
// Finder's "AppleShowAllFiles" (domain "com.apple.finder"): the current
// host's value when there is one (it is in force), else the one for any
// host; missing or not a Boolean reads as false.
bool isDisplayingHiddenFiles();
// Writes the preference for any host, removes the current host's own value,
// synchronises the domain, and force-terminates the first running Finder so
// that it starts again with it.
void setDisplayingHiddenFiles(bool displaying);

}  // namespace tolvane::NSWorkspace
