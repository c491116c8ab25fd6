#include <gtest/gtest.h>

#include <unistd.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace {

using AppKit::NSRunningApplication;
using AppKit::NSWorkspace;
using AppKit::testing::FakeWorkspaceService;

TEST(NSWorkspaceTest, AsksItsService) {
  auto service = std::make_shared<FakeWorkspaceService>();
  NSRunningApplication editor{42, Foundation::URL::fileURL("/Applications/Editor.app", true), "com.example.editor",
                              "Editor"};
  service->addRunningApplication(editor);
  service->setFrontmost(42);
  service->registerApplication("com.example.editor", *editor.bundleURL);
  service->setTypingFocus(42);
  NSWorkspace workspace(service);

  EXPECT_EQ(workspace.runningApplication(42), editor);
  EXPECT_EQ(workspace.runningApplication(43), std::nullopt);
  EXPECT_EQ(workspace.frontmostApplication(), editor);
  EXPECT_EQ(workspace.urlForApplication("com.example.editor"), editor.bundleURL);
  EXPECT_EQ(workspace.urlForApplication("com.example.other"), std::nullopt);
  EXPECT_EQ(workspace.typingFocusProcessIdentifier(), 42);
}

TEST(NSWorkspaceTest, SharedIsTheInstalledService) {
  auto first = std::make_shared<FakeWorkspaceService>();
  first->setTypingFocus(1);
  auto second = std::make_shared<FakeWorkspaceService>();
  second->setTypingFocus(2);
  NSWorkspace::install(first);
  EXPECT_EQ(NSWorkspace::shared().typingFocusProcessIdentifier(), 1);
  NSWorkspace::install(second);
  EXPECT_EQ(NSWorkspace::shared().typingFocusProcessIdentifier(), 2);
  NSWorkspace::install(nullptr);
}

TEST(NSWorkspaceTest, TheCurrentApplicationAndWhetherItIsActiveComeFromTheInstalledWorkspace) {
  auto service = std::make_shared<FakeWorkspaceService>();
  NSRunningApplication self{::getpid(), Foundation::URL::fileURL("/Applications/Tolvane.app", true),
                            "com.example.tolvane", "Tolvane"};
  NSRunningApplication editor{42, std::nullopt, "com.example.editor", "Editor"};
  NSWorkspace::install(service);
  // A workspace that does not list this process still gives its pid.
  EXPECT_EQ(NSRunningApplication::current(), (NSRunningApplication{::getpid(), {}, {}, {}}));
  EXPECT_FALSE(NSRunningApplication::current().isActive());

  service->addRunningApplication(self);
  service->addRunningApplication(editor);
  service->setFrontmost(42);
  auto current = NSRunningApplication::current();
  EXPECT_EQ(current, self);
  EXPECT_FALSE(current.isActive());
  EXPECT_TRUE(editor.isActive());
  // Read now, not when the snapshot was taken.
  service->setFrontmost(::getpid());
  EXPECT_TRUE(current.isActive());
  EXPECT_FALSE(editor.isActive());
  NSWorkspace::install(nullptr);
}

TEST(NSWorkspaceDeathTest, SharedWithoutAServiceStops) {
  NSWorkspace::install(nullptr);
  EXPECT_DEATH((void)NSWorkspace::shared(), "No workspace service is installed");
}

TEST(NSWorkspaceTest, ListsRunningApplicationsInOrderAndRecordsOpenRequests) {
  auto service = std::make_shared<FakeWorkspaceService>();
  service->addRunningApplication(NSRunningApplication{7, std::nullopt, "b", std::nullopt});
  service->addRunningApplication(NSRunningApplication{3, std::nullopt, "a", std::nullopt});
  NSWorkspace workspace(service);
  auto running = workspace.runningApplications();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].processIdentifier, 7);
  EXPECT_EQ(running[1].processIdentifier, 3);

  int completions = 0;
  Foundation::AnyError received;
  auto url = Foundation::URL::fileURL("/Applications/Editor.app", true);
  workspace.openApplication(url, NSWorkspace::OpenConfiguration{true}, [&](Foundation::AnyError error) {
    ++completions;
    received = std::move(error);
  });
  service->setOpenOutcome(FakeWorkspaceService::OpenOutcome::never);
  workspace.openApplication(url, NSWorkspace::OpenConfiguration{false}, [&](Foundation::AnyError) { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(received, nullptr);
  auto requests = service->openRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].applicationURL, url);
  EXPECT_TRUE(requests[0].configuration.activates);
  EXPECT_FALSE(requests[1].configuration.activates);
}

