#include "Desktop.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/TCCConnection.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneDesktopApp/WindowManagement/FocusedWindowCapturer.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"
#include "TolvaneMacOSUtils/Wrappers/SystemIconStyle.hpp"

namespace tolvane {
namespace {

// Connects one of the bundle's stand-in frameworks for the whole process;
// without it what needs the framework is missing (logged by its users), not
// fatal. Whether it connected.
template <class Connect>
bool connectBundleFramework(Connect connect) {
  try {
    static Foundation::NoDestructor<decltype(connect())> connection(connect());
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] %s\n", error.what());
    return false;
  }
}

SimulatedDesktop::ApplicationDescription applicationItself() {
  SimulatedDesktop::ApplicationDescription itself;
  itself.bundleIdentifier = ReverseDNS::current().rawValue();
  itself.bundlePath = applicationBundle().string();
  itself.localizedName = "Tolvane";
  itself.activationPolicy = SimulatedDesktop::ActivationPolicy::accessory;
  return itself;
}

void setPermissionSettings(const std::shared_ptr<SimulatedDesktop::WorldLink>& link,
                           const SimulatedDesktop::Clocks& clocks, const std::string& tcc) {
  SystemPermission::Settings permissionSettings;
  permissionSettings.tccFrameworkPath = tcc;
  permissionSettings.logSupport = std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(link);
  permissionSettings.continuousClock = clocks.continuous;
  SystemPermission::setSettings(std::move(permissionSettings));
}

}  // namespace

std::filesystem::path applicationBundle() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().parent_path();
}

std::filesystem::path resourceBundle() {
  return applicationBundle() / "Contents" / "Resources" / "macos-app_TolvaneDesktopApp.bundle";
}

ProgramWorld startDesktop() {
  SimulatedDesktop::Clocks clocks{continuousClock(), suspendingClock()};
  const pid_t self = ::getpid();
  const auto itself = applicationItself();
  auto link = SimulatedDesktop::joinOrMakeDesktop("", [&] {
                return SimulatedDesktop::makeStandaloneDesktop(clocks, self, itself);
              }).link;
  SimulatedDesktop::install(link, clocks, self);
  // The workspace's type icons are the resource bundle's catalogue.
  SimulatedDesktop::SimulatedWorkspace::setTypeIconCatalogue((resourceBundle() / "frontend" / "type-icons").string());
  // The helpers this process spawns act in its name (the accessibility
  // helper's trust is the application's); a shared desktop lets them only
  // by this grant.
  link->query(SimulatedDesktop::AllowChildAgents{self});
  const auto frameworks = applicationBundle() / "Contents" / "Frameworks";
  const auto skyLight = (frameworks / "SkyLight").string();
  if (connectBundleFramework([&] { return SimulatedDesktop::connectSkyLight(skyLight, link); })) {
    SkyLight::setFallbackFrameworkPath(skyLight);
    // Its classes (the icon appearance's) and the icon style's framework.
    SimulatedDesktop::addClassImage(skyLight);
    SystemIconStyle::setFrameworkPath(skyLight);
  }
  const auto tcc = (frameworks / "TCC").string();
  connectBundleFramework([&] { return SimulatedDesktop::connectTCC(tcc, link, self); });
  setPermissionSettings(link, clocks, tcc);
  // Captures go through the simulated desktop's stand-in of the capture tool.
  CaptureSettings captures;
  captures.tool = Foundation::URL::fileURL((applicationBundle() / "Contents" / "MacOS" / "screencapture").string());
  setCaptureSettings(std::move(captures));
  // So does sleep, through the stand-in of the power management tool.
  NSWorkspace::SystemCommandSettings commands;
  commands.pmset = Foundation::URL::fileURL((applicationBundle() / "Contents" / "MacOS" / "pmset").string());
  NSWorkspace::setSystemCommandSettings(std::move(commands));
  // And the Dock's restart, through the stand-in of `killall`.
  SystemHandlers::SpotlightGesture::setKillallTool(
      Foundation::URL::fileURL((applicationBundle() / "Contents" / "MacOS" / "killall").string()));
  return {link, clocks, self};
}

}  // namespace tolvane
