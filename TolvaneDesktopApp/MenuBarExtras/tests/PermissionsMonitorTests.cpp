// The permissions monitor on virtual time: the start-up snapshot, the push
// machine under change notifications, the back-off against a refusing
// backend and a failed subscription.
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsMonitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dispatch/Notify.hpp"
#include "PermissionsTestSupport.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Kind = SimulatedDesktop::PermissionKind;

class PermissionsMonitorTest : public tolvane::testing::PermissionsFixture {
 protected:
  ~PermissionsMonitorTest() override {
    onMain([this] { monitor_.reset(); });
    runUntilIdle();
  }
  void makeMonitor() {
    onMain([this] {
      monitor_ = PermissionsMonitor::make();
      monitor_->schedulePush();
      monitor_->observeAccessChanges();
    });
  }
  // The system announces a change of the privacy database.
  void announceChange() {
    grant(Kind::microphone);
    runUntilIdle();
  }
  std::string statusOf(std::size_t snapshot, const std::string& type) {
    for (const auto& entry : scripted_->snapshots.at(snapshot).second.statuses) {
      if (entry.type == type) return entry.status;
    }
    return "<missing>";
  }

  std::shared_ptr<PermissionsMonitor> monitor_;
};

TEST_F(PermissionsMonitorTest, AtLaunchOneSnapshotOfTheThirteenKindsInOrder) {
  grant(Kind::camera);
  // The grant's change notice reaches the process on the pool: let it pass
  // before the monitor subscribes, or it would count as a later change.
  runUntilIdle();
  makeMonitor();
  runUntilIdle();
  ASSERT_EQ(scripted_->snapshots.size(), 1u);
  std::vector<std::string> types;
  for (const auto& entry : scripted_->snapshots[0].second.statuses) types.push_back(entry.type);
  EXPECT_EQ(types,
            (std::vector<std::string>{"accessibility", "screenCapture", "calendars", "camera", "microphone", "contacts",
                                      "reminders", "desktopFolder", "documentsFolder", "downloadsFolder",
                                      "fullDiskAccess", "appleShortcutsAutomation", "notifications"}));
  EXPECT_EQ(statusOf(0, "camera"), "granted");
  EXPECT_EQ(statusOf(0, "microphone"), "notDetermined");
  EXPECT_EQ(JSON::encoder().encode(PermissionsSnapshotRequestInput{{{"camera", "granted"}}}),
            R"({"statuses":[{"type":"camera","status":"granted"}]})");
  EXPECT_FALSE(onMain([this] { return monitor_->isPushing(); }));
}

TEST_F(PermissionsMonitorTest, ChangesDuringAPushLeadToExactlyOneMorePush) {
  scripted_->refusals = 1;
  makeMonitor();
  runUntilIdle();
  // The first send failed; the push waits 1 s for its second.
  ASSERT_EQ(scripted_->snapshots.size(), 1u);
  for (int change = 0; change < 10; ++change) {
    onMain([this] { monitor_->schedulePush(); });
  }
  EXPECT_TRUE(onMain([this] { return monitor_->isPushPending(); }));
  runFor(1s);
  runUntilIdle();
  EXPECT_EQ(scripted_->snapshots.size(), 3u);
  runFor(10s);
  EXPECT_EQ(scripted_->snapshots.size(), 3u);
  EXPECT_FALSE(onMain([this] { return monitor_->isPushing(); }));
}

TEST_F(PermissionsMonitorTest, AChangeWhileIdlePushesAtOnceWithFreshStatuses) {
  makeMonitor();
  runUntilIdle();
  ASSERT_EQ(scripted_->snapshots.size(), 1u);
  announceChange();
  ASSERT_EQ(scripted_->snapshots.size(), 2u);
  EXPECT_EQ(statusOf(1, "microphone"), "granted");
}

TEST_F(PermissionsMonitorTest, ARefusingBackendGetsFiveSendsThenOneWarning) {
  scripted_->refusals = 100;
  makeMonitor();
  runUntilIdle();
  runFor(20s);
  std::vector<Duration> at;
  for (const auto& [time, snapshot] : scripted_->snapshots) at.push_back(time);
  EXPECT_EQ(at, (std::vector<Duration>{0s, 1s, 3s, 6s, 10s}));
  EXPECT_EQ(logged(Log::SystemLogType::default_, "Failed to push permission snapshot to backend").size(), 1u);
  // All five carry the same entries.
  for (const auto& [time, snapshot] : scripted_->snapshots) EXPECT_EQ(snapshot, scripted_->snapshots[0].second);
}

TEST_F(PermissionsMonitorTest, AFailedSubscriptionWarnsOnceAndTheFirstSnapshotIsSentAllTheSame) {
  useFramework("/no/such/TCC.framework/TCC");
  Dispatch::notifyFailNextRegistrationForTesting(1000000);
  makeMonitor();
  runUntilIdle();
  EXPECT_EQ(logged(Log::SystemLogType::default_, "Failed to observe TCC permission changes").size(), 1u);
  ASSERT_EQ(scripted_->snapshots.size(), 1u);
  // Unreadable full disk access is "notDetermined"; the rest are real.
  EXPECT_EQ(statusOf(0, "fullDiskAccess"), "notDetermined");
  EXPECT_EQ(statusOf(0, "desktopFolder"), "denied");
  announceChange();
  EXPECT_EQ(scripted_->snapshots.size(), 1u);
}

}  // namespace
}  // namespace tolvane
