/*
 * Connects the frameworks a program uses to a simulated world by creating backends over one shared
 * link and registering each with its framework. `install` does this first, then copies the world's
 * defaults into the program's preferences, and finally sets up the window server and animation
 * timer if it runs on the main thread. The defaults are queried during the call, so the link must
 * already be able to answer. The functions for application defaults, managed defaults and the
 * window server can also be called on their own.
 */
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/SimulatedEventTapList.hpp"
#include "SimulatedDesktop/SimulatedHIDSystem.hpp"
#include "SimulatedDesktop/SimulatedSession.hpp"

#include <unistd.h>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSSharingServicePicker.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/CGSGestures.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "CoreGraphics/ScreenPictureService.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "CoreServices/Metadata.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NSUserAppleScriptTask.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "Foundation/SymbolSource.hpp"
#include "IOKit/IOKitLib.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "ScriptingBridge/SBObject.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktop/SimulatedAnimationTimer.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedDictionaryServices.hpp"
#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedGestureEvents.hpp"
#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"
#include "SimulatedDesktop/SimulatedIORegistry.hpp"
#include "SimulatedDesktop/SimulatedLaunchDates.hpp"
#include "SimulatedDesktop/SimulatedLaunchServices.hpp"
#include "SimulatedDesktop/SimulatedMetadataIndex.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/SimulatedPrivateApi.hpp"
#include "SimulatedDesktop/SimulatedScreenPictures.hpp"
#include "SimulatedDesktop/SimulatedScriptingBridge.hpp"
#include "SimulatedDesktop/SimulatedSecureEventInput.hpp"
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"
#include "SimulatedDesktop/SimulatedSharingServices.hpp"
#include "SimulatedDesktop/SimulatedSpaces.hpp"
#include "SimulatedDesktop/SimulatedSpellChecker.hpp"
#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"
#include "SimulatedDesktop/SimulatedSystemChanges.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/SimulatedWindowList.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace SimulatedDesktop {

// Backends that are given `self` are told which process they act for; the others get the link
// alone. The installation runs straight through, with the defaults after the backends and the
// application layer last.
void install(const std::shared_ptr<WorldLink>& link, const Clocks& clocks, pid_t self, pid_t pasteboardProcess) {
  AppKit::NSWorkspace::install(std::make_shared<SimulatedWorkspace>(link, self));
  AppKit::installApplicationLaunchDateService(std::make_shared<SimulatedLaunchDates>(link));
  // Zero means that no separate pid was given. With `self` 500 and `pasteboardProcess` 0 the
  // pasteboard uses 500; with `pasteboardProcess` 612 it uses 612 while the other backends keep
  // 500.
  AppKit::NSPasteboard::install(
      std::make_shared<SimulatedPasteboard>(link, pasteboardProcess != 0 ? pasteboardProcess : self));
  AppKit::NSAlert::installPresenter(std::make_shared<SimulatedAlertPresenter>(link, self));
  ApplicationServices::installAccessibilityService(std::make_shared<SimulatedAccessibility>(link, self));
  ApplicationServices::installWindowListService(std::make_shared<SimulatedWindowList>(link));
  CoreGraphics::installScreenPictureService(std::make_shared<SimulatedScreenPictures>(link));
  ApplicationServices::installEventService(std::make_shared<SimulatedEventSystem>(link, self));
  ServiceManagement::SMAppService::install(std::make_shared<SimulatedServiceManagement>(link, self));
  installCarbon(link, self);
  Carbon::installSecureEventInputService(std::make_shared<SimulatedSecureEventInput>(link));
  IOKit::installIORegistryService(std::make_shared<SimulatedIORegistry>(link));
  IOKit::installHIDEventSystemService(std::make_shared<SimulatedHIDEventSystem>(link));
  ApplicationServices::installSessionService(std::make_shared<SimulatedSession>(link));
  installEventTapList(link);
  IOKit::installHIDSystemService(std::make_shared<SimulatedHIDSystem>(link, self));
  ApplicationServices::installSymbolicHotKeyService(std::make_shared<SimulatedSymbolicHotKeys>(link));
  journalPrivateApiExchanges(link, self);
  ApplicationServices::installSpacesService(std::make_shared<SimulatedSpaces>(link));
  ApplicationServices::installGestureEventService(std::make_shared<SimulatedGestureEvents>(link, self));
  // The platform's version is a fact of the world, not of the distribution.
  Foundation::installPlatformVersionSource([link] { return link->query(PlatformVersion{}); });
  CoreServices::installLaunchServicesService(std::make_shared<SimulatedLaunchServices>(link));
  CoreServices::installMetadataIndexService(std::make_shared<SimulatedMetadataIndex>(link));
  Foundation::installSymbolSource(std::make_shared<SimulatedSystemSymbols>(link, self));
  installSimulatedDictionaryServices(link, self);
  AppKit::installSpellCheckingService(std::make_shared<SimulatedSpellChecker>(link, self));
  AppKit::installSharingServiceBackend(std::make_shared<SimulatedSharingServices>(link, self));
  // The host sends `self` with each script run, and the world's journal records the run under that
  // pid.
  Foundation::installAppleScriptHost(std::make_shared<SimulatedAppleScriptHost>(link, self));
  // Posted notifications carry `self` as their sender; an observer's request carries only the name
  // and its callback address.
  Foundation::installDistributedNotificationService(std::make_shared<SimulatedDistributedNotifications>(link, self));
  installSimulatedAudio(link, self);
  installPrivacy(link, self);
  installSystemChanges(link);
  ScriptingBridge::installScriptingBridgeService(std::make_shared<SimulatedScriptingBridge>(link));
  // The user's global defaults are files the program reads (its standard
  // defaults search them), so the world's go there before the program reads.
  auto globalDefaults = link->query(GlobalDefaults{});
  // The pointer is null when the world's answer is not a dictionary, and then no global value is
  // written.
  if (const auto* values = globalDefaults.get<CoreFoundation::PropertyList::Dictionary>()) {
    for (const auto& [key, value] : *values) {
      // Written without looking at what is there: a global value already stored under the same key
      // is replaced, unlike in `writeApplicationDefaults`. Keys the world doesn't mention are left
      // alone.
      CoreFoundation::CFPreferencesSetValue(key, value, Foundation::NSUserDefaults::kGlobalDomain,
                                            CoreFoundation::kCFPreferencesCurrentUser,
                                            CoreFoundation::kCFPreferencesAnyHost);
    }
  }
  // True only when the process acts under its own pid. A helper that passes the application's pid
  // as `self` skips this block, so its own standard defaults are neither filled nor forced.
  if (self == ::getpid()) {
    // Opened under the program's current reverse-DNS name, the same name a later reader of the
    // standard defaults has to use to see these values.
    auto standard = Foundation::NSUserDefaults::standard(tolvane::ReverseDNS::current().rawValue());
    // The two calls work at different levels: this one stores ordinary values the program can
    // change, the next one sets values that win over them when read. If both name
    // `RequiredSignInDomain`, the stored value stays in place underneath the forced one.
    writeApplicationDefaults(link, *standard);
    writeManagedDefaults(link, *standard);
  }
  // The application layer is main-thread state: installed only where the
  // caller is the main thread (a program's `main`, a desktop test).
  if (Dispatch::DispatchQueue::isMainThread()) installWindowServer(link, clocks, self);
}

