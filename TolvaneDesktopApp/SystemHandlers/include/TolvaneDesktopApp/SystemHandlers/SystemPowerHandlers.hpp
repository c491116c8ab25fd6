#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The power and session actions and the two appearance and power-source
// questions: each a thin wrapper of one workspace or system-information
// call (`Services`), its failure passed on unchanged; none reads its input
// or its sender, none logs. Every one runs on the request's executor, never
// on the main actor.
namespace tolvane::SystemHandlers {

// The modifier keys the sleep sequence waits for: Shift, Control, Option,
// Command and the secondary Fn key (not Caps Lock).
inline constexpr std::uint64_t kSleepModifierMask = 0x9E0000;

// The sleep sequence of "system.sleep" and "system.hibernate": the
// displays sleep (a failure is dropped), the held modifier keys are waited
// for (`waitForModifierKeysRelease`), then the machine sleeps; its outcome
// is the request's.
Async<void> sleepSequence();
// Polls the combined session's modifier flags every 25 ms on the services'
// clock until none of `kSleepModifierMask` is held or 80 polls (2 s counted)
// have passed, then waits 100 ms more. Never fails: a failed or cancelled
// sleep is ignored.
Async<void> waitForModifierKeysRelease();

// "system.dismissNotifications": Closes the notifications on screen (a script run).
struct SystemDismissNotificationsHandler {
  static constexpr std::string_view method = "system.dismissNotifications";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.ejectAllDisks": Ejects every ejectable disk (a script run).
struct SystemEjectAllDisksHandler {
  static constexpr std::string_view method = "system.ejectAllDisks";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.lockScreen": Locks the screen at once; `LockScreenError` without the function.
struct SystemLockScreenHandler {
  static constexpr std::string_view method = "system.lockScreen";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.logOut": Logs the user out without asking.
struct SystemLogOutHandler {
  static constexpr std::string_view method = "system.logOut";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.restart": Restarts the machine without asking.
struct SystemRestartHandler {
  static constexpr std::string_view method = "system.restart";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.shutDown": Shuts the machine down without asking.
struct SystemShutDownHandler {
  static constexpr std::string_view method = "system.shutDown";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.sleepDisplays": Puts the displays to sleep (`pmset displaysleepnow`).
struct SystemSleepDisplaysHandler {
  static constexpr std::string_view method = "system.sleepDisplays";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.sleep": The sleep sequence.
struct SystemSleepHandler {
  static constexpr std::string_view method = "system.sleep";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.hibernate": The very same sleep sequence.
struct SystemHibernateHandler {
  static constexpr std::string_view method = "system.hibernate";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.showScreenSaver": Starts the screen saver.
struct SystemShowScreenSaverHandler {
  static constexpr std::string_view method = "system.showScreenSaver";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.toggleSystemAppearance": Switches between the light and the dark appearance.
struct SystemToggleSystemAppearanceHandler {
  static constexpr std::string_view method = "system.toggleSystemAppearance";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "system.toggleBluetooth": reads the controller's power, writes its
// inverse and replies with the inverse (not a value read back).
struct SystemToggleBluetoothHandler {
  static constexpr std::string_view method = "system.toggleBluetooth";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

// "system.getSystemAppearance": "dark" when "AppleInterfaceStyle" of the
// standard defaults is exactly "Dark" (its appearance's best match is the
// dark one), else "light".
struct SystemGetSystemAppearanceHandler {
  static constexpr std::string_view method = "system.getSystemAppearance";
  using Output = std::string;
  static Async<std::string> handle(IPCComponent source);
};

// "system.isOnBatteryPower": whether the machine runs on its battery.
struct SystemIsOnBatteryPowerHandler {
  static constexpr std::string_view method = "system.isOnBatteryPower";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

}  // namespace tolvane::SystemHandlers
