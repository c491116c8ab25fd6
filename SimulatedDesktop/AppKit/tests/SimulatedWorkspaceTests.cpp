#include "SimulatedDesktop/SimulatedWorkspace.hpp"

#include <gtest/gtest.h>

#include <future>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.editor", "bundlePath": "/Applications/Editor.app", "name": "Editor" },
    { "bundleIdentifier": "com.example.mail", "bundlePath": "/Applications/Mail.app", "name": "Mail",
      "running": false }
  ],
  "frontmost": "com.example.editor"
})";

class SimulatedWorkspaceTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedWorkspaceTest() { seed(kSeed); }

  AppKit::NSWorkspace workspace() { return AppKit::NSWorkspace(std::make_shared<SimulatedWorkspace>(sharedLink())); }
  pid_t editor() {
    return query("editor", [](World& world) { return world.runningApplications()[1].pid; });
  }

  // Opens and waits (for real, bounded) for the completion on the pool.
  Foundation::AnyError open(const char* path, bool activates) {
    auto done = std::make_shared<std::promise<Foundation::AnyError>>();
    auto outcome = done->get_future();
    workspace().openApplication(Foundation::URL::fileURL(path, true), AppKit::NSWorkspaceOpenConfiguration{activates},
                                [done](Foundation::AnyError error) { done->set_value(std::move(error)); });
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  }
};

TEST_F(SimulatedWorkspaceTest, AnswersFromTheWorld) {
  auto editorPid = editor();
  auto front = workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, editorPid);
  EXPECT_EQ(front->bundleIdentifier, "com.example.editor");
  EXPECT_EQ(front->localizedName, "Editor");
  ASSERT_TRUE(front->bundleURL);
  EXPECT_EQ(front->bundleURL->path(), "/Applications/Editor.app/");
  EXPECT_EQ(workspace().menuBarOwningApplication()->processIdentifier, editorPid);
  EXPECT_EQ(workspace().typingFocusProcessIdentifier(), editorPid);
  auto running = workspace().runningApplications();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].processIdentifier, ::getpid());
  EXPECT_EQ(workspace().runningApplication(::getpid())->bundleIdentifier, "com.tolvane.tests");
  EXPECT_EQ(workspace().runningApplication(4'999'999), std::nullopt);
  EXPECT_EQ(workspace().urlForApplication("com.example.mail")->path(), "/Applications/Mail.app/");
  EXPECT_EQ(workspace().urlForApplication("com.example.none"), std::nullopt);
}

TEST_F(SimulatedWorkspaceTest, AnEndedApplicationIsNoLongerRunning) {
  auto editorPid = editor();
  query("terminate", [editorPid](World& world) { world.terminate(editorPid); });
  EXPECT_EQ(workspace().runningApplication(editorPid), std::nullopt);
  EXPECT_EQ(workspace().frontmostApplication(), std::nullopt);
}

TEST_F(SimulatedWorkspaceTest, OpeningAnInstalledApplicationLaunchesAndActivatesIt) {
  EXPECT_EQ(open("/Applications/Mail.app", true), nullptr);
  auto front = workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, "com.example.mail");
  EXPECT_GE(front->processIdentifier, kFirstSimulatedPid);
}

TEST_F(SimulatedWorkspaceTest, OpeningARunningApplicationWithoutActivatingLeavesTheFront) {
  auto editorPid = editor();
  query("activate self", [](World& world) { world.activate(::getpid()); });
  EXPECT_EQ(open("/Applications/Editor.app", false), nullptr);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());
  EXPECT_EQ(open("/Applications/Editor.app", true), nullptr);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, editorPid);
}

TEST_F(SimulatedWorkspaceTest, OpeningAnUnknownPathFails) {
  auto error = open("/Applications/Nowhere.app", true);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->nsError().domain(), "NSCocoaErrorDomain");
  EXPECT_EQ(error->nsError().code(), 260);
}

TEST_F(SimulatedWorkspaceTest, AnAlertBringsItsApplicationForwardAndTakesTheWorldsAnswer) {
  query("script", [](World& world) { world.scriptAlertAnswer(1001); });
  SimulatedAlertPresenter presenter(sharedLink(), ::getpid());
  AppKit::NSAlert alert;
  alert.messageText = "Tolvane is already running";
  alert.addButton("OK");
  alert.addButton("Cancel");
  EXPECT_EQ(presenter.runModal(alert), 1001);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());
  auto shown = query("alerts", [](World& world) { return world.alerts(); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
}

using SimulatedWorkspaceDeathTest = SimulatedWorkspaceTest;

TEST_F(SimulatedWorkspaceDeathTest, AnAlertWithNeitherAnswerNorPolicyStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimulatedAlertPresenter presenter(sharedLink(), ::getpid());
  AppKit::NSAlert alert;
  alert.messageText = "Unanswerable";
  EXPECT_DEATH(presenter.runModal(alert), "modal alert shown without an answer");
}

}  // namespace
