#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SystemPermission/PermissionTestSupport.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::World;
using SimulatedDesktop::WorldPermissions;
using Key = SystemPermission::TCCBridge::Key;

namespace {

// A log source that cannot make a stream: the watch is left to the
// settings application's losing the focus.
class MissingLog final : public CoreServices::LoggingSupport {
 public:
  std::string path() const override { return "/missing/log"; }
  bool exists() const override { return false; }
  bool load() override { return false; }
  bool hasClass(const std::string&) const override { return false; }
  bool respondsTo(const std::string&, const std::string&) const override { return false; }
  std::shared_ptr<CoreServices::OSLogEventLiveStream> allocateLiveStream() override { return nullptr; }
  bool initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>&) override { return false; }
};

class SystemSettingsWatchTest : public tolvane::testing::PermissionDesktopTest {
 protected:
  Task<bool> watch(Key key, bool waitForGranted, Duration timeout = 30s) {
    return start([key, waitForGranted, timeout]() -> Async<bool> {
      co_return co_await SystemPermission::systemSettingStatus(key, waitForGranted, timeout, std::nullopt);
    });
  }
  // The settings application writes a privacy entry.
  void writeEntry(const std::string& entry) {
    query("write", [entry](World& world) {
      world.unifiedLog().write({"com.apple.Settings", "SecurityPrivacyExtension", "framework",
                                "loadAuthorizationStates(for:) new entry: " + entry});
    });
  }
  std::size_t readers() {
    return query("readers", [](World& world) { return world.unifiedLog().readers(); });
  }
  std::string self() { return ReverseDNS::current().rawValue(); }
  pid_t launchSettings() {
    SimulatedDesktop::ApplicationDescription settings;
    settings.bundleIdentifier = "com.apple.systempreferences";
    settings.localizedName = "System Settings";
    auto pid = launch(settings);
    query("front", [pid](World& world) { world.activate(pid); });
    return pid;
  }
  void activateOther() {
    SimulatedDesktop::ApplicationDescription other;
    other.bundleIdentifier = "com.example.Other";
    other.localizedName = "Other";
    auto pid = launch(other);
    query("front", [pid](World& world) { world.activate(pid); });
  }
};

TEST_F(SystemSettingsWatchTest, TheSettingsEntryForThisProgramDecides) {
  struct Row {
    const char* name;
    bool waitForGranted;
    std::string ending;
    bool decided;
    bool granted;
  };
  const std::vector<Row> rows{
      {"granted, waiting for a grant", true, " full", true, true},
      {"granted, not waiting", false, " full", true, true},
      {"refused, not waiting: false at once", false, " none", true, false},
      {"refused, waiting: goes on", true, " none", false, false},
  };
  for (const auto& row : rows) {
    auto task = watch(Key::fullDiskAccess, row.waitForGranted);
    runUntilIdle();
    writeEntry("kTCCServiceSystemPolicyAllFiles " + self() + row.ending);
    runUntilIdle();
    ASSERT_EQ(task.isFinished(), row.decided) << row.name;
    if (row.decided) {
      EXPECT_EQ(runUntilDone(task), row.granted) << row.name;
    } else {
      writeEntry("kTCCServiceSystemPolicyAllFiles " + self() + " full");
      EXPECT_TRUE(runUntilDone(task)) << row.name;
    }
    // Both observers are gone with the watch.
    EXPECT_EQ(readers(), 0u) << row.name;
  }
}

TEST_F(SystemSettingsWatchTest, EntriesOfAnotherProgramOrServiceAreIgnored) {
  auto task = watch(Key::fullDiskAccess, false);
  runUntilIdle();
  writeEntry("kTCCServiceSystemPolicyAllFiles com.example.Other full");
  writeEntry("kTCCServiceCamera " + self() + " full");
  runUntilIdle();
  EXPECT_FALSE(task.isFinished());
  writeEntry("kTCCServiceSystemPolicyAllFiles " + self() + " full");
  EXPECT_TRUE(runUntilDone(task));
}

TEST_F(SystemSettingsWatchTest, AZeroTimeOutFailsWithoutStartingAnObserver) {
  auto task = watch(Key::fullDiskAccess, true, 0s);
  EXPECT_THROW(runUntilDone(task), TimeoutError);
  EXPECT_EQ(readers(), 0u);
  auto late = watch(Key::fullDiskAccess, true, 5s);
  EXPECT_THROW(runUntilDone(late, 6s), TimeoutError);
  EXPECT_EQ(readers(), 0u);
}

// Without a log stream the settings application's losing the focus
// decides: its decision then, read through the bridge.
TEST_F(SystemSettingsWatchTest, WithoutALogTheSettingsLosingTheFocusDecides) {
  useFramework(TCC_FRAMEWORK, std::make_shared<MissingLog>());
  launchSettings();
  auto notWaiting = watch(Key::fullDiskAccess, false);
  runUntilIdle();
  activateOther();
  EXPECT_FALSE(runUntilDone(notWaiting));

  launchSettings();
  auto waiting = watch(Key::fullDiskAccess, true);
  runUntilIdle();
  activateOther();
  runUntilIdle();
  // Still not granted: the watch goes on.
  EXPECT_FALSE(waiting.isFinished());
  permissions([this](WorldPermissions& held) {
    held.grant(key(PermissionKind::fullDiskAccess));
    return 0;
  });
  launchSettings();
  runUntilIdle();
  activateOther();
  EXPECT_TRUE(runUntilDone(waiting));
}

// An observer that fails with anything but the log's creation error ends
// the watch with false at once, the other observer cancelled, rather than
// at the deadline.
TEST_F(SystemSettingsWatchTest, AnObserverFailingOtherwiseEndsTheWatchWithFalseAtOnce) {
  useFramework("/nonexistent/TCC");
  launchSettings();
  auto task = watch(Key::fullDiskAccess, true);
  runUntilIdle();
  activateOther();
  runUntilIdle();
  ASSERT_TRUE(task.isFinished());
  EXPECT_FALSE(runUntilDone(task));
  EXPECT_EQ(readers(), 0u);
}

// With neither a log nor the bridge the second observer's failure is the
// watch's.
TEST_F(SystemSettingsWatchTest, WithoutALogTheDeactivationObserversErrorPropagates) {
  useFramework("/nonexistent/TCC", std::make_shared<MissingLog>());
  launchSettings();
  auto task = watch(Key::fullDiskAccess, false);
  runUntilIdle();
  activateOther();
  EXPECT_THROW(runUntilDone(task), SystemPermission::TCCBridge::Error);
}

}  // namespace