// Fills gaps only, so calling it again changes nothing for keys written the first time, even if
// the world's values have changed since: by then they count as the program's own.
void writeApplicationDefaults(const std::shared_ptr<WorldLink>& link, Foundation::NSUserDefaults& defaults) {
  auto values = link->query(ApplicationDefaults{});
  const auto* dictionary = values.get<CoreFoundation::PropertyList::Dictionary>();
  // Without a dictionary there is nothing to fill in, and the existing defaults stay as they are.
  if (!dictionary) return;
  // The suite's own entries only: a global value is no choice of the
  // application's.
  auto own = defaults.dictionaryRepresentation();
  // If the world has `windowCacheMode` as `auto` and the program already stored `no-cache`,
  // `no-cache` stays. If `Theme` exists only as a global `dark`, the world's `light` is written,
  // because `own` does not list global values.
  for (const auto& [key, value] : *dictionary) {
    // Tests whether the key is present, not what it holds, so a stored `false` also counts as a
    // choice and is kept.
    if (!own.contains(key)) defaults.setObject(value, key);
  }
}

// Replaces the forced values as a set and leaves the program's stored values untouched, so a key
// that is no longer forced reads as the program's own value again.
void writeManagedDefaults(const std::shared_ptr<WorldLink>& link, Foundation::NSUserDefaults& defaults) {
  auto values = link->query(ManagedDefaults{});
  const auto* dictionary = values.get<CoreFoundation::PropertyList::Dictionary>();
  // Passes an empty dictionary when the world has none, instead of returning early: values forced
  // by a previous call would otherwise remain. After the world drops a forced `example.com`, a
  // stored `user.example` is what readers get again.
  defaults.setManagedValues(dictionary ? *dictionary : CoreFoundation::PropertyList::Dictionary{});
}

// Each call creates a new server and installs it in place of the previous one. `install` ignores
// the returned pointer, so a caller that needs the server must call this function itself.
std::shared_ptr<SimulatedWindowServer> installWindowServer(const std::shared_ptr<WorldLink>& link, const Clocks& clocks,
                                                           pid_t self) {
  // The same object is installed in the application layer and returned, so what the caller does
  // with it affects the server the application uses.
  auto server = std::make_shared<SimulatedWindowServer>(link, clocks, self);
  AppKit::NSApplication::install(server);
  // Animations complete on the process's media clock (the suspending one),
  // main-thread state like the application layer.
  QuartzCore::installAnimationTimer(std::make_shared<SimulatedAnimationTimer>(clocks.suspending));
  return server;
}

}  // namespace SimulatedDesktop
