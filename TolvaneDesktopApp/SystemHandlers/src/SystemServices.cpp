#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::SystemHandlers {

namespace {

// Trivially destroyed, so it stays usable while the process exits.
std::mutex& servicesMutex() {
  static std::mutex mutex;
  return mutex;
}
// Never destroyed: pool threads may read it while the process exits.
Services& installedServices() {
  static Foundation::NoDestructor<Services> installed;
  return *installed;
}

template <class F>
void fillIn(F& member, const F& fallback) {
  if (!member) member = fallback;
}

}  // namespace

Services systemServices() {
  Services system;
  system.clock = continuousClock();
  system.dismissNotifications = [] { return NSWorkspace::dismissNotifications(); };
  system.ejectAllDisks = [] { return NSWorkspace::ejectAllDisks(); };
  system.lockScreens = [] { NSWorkspace::lockScreens(); };
  system.logOut = [](bool confirmation) { return NSWorkspace::logOut(confirmation); };
  system.restartSystem = [](bool confirmation) { return NSWorkspace::restartSystem(confirmation); };
  system.shutdown = [](bool confirmation) { return NSWorkspace::shutdown(confirmation); };
  system.sleepDisplays = [] { return NSWorkspace::sleepDisplays(); };
  system.sleepSystem = [] { return NSWorkspace::sleepSystem(); };
  system.showScreenSaver = [] { NSWorkspace::showScreenSaver(); };
  system.bluetoothPowerState = [] { return NSWorkspace::bluetoothPowerState(); };
  system.setBluetoothPowerState = [](bool on) { NSWorkspace::setBluetoothPowerState(on); };
  system.toggleSystemAppearance = [] { return NSWorkspace::toggleSystemAppearance(); };
  system.isOnBatteryPower = [] { return SystemInfo::isOnBatteryPower(); };
  system.hardwareIdentifiers = [] { return platformHardwareIdentifiers(); };
  system.computerName = [] {
    // The same names the log redactor hides.
    auto names = SensitiveDataRedactor::readSystemNames();
    return names.computerName ? *names.computerName : names.hostName;
  };
  system.procFolder = "/proc";
  return system;
}

Services services() {
  Services current;
  {
    std::lock_guard lock(servicesMutex());
    current = installedServices();
  }
  const Services system = systemServices();
  if (!current.clock) current.clock = system.clock;
  fillIn(current.dismissNotifications, system.dismissNotifications);
  fillIn(current.ejectAllDisks, system.ejectAllDisks);
  fillIn(current.lockScreens, system.lockScreens);
  fillIn(current.logOut, system.logOut);
  fillIn(current.restartSystem, system.restartSystem);
  fillIn(current.shutdown, system.shutdown);
  fillIn(current.sleepDisplays, system.sleepDisplays);
  fillIn(current.sleepSystem, system.sleepSystem);
  fillIn(current.showScreenSaver, system.showScreenSaver);
  fillIn(current.bluetoothPowerState, system.bluetoothPowerState);
  fillIn(current.setBluetoothPowerState, system.setBluetoothPowerState);
  fillIn(current.toggleSystemAppearance, system.toggleSystemAppearance);
  fillIn(current.isOnBatteryPower, system.isOnBatteryPower);
  fillIn(current.hardwareIdentifiers, system.hardwareIdentifiers);
  fillIn(current.computerName, system.computerName);
  if (!current.procFolder) current.procFolder = system.procFolder;
  return current;
}

void setServices(Services replacement) {
  std::lock_guard lock(servicesMutex());
  // The old services are released after the lock.
  std::swap(installedServices(), replacement);
}

}  // namespace tolvane::SystemHandlers
