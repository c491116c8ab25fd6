// The permission kinds and the "permissions" requests over the world's
// privacy decisions.
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsHandlers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PermissionsTestSupport.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Kind = SimulatedDesktop::PermissionKind;

// A pane's name is appended to this prefix. It is a plain character pointer, so uses below wrap it
// in std::string before adding to it.
constexpr const char* kPrivacy = "x-apple.systempreferences:com.apple.preference.security?Privacy_";

// Adds applications that a test can bring to the front, to play a user who goes to System Settings
// and leaves again.
class PermissionsHandlersTest : public tolvane::testing::PermissionsFixture {
 protected:
  pid_t launchSettings() {
    SimulatedDesktop::ApplicationDescription settings;
    settings.bundleIdentifier = "com.apple.systempreferences";
    settings.localizedName = "System Settings";
    auto pid = launch(settings);
    // Launching is followed by an explicit activation, so the settings are frontmost when this
    // returns.
    query("front", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
    return pid;
  }
  // Takes the front away from whatever held it; after launchSettings this plays the user leaving
  // the settings.
  void activateOther() {
    SimulatedDesktop::ApplicationDescription other;
    other.bundleIdentifier = "com.example.Other";
    other.localizedName = "Other";
    auto pid = launch(other);
    query("front", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  }
};

TEST_F(PermissionsHandlersTest, KindsAndStatusesAreTheirCaseNames) {
  std::vector<std::string> names;
  // The list is compared in order, so adding, renaming or moving a kind fails here.
  for (auto kind : allCases(Tag<IPCClientMetadata::SystemPermission>{})) names.emplace_back(rawValue(kind));
  EXPECT_EQ(names,
            (std::vector<std::string>{"accessibility", "screenCapture", "calendars", "camera", "microphone", "contacts",
                                      "reminders", "desktopFolder", "documentsFolder", "downloadsFolder",
                                      "fullDiskAccess", "appleShortcutsAutomation", "notifications"}));
  // This helper takes the payload as raw JSON, hence the inner quotes, whereas answer is given the
  // bare name. The values cover an unknown name, a wrong case, a number and null.
  for (const char* bad : {"\"location\"", "\"Camera\"", "42", "null"}) {
    auto reply = call("permissions.checkPermission", bad);
    ASSERT_TRUE(reply.error) << bad;
    EXPECT_NE(reply.error->find("Failed to decode request"), std::string::npos) << *reply.error;
  }
}

TEST_F(PermissionsHandlersTest, TheStatusFollowsTheWorldsDecision) {
  struct Case {
    Kind kind;
    std::string name;
  };
  for (const auto& c : std::vector<Case>{{Kind::camera, "camera"},
                                         {Kind::microphone, "microphone"},
                                         {Kind::contacts, "contacts"},
                                         {Kind::reminders, "reminders"},
                                         {Kind::desktopFolder, "desktopFolder"},
                                         {Kind::fullDiskAccess, "fullDiskAccess"}}) {
    // Must come before the grant, while the kind is still undecided. The same question after the
    // grant and again after the denial shows that the status is read anew each time and not
    // remembered.
    EXPECT_EQ(answer("permissions.checkPermission", c.name), "\"notDetermined\"") << c.name;
    grant(c.kind);
    EXPECT_EQ(answer("permissions.checkPermission", c.name), "\"granted\"") << c.name;
    deny(c.kind);
    EXPECT_EQ(answer("permissions.checkPermission", c.name), "\"denied\"") << c.name;
  }
}

TEST_F(PermissionsHandlersTest, CalendarsNotDeterminedButAuthorizedInThePrivacyDatabaseIsGranted) {
  auto calendars = key(Kind::calendars);
  permissions([calendars](SimulatedDesktop::WorldPermissions& held) {
    // Changes only what the privacy database says; the calendar decision itself stays open. That
    // disagreement is what yields "granted" together with a warning.
    held.setTCCStatusOverride(calendars, SimulatedDesktop::kTCCAuthorized);
    return 0;
  });
  EXPECT_EQ(answer("permissions.checkPermission", "calendars"), "\"granted\"");
  auto warnings =
      logged(Log::SystemLogType::default_, "EventKit reported notDetermined for a TCC-authorized permission");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("calendars"), std::string::npos) << warnings[0];
  // Not authorized there either: not determined, no warning.
  permissions([calendars](SimulatedDesktop::WorldPermissions& held) {
    held.setTCCStatusOverride(calendars, SimulatedDesktop::kTCCDenied);
    return 0;
  });
  EXPECT_EQ(answer("permissions.checkPermission", "calendars"), "\"notDetermined\"");
  // The log covers the whole test, so a count still at one means that the second check added no
  // warning.
  EXPECT_EQ(logged(Log::SystemLogType::default_, "EventKit reported").size(), 1u);
}

TEST_F(PermissionsHandlersTest, AnUnreadablePrivacyDatabaseIsDeniedForFoldersAndAnErrorForFullDiskAccess) {
  // A framework path that does not exist makes the privacy database unreadable, so this has to
  // precede the questions below.
  useFramework("/no/such/TCC.framework/TCC");
  EXPECT_EQ(answer("permissions.checkPermission", "desktopFolder"), "\"denied\"");
  // A folder that cannot be read about counts as denied, but for full disk access the failure
  // itself is reported, so a caller can tell "no" from "unknown".
  EXPECT_NE(answer("permissions.checkPermission", "fullDiskAccess").find("error: "), std::string::npos);
  EXPECT_EQ(answer("permissions.requestPermission", "desktopFolder"), "false");
}

TEST_F(PermissionsHandlersTest, NotificationsAreTheCentresAnswer) {
  using Status = IPCClientMetadata::SystemPermissionStatus;
  // The scripted centre supplies this status; no grant or denial in the world is involved.
  scripted_->notifications = Status::restricted;
  EXPECT_EQ(answer("permissions.checkPermission", "notifications"), "\"restricted\"");
  // Denied: asked, nothing opened, false.
  scripted_->notifications = Status::denied;
  EXPECT_EQ(answer("permissions.requestPermission", "notifications"), "false");
  EXPECT_EQ(scripted_->notificationRequests, 1);
  EXPECT_TRUE(scripted_->openedURLs.empty());
  scripted_->notifications = Status::granted;
  EXPECT_EQ(answer("permissions.requestPermission", "notifications"), "true");
}

TEST_F(PermissionsHandlersTest, ARefusedKindOpensItsPaneAndIsTrueOnlyWhenGrantedWithinThirtySeconds) {
  deny(Kind::camera);
  // Nobody grants it: false after 30 s.
  auto waiting = request("permissions.requestPermission", "\"camera\"");
  runUntilIdle();
  EXPECT_EQ(scripted_->openedURLs, (std::vector<std::string>{std::string(kPrivacy) + "Camera"}));
  // 29 s must leave the request open and one more second must end it, which pins the wait at 30 s
  // from both sides.
  runFor(29s);
  EXPECT_FALSE(waiting.isFinished());
  runFor(1s);
  EXPECT_EQ(finish(waiting, 1s).json, "false");
  // The user grants it in the settings and leaves them.
  launchSettings();
  auto granting = request("permissions.requestPermission", "\"camera\"");
  runUntilIdle();
  runFor(10s);
  // The grant comes before the switch to the other application, so a status read at the moment of
  // leaving already finds it. At 10 s the wait is still far from its limit.
  grant(Kind::camera);
  activateOther();
  EXPECT_EQ(finish(granting, 1s).json, "true");
  // One URL for each of the two refused requests. The count stays at two below, which shows that
  // the granted request opened no pane.
  EXPECT_EQ(scripted_->openedURLs.size(), 2u);
  // Granted already: true without opening anything.
  EXPECT_EQ(answer("permissions.requestPermission", "camera"), "true");
  EXPECT_EQ(scripted_->openedURLs.size(), 2u);
}

TEST_F(PermissionsHandlersTest, TheSettingsPanesOfTheKinds) {
  struct Case {
    std::string kind;
    std::string url;
  };
  // The three folder kinds share one pane, while full disk access has its own.
  for (const auto& c : std::vector<Case>{
           {"camera", std::string(kPrivacy) + "Camera"},
           {"desktopFolder", std::string(kPrivacy) + "FilesAndFolders"},
           {"documentsFolder", std::string(kPrivacy) + "FilesAndFolders"},
           {"downloadsFolder", std::string(kPrivacy) + "FilesAndFolders"},
           {"fullDiskAccess", std::string(kPrivacy) + "AllFiles"},
           {"appleShortcutsAutomation", std::string(kPrivacy) + "Automation"},
           {"notifications", "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" +
                                 ReverseDNS::current().rawValue()},
       }) {
    // Emptied for each row, so the comparison sees only the URL that this kind opened.
    scripted_->openedURLs.clear();
    EXPECT_EQ(answer("permissions.openSystemSettings", c.kind), "<none>") << c.kind;
    EXPECT_EQ(scripted_->openedURLs, std::vector<std::string>{c.url}) << c.kind;
  }
}

TEST_F(PermissionsHandlersTest, AnUndecidedFolderPromptsAndAnswersTheDecision) {
  permissions([](SimulatedDesktop::WorldPermissions& held) {
    // The first value is the answer a prompt will get: false here, true in the second half.
    held.setPolicy({false, Duration::zero()});
    return 0;
  });
  EXPECT_EQ(answer("permissions.requestPermission", "documentsFolder"), "false");
  // Exactly one prompt shows that the refusal came from asking and not from an earlier decision.
  EXPECT_EQ(prompts(Kind::documentsFolder), 1u);
  permissions([](SimulatedDesktop::WorldPermissions& held) {
    held.setPolicy({true, Duration::zero()});
    return 0;
  });
  // Uses another folder because the documents folder is decided by now, and only an undecided kind
  // prompts.
  EXPECT_EQ(answer("permissions.requestPermission", "downloadsFolder"), "true");
  // The prompt's answer is kept as the decision, so a later check reports it too.
  EXPECT_EQ(answer("permissions.checkPermission", "downloadsFolder"), "\"granted\"");
}

}  // namespace
}  // namespace tolvane
