#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"

#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant.hpp"

namespace tolvane::SettingsHandlers {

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
// `disableHyperKey` always filled.
Services services();

}  // namespace tolvane::SettingsHandlers
