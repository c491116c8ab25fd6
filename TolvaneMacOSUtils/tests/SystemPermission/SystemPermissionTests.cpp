#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/CNContactStore.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SystemPermission/PermissionTestSupport.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::World;
using SimulatedDesktop::WorldPermissions;
using Status = SystemPermission::AuthorizationStatus;

namespace {

// What a kind's three members are, type-erased for the table.
struct Kind {
  const char* name;
  PermissionKind worldKind;
  std::function<Status()> status;
  std::function<bool()> isGranted;
  std::function<Async<void>()> request;
};

template <class K>
Kind kind(const char* name, PermissionKind worldKind, K permission) {
  return {name, worldKind, [permission] { return permission.status(); },
          [permission] { return permission.isGranted(); },
          [permission]() -> Async<void> { co_await permission.request(); }};
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all{
      kind("calendars", PermissionKind::calendars, SystemPermission::calendars),
      kind("reminders", PermissionKind::reminders, SystemPermission::reminders),
      kind("camera", PermissionKind::camera, SystemPermission::camera),
      kind("microphone", PermissionKind::microphone, SystemPermission::microphone),
      kind("contacts", PermissionKind::contacts, SystemPermission::contacts),
      kind("desktop folder", PermissionKind::desktopFolder, SystemPermission::desktopFolder),
      kind("documents folder", PermissionKind::documentsFolder, SystemPermission::documentsFolder),
      kind("downloads folder", PermissionKind::downloadsFolder, SystemPermission::downloadsFolder),
  };
  return all;
}

const Kind& named(const std::string& name) {
  for (const auto& entry : kinds()) {
    if (entry.name == name) return entry;
  }
  throw std::invalid_argument(name);
}

class SystemPermissionTest : public tolvane::testing::PermissionDesktopTest {
 protected:
  // Runs a request to its end; whether it threw `permissionDenied`.
  bool requestIsDenied(const Kind& entry) {
    auto task = start([request = entry.request]() -> Async<void> { co_await request(); });
    try {
      runUntilDone(task, 1s);
    } catch (const SystemPermission::Error& error) {
      EXPECT_EQ(error.value, SystemPermission::Error::Case::permissionDenied);
      EXPECT_EQ(error.errorDescription(), "The permission is denied.");
      return true;
    }
    return false;
  }
};

// Each kind over the world: the status in the framework's own numbers, the
// granted flag, whether a request throws, and whether it prompted.
TEST_F(SystemPermissionTest, EachKindMapsTheWorldsStatusAndPromptsOnlyWhenUndecided) {
  struct Row {
    std::string kind;
    std::optional<std::int64_t> held;  // nothing: never decided
    Status status;
    bool granted;
    bool denied;
    std::size_t prompts;
  };
  const std::vector<Row> rows{
      // Write-only is no full access, but the request asks for it.
      {"calendars", 4, Status::denied, false, false, 1},
      {"reminders", 4, Status::denied, false, false, 1},
      {"calendars", 3, Status::authorized, true, false, 0},
      {"reminders", 1, Status::restricted, false, true, 0},
      {"calendars", 9, Status::denied, false, true, 0},
      // Limited contacts are held.
      {"contacts", 4, Status::authorized, true, false, 0},
      {"contacts", 2, Status::denied, false, true, 0},
      {"camera", 2, Status::denied, false, true, 0},
      {"microphone", 1, Status::restricted, false, true, 0},
      {"camera", 3, Status::authorized, true, false, 0},
      {"microphone", 7, Status::denied, false, true, 0},
      {"desktop folder", 1, Status::denied, false, true, 0},
      {"documents folder", 3, Status::restricted, false, true, 0},
      {"downloads folder", 0, Status::authorized, true, false, 0},
      // Never decided: one prompt, answered by the world's policy (allow).
      {"calendars", std::nullopt, Status::notDetermined, false, false, 1},
      {"camera", std::nullopt, Status::notDetermined, false, false, 1},
      {"contacts", std::nullopt, Status::notDetermined, false, false, 1},
      {"desktop folder", std::nullopt, Status::notDetermined, false, false, 1},
  };
  for (const auto& row : rows) {
    const auto& entry = named(row.kind);
    auto label = row.kind + " held " + (row.held ? std::to_string(*row.held) : "never");
    permissions([this, &row, &entry](WorldPermissions& held) {
      if (row.held) {
        held.setStatus(key(entry.worldKind), *row.held);
      } else {
        held.reset(key(entry.worldKind));
      }
      return 0;
    });
    auto promptsBefore = prompts(entry.worldKind);
    EXPECT_EQ(entry.status(), row.status) << label;
    EXPECT_EQ(entry.isGranted(), row.granted) << label;
    EXPECT_EQ(requestIsDenied(entry), row.denied) << label;
    EXPECT_EQ(prompts(entry.worldKind) - promptsBefore, row.prompts) << label;
    if (!row.held) {
      EXPECT_TRUE(entry.isGranted()) << label << ": the policy allows";
    }
  }
}

// A refusal at the prompt ends the request normally; the next one throws.
TEST_F(SystemPermissionTest, ARefusedFirstRequestReturnsAndTheNextIsDenied) {
  for (const char* name : {"camera", "microphone", "calendars", "reminders", "contacts"}) {
    const auto& entry = named(name);
    permissions([&entry](WorldPermissions& held) {
      held.scriptAnswer(entry.worldKind, {false, 3s});
      return 0;
    });
    auto task = start([request = entry.request]() -> Async<void> { co_await request(); });
    runUntilIdle();
    EXPECT_FALSE(task.isFinished()) << name << ": waits for the answer";
    runUntilDone(task, 3s);
    EXPECT_FALSE(entry.isGranted()) << name;
    EXPECT_TRUE(requestIsDenied(entry)) << name;
    EXPECT_EQ(prompts(entry.worldKind), 1u) << name;
  }
}

TEST_F(SystemPermissionTest, ContactsGrantedAtThePromptPostOneChangeNotification) {
  int posted = 0;
  auto center = Foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(Foundation::Notification::Name(Contacts::CNContactStoreDidChangeNotification),
                                   nullptr, [&posted](const Foundation::Notification&) { ++posted; });
  auto granted = start([]() -> Async<void> { co_await SystemPermission::contacts.request(); });
  runUntilDone(granted);
  EXPECT_EQ(posted, 1);
  // Held now: no prompt, no notification.
  auto again = start([]() -> Async<void> { co_await SystemPermission::contacts.request(); });
  runUntilDone(again);
  EXPECT_EQ(posted, 1);
  permissions([this](WorldPermissions& held) {
    held.reset(key(PermissionKind::contacts));
    held.scriptAnswer(PermissionKind::contacts, {false, 0s});
    return 0;
  });
  auto refused = start([]() -> Async<void> { co_await SystemPermission::contacts.request(); });
  runUntilDone(refused);
  EXPECT_EQ(posted, 1);
  center->removeObserver(token);
}

TEST_F(SystemPermissionTest, FullDiskAccessWaitsForTheSettingsAndTimesOutAfter25Seconds) {
  auto timedOut = start([]() -> Async<void> { co_await SystemPermission::fullDiskAccess.request(); });
  runFor(24s);
  EXPECT_FALSE(timedOut.isFinished());
  EXPECT_THROW(runUntilDone(timedOut, 2s), TimeoutError);

  // A grant in the settings writes their entry, which ends the request.
  auto granted = start([]() -> Async<void> { co_await SystemPermission::fullDiskAccess.request(); });
  runFor(10s);
  permissions([this](WorldPermissions& held) {
    held.grant(key(PermissionKind::fullDiskAccess));
    return 0;
  });
  runUntilDone(granted);
  EXPECT_TRUE(SystemPermission::fullDiskAccess.isGranted());

  // Granted already: at once, no watch.
  auto held = start([]() -> Async<void> { co_await SystemPermission::fullDiskAccess.request(); });
  runUntilIdle();
  EXPECT_TRUE(held.isFinished());
  EXPECT_EQ(query("readers", [](World& world) { return world.unifiedLog().readers(); }), 0u);
}

TEST_F(SystemPermissionTest, FullDiskAccessPassesOnTheCallersCancellation) {
  auto task = start([]() -> Async<void> { co_await SystemPermission::fullDiskAccess.request(); });
  runUntilIdle();
  task.cancel();
  EXPECT_THROW(runUntilDone(task), Foundation::CancellationError);
}

TEST_F(SystemPermissionTest, FullDiskAccessStatusThrowsTheBridgesError) {
  useFramework("/nonexistent/TCC");
  EXPECT_THROW((void)SystemPermission::fullDiskAccess.status(), SystemPermission::TCCBridge::Error);
  EXPECT_THROW((void)SystemPermission::fullDiskAccess.isGranted(), SystemPermission::TCCBridge::Error);
  // The folders count a failure as denied.
  EXPECT_EQ(SystemPermission::desktopFolder.status(), Status::denied);
  EXPECT_TRUE(requestIsDenied(named("desktop folder")));
}

TEST_F(SystemPermissionTest, AutomationNeedsARunningTargetAndAsksOnlyWhenUndecided) {
  auto editor = SystemPermission::automation("com.example.Editor");
  EXPECT_EQ(editor.status(), Status::denied) << "not running";
  SimulatedDesktop::ApplicationDescription application;
  application.bundleIdentifier = "com.example.Editor";
  application.localizedName = "Editor";
  launch(application);
  EXPECT_EQ(editor.status(), Status::notDetermined);
  EXPECT_EQ(prompts(PermissionKind::automation), 0u);
  editor.request();
  EXPECT_EQ(editor.status(), Status::authorized);
  EXPECT_TRUE(editor.isGranted());
  editor.request();
  EXPECT_EQ(prompts(PermissionKind::automation), 1u);
  permissions([this](WorldPermissions& held) {
    held.deny(key(PermissionKind::automation, "com.example.Editor"));
    return 0;
  });
  EXPECT_EQ(editor.status(), Status::denied);
}

TEST_F(SystemPermissionTest, LocationWaitsForTheDecisionAndRefusesWhenDenied) {
  EXPECT_FALSE(SystemPermission::location.isGranted());
  permissions([](WorldPermissions& held) {
    held.scriptAnswer(PermissionKind::location, {true, 5s});
    return 0;
  });
  auto task = start([]() -> Async<void> { co_await SystemPermission::location.request(); });
  runFor(4s);
  EXPECT_FALSE(task.isFinished());
  runUntilDone(task, 2s);
  EXPECT_TRUE(SystemPermission::location.isGranted());
  permissions([this](WorldPermissions& held) {
    held.deny(key(PermissionKind::location));
    return 0;
  });
  auto denied = start([]() -> Async<void> { co_await SystemPermission::location.request(); });
  EXPECT_THROW(runUntilDone(denied), SystemPermission::Error);
}

TEST_F(SystemPermissionTest, ScreenCapturePromptsAfterBringingTheApplicationForward) {
  installApplication();
  EXPECT_EQ(SystemPermission::screenCapture.status(), Status::notDetermined);
  auto task = start([]() -> Async<void> { co_await SystemPermission::screenCapture.request(); });
  runUntilDone(task, 2s);
  EXPECT_EQ(prompts(PermissionKind::screenCapture), 1u);
  runUntilIdle();
  EXPECT_EQ(SystemPermission::screenCapture.status(), Status::authorized);
  permissions([this](WorldPermissions& held) {
    held.deny(key(PermissionKind::screenCapture));
    return 0;
  });
  auto denied = start([]() -> Async<void> { co_await SystemPermission::screenCapture.request(); });
  EXPECT_THROW(runUntilDone(denied), SystemPermission::Error);
}

TEST_F(SystemPermissionTest, AccessibilityFollowsTrust) {
  installApplication();
  EXPECT_EQ(SystemPermission::accessibility.status(), Status::notDetermined);
  auto task = start([]() -> Async<void> { co_await SystemPermission::accessibility.request(); });
  runUntilDone(task, 2s);
  EXPECT_EQ(query("trust prompts", [](World& world) { return world.accessibility().trustPromptCount(selfPid()); }), 1);
  query("trust", [](World& world) { world.setTrusted(selfPid(), true); });
  EXPECT_EQ(SystemPermission::accessibility.status(), Status::authorized);
  query("distrust", [](World& world) { world.permissions().deny({selfPid(), PermissionKind::accessibility}); });
  EXPECT_EQ(SystemPermission::accessibility.status(), Status::denied);
  auto denied = start([]() -> Async<void> { co_await SystemPermission::accessibility.request(); });
  EXPECT_THROW(runUntilDone(denied), SystemPermission::Error);
}

}  // namespace
