#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/TCCConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

namespace tolvane::testing {

// A desktop test whose process is registered in the world under the
// program's bundle identifier, with the frameworks' permissions, the
// workspace and the privacy-decision stand-in connected to its world, and
// the permission code's settings pointed at them (virtual time).
class PermissionDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  PermissionDesktopTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    query("register", [](SimulatedDesktop::World& world) {
      SimulatedDesktop::ApplicationDescription self;
      self.bundleIdentifier = ReverseDNS::current().rawValue();
      self.localizedName = "Tests";
      world.registerProcess(selfPid(), self);
    });
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
    tcc_ = SimulatedDesktop::connectTCC(TCC_FRAMEWORK, sharedLink(), selfPid());
    useFramework(TCC_FRAMEWORK);
  }
  ~PermissionDesktopTest() override {
    tcc_.disconnect();
    ApplicationServices::installAccessibilityService(nullptr);
    SystemPermission::TCCBridge::resetForTesting();
    SystemPermission::setSettings({});
  }

  // Points the bridge at another build of the framework (or a path where
  // none is), to be loaded at the next use.
  void useFramework(std::string path, std::shared_ptr<CoreServices::LoggingSupport> log = nullptr) {
    SystemPermission::Settings settings;
    settings.tccFrameworkPath = std::move(path);
    settings.logSupport = log ? std::move(log) : std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(sharedLink());
    settings.continuousClock = time().continuous();
    SystemPermission::setSettings(settings);
    SystemPermission::TCCBridge::resetForTesting();
  }
  void connect(const std::string& path) { tcc_ = SimulatedDesktop::connectTCC(path, sharedLink(), selfPid()); }

  SimulatedDesktop::PermissionKey key(SimulatedDesktop::PermissionKind kind, std::string target = {}) {
    return {selfPid(), kind, std::move(target)};
  }
  template <class F>
  auto permissions(F change) {
    return query("permissions", [change](SimulatedDesktop::World& world) { return change(world.permissions()); });
  }
  std::size_t prompts(SimulatedDesktop::PermissionKind kind) {
    return permissions([kind](SimulatedDesktop::WorldPermissions& held) { return held.prompts(kind); });
  }

  // Starts `body` as a task on the main actor (the test thread).
  template <class F>
  auto start(F body) {
    return MainActor::startTask(std::move(body));
  }

  std::vector<RecordingSystemLog::Record> records() const { return logging_.systemLog().records(); }

  LoggingScope logging_;
  SimulatedDesktop::TCCConnection tcc_;
};

}  // namespace tolvane::testing
