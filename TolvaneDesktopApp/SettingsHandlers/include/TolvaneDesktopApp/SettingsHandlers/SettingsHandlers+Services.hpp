#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"

#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant.hpp"

namespace tolvane {
class HyperKeyDiagnosticLogger;
}

namespace tolvane::SettingsHandlers {

// What the Hyper key's health snapshot reads, on the main actor. Each
// empty function is the system's own (the controller, the key remapper,
// the environment, the diagnostic logger's scan, the secure input state,
// the workspace and the window server).
struct HyperKeyHealthSources {
  std::function<bool()> isActive;
  std::function<std::optional<HID::Key>()> activePhysicalKey;
  std::function<std::optional<HyperKey::KeyImplementationHealth>()> activeHealth;
  // The error of the controller's last failed start, or none.
  std::function<Foundation::AnyError()> startupFailure;
  // The names of the keyboards that carry the whole current remap.
  std::function<std::vector<std::string>()> remappedKeyboards;
  std::function<std::vector<std::string>()> capsLockModifierMappingConflicts;
  // The known remapping applications that run, and the other processes
  // holding a Hyper key record.
  std::function<std::vector<HyperKey::Environment::ConflictingApplication>()> conflictingApplications;
  std::function<std::vector<HyperKey::Environment::ConflictingApplication>()> otherHyperKeyProcesses;
  // The other vendor's virtual keyboards and whether it remaps the key.
  std::function<KeyRemapper::KarabinerVirtualKeyboardSnapshot(std::optional<HID::Key> key)> karabinerSnapshot;
  std::function<bool()> isSecureEventInputEnabled;
  std::function<std::optional<std::int32_t>()> secureInputProcessID;
  std::function<std::optional<HyperKey::Environment::RunningApplication>(pid_t pid)> runningApplication;
  std::function<std::vector<HyperKey::Environment::RunningApplication>(std::string_view bundleIdentifier)>
      runningApplications;
  // The window server's on-screen windows without desktop elements, front
  // to back; none when unavailable.
  std::function<std::optional<CoreFoundation::PropertyList::Array>()> onScreenWindows;
};

// What the settings handlers reach of the application: the window
// controller, the delegate's cached windows and status item, the
// application object's tidy menu bar and login item, the defaults and the
// build's flavor. The program fills it once the delegate exists. An empty
// function is the program's own where there is one (`defaults`, `flavor`),
// else does nothing. Swapped whole and atomically (never destroyed:
// requests may still run on pool threads at exit); read once per request,
// from any thread.
struct Services {
  // The window controller (the application delegate owns it). Without one
  // the window and theme requests change nothing but the defaults.
  std::weak_ptr<WindowControllerInterface> windows;
  // The standard defaults of the application (`Defaults()` when empty).
  std::function<Defaults()> defaults;
  // The running build's flavor (`currentBuildFlavor()` when empty).
  std::function<BuildFlavor()> flavor;
  // `Application.Delegate.prewarmCachedWindows` (main actor); returns once
  // every missing cached window is made.
  std::function<Async<void>()> prewarmCachedWindows;
  // `Application.Delegate.releaseCachedWindows` (main actor).
  std::function<void()> releaseCachedWindows;
  // `Application.Delegate.setStatusBarItemVisible` (main actor).
  std::function<void(bool visible)> setStatusBarItemVisible;
  // Gives the status item's button the logo of the variant; nothing
  // without an item (main actor).
  std::function<void(TolvaneLogoVariant variant)> setStatusButtonImage;
  // `Application.setUpTidyMenuBar(_:)` (main actor).
  std::function<void(bool enabled)> setUpTidyMenuBar;
  // `Application.setUpLaunchAtLogin(_:)`; its error is the request's.
  std::function<Async<void>(bool enabled)> setUpLaunchAtLogin;

  // The Hyper key controller's `enable` and `disable` (main actor; both
  // may throw). Empty: the process's controller.
  std::function<void(HID::Key key, bool includeShift, std::optional<HyperKey::QuickPressAction> action)> enableHyperKey;
  std::function<void()> disableHyperKey;

  // --- The Hyper key's troubleshooting.
  // "settings.getGeneralSettings" to the backend (empty: through the
  // process's application context).
  std::function<Async<SettingsGetGeneralSettingsRequestOutput>()> fetchGeneralSettings;
  // The diagnostic log (none: the shared logger).
  std::shared_ptr<HyperKeyDiagnosticLogger> hyperKeyDiagnosticLogger;
  // What the health snapshot reads; `services()` fills every empty one.
  HyperKeyHealthSources hyperKeyHealth;

  // --- The built-in extensions' settings updates.
  // The neighbours the updates apply to (the application object, the
  // Stage Manager flag). None: nothing is applied, the notification is
  // still posted.
  std::shared_ptr<const NeighbourServices> neighbours;
  // "settings.getInternalExtensionSettings" to the backend (empty: through
  // the process's application context, which waits for the backend).
  std::function<Async<SettingsGetInternalExtensionSettingsRequestOutput>(std::string extensionId)>
      fetchExtensionSettings;
  // Stops snippet expansion (empty: the shared director's `stop`, on the
  // snippet actor).
  std::function<Async<void>()> stopSnippetExpansion;
  // Where "tolvane_internalExtensionSettingsUpdated" is posted (none: the
  // default centre).
  std::shared_ptr<Foundation::NotificationCenter> notificationCenter;
};

void setServices(Services services);
// The installed services, `defaults`, `flavor`, `fetchExtensionSettings`,
// `stopSnippetExpansion`, `notificationCenter`, `enableHyperKey` and
// `disableHyperKey`, `fetchGeneralSettings`, `hyperKeyDiagnosticLogger`
// and every function of `hyperKeyHealth` always filled.
Services services();

}  // namespace tolvane::SettingsHandlers
