#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/BackendHost/PlatformHardwareIdentifiers.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SystemHandlers {

// What the system handlers call to act on the machine and where they read
// it: the workspace's commands, the Bluetooth controller, the power
// source, the identifiers, the clock the sleep sequence waits on and the
// process information folder. A process-wide setting, swapped whole; an
// empty member is the system's own (`systemServices()`), so a test replaces
// only what it records.
struct Services {
  std::shared_ptr<const Clock> clock;
  std::function<Async<void>()> dismissNotifications;
  std::function<Async<void>()> ejectAllDisks;
  std::function<void()> lockScreens;
  std::function<Async<void>(bool confirmation)> logOut;
  std::function<Async<void>(bool confirmation)> restartSystem;
  std::function<Async<void>(bool confirmation)> shutdown;
  std::function<Async<void>()> sleepDisplays;
  std::function<Async<void>()> sleepSystem;
  std::function<void()> showScreenSaver;
  std::function<bool()> bluetoothPowerState;
  std::function<void(bool on)> setBluetoothPowerState;
  std::function<Async<void>()> toggleSystemAppearance;
  std::function<bool()> isOnBatteryPower;
  std::function<std::optional<HardwareIdentifiers>()> hardwareIdentifiers;
  // The computer name: the pretty name of the machine information file,
  // else the host name.
  std::function<std::string()> computerName;
  // Where the process's own figures are read ("/proc").
  std::optional<std::filesystem::path> procFolder;
};

// The system's own services: the workspace's commands, the continuous
// clock, "/proc".
Services systemServices();
// The services in force, each empty member filled from `systemServices()`.
Services services();
void setServices(Services replacement);

}  // namespace tolvane::SystemHandlers