// The notifications a workspace's centre posted: name and the pid under
// the application key (0 when the entry is not a running application).
struct PostedActivation {
  std::string name;
  pid_t pid = 0;
  bool operator==(const PostedActivation&) const = default;
};

void observeActivations(const std::shared_ptr<Foundation::NotificationCenter>& center,
                        std::vector<PostedActivation>& posted) {
  center->addObserver(std::nullopt, nullptr, [&posted](const Foundation::Notification& notification) {
    const auto& info = notification.userInfo();
    auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
    const auto* application = entry == info.end() ? nullptr : std::any_cast<NSRunningApplication>(&entry->second);
    posted.push_back({notification.name().rawValue, application ? application->processIdentifier : 0});
  });
}

TEST(NSWorkspaceTest, ItsNotificationCentrePostsTheServicesActivationsWithTheApplication) {
  std::vector<PostedActivation> posted;
  auto service = std::make_shared<FakeWorkspaceService>();
  NSWorkspace workspace(service);
  // Nothing is observed before the centre is asked for.
  EXPECT_EQ(service->activationObservationCount(), 0u);
  auto center = workspace.notificationCenter();
  observeActivations(center, posted);
  EXPECT_EQ(service->activationObservationCount(), 1u);
  // Copies share the centre and its one observation.
  NSWorkspace copy = workspace;
  EXPECT_EQ(copy.notificationCenter(), center);
  EXPECT_EQ(service->activationObservationCount(), 1u);

  service->postActivation(AppKit::NSWorkspaceActivationChange::didDeactivate,
                          NSRunningApplication{42, std::nullopt, "com.example.editor", "Editor"});
  service->postActivation(AppKit::NSWorkspaceActivationChange::didActivate,
                          NSRunningApplication{43, std::nullopt, "com.example.notes", "Notes"});
  EXPECT_EQ(posted,
            (std::vector<PostedActivation>{{std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification), 42},
                                           {std::string(AppKit::NSWorkspaceDidActivateApplicationNotification), 43}}));
}

TEST(NSWorkspaceTest, ItsNotificationCentrePostsEachLaunchedApplicationAndNoEnd) {
  std::vector<PostedActivation> posted;
  auto service = std::make_shared<FakeWorkspaceService>();
  NSWorkspace workspace(service);
  EXPECT_EQ(service->runningApplicationsObservationCount(), 0u);
  observeActivations(workspace.notificationCenter(), posted);
  EXPECT_EQ(service->runningApplicationsObservationCount(), 1u);
  AppKit::NSWorkspaceRunningApplicationsChange launched;
  launched.kind = Foundation::NSKeyValueChange::insertion;
  launched.newValue = std::vector<NSRunningApplication>{NSRunningApplication{44, std::nullopt, "com.example.a", "A"},
                                                        NSRunningApplication{45, std::nullopt, "com.example.b", "B"}};
  service->postRunningApplicationsChange(launched);
  AppKit::NSWorkspaceRunningApplicationsChange ended;
  ended.kind = Foundation::NSKeyValueChange::removal;
  ended.oldValue = std::vector<NSRunningApplication>{NSRunningApplication{44, std::nullopt, "com.example.a", "A"}};
  service->postRunningApplicationsChange(ended);
  EXPECT_EQ(posted,
            (std::vector<PostedActivation>{{std::string(AppKit::NSWorkspaceWillLaunchApplicationNotification), 44},
                                           {std::string(AppKit::NSWorkspaceDidLaunchApplicationNotification), 44},
                                           {std::string(AppKit::NSWorkspaceWillLaunchApplicationNotification), 45},
                                           {std::string(AppKit::NSWorkspaceDidLaunchApplicationNotification), 45}}));
}

TEST(NSWorkspaceTest, TheInstalledWorkspacesCentreLastsUntilAnotherIsInstalled) {
  auto first = std::make_shared<FakeWorkspaceService>();
  NSWorkspace::install(first);
  auto center = NSWorkspace::shared().notificationCenter();
  EXPECT_EQ(NSWorkspace::shared().notificationCenter(), center);
  EXPECT_EQ(first->activationObservationCount(), 1u);

  auto second = std::make_shared<FakeWorkspaceService>();
  NSWorkspace::install(second);
  EXPECT_EQ(first->activationObservationCount(), 0u);
  EXPECT_NE(NSWorkspace::shared().notificationCenter(), center);
  EXPECT_EQ(second->activationObservationCount(), 1u);
  NSWorkspace::install(nullptr);
  EXPECT_EQ(second->activationObservationCount(), 0u);
}

}  // namespace
