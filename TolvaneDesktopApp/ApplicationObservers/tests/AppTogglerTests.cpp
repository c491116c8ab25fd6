// The application toggler on the simulated desktop: what each situation
// makes of a toggle (hidden, brought forward, opened), the links, the
// stored behaviour.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AppToggler.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using SimulatedDesktop::World;
using Behavior = AppToggler::Behavior;

constexpr std::string_view kTogglerSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Draft", "frame": { "x": 100, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Notes", "bundlePath": "/Applications/Notes.app", "name": "Notes",
      "windows": [ { "title": "Old", "frame": { "x": 100, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "attributes": { "AXMinimized": true } } ] } },
    { "bundleIdentifier": "com.example.Mail", "bundlePath": "/Applications/Mail.app", "name": "Mail" },
    { "bundleIdentifier": "com.example.Maps", "bundlePath": "/Applications/Maps.app", "name": "Maps",
      "running": false }
  ],
  "frontmost": "self",
  "trusted": [ "self" ]
})";

class AppTogglerTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AppTogglerTest() {
    auto worldSeed = SimulatedDesktop::decodeWorldSeed(kTogglerSeed, "(test)");
    SimulatedDesktop::SelfProcess self{selfPid(), ReverseDNS::current().rawValue(), std::nullopt};
    query("seed", [&worldSeed, &self](World& world) { SimulatedDesktop::applySeed(world, worldSeed, self); });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    runUntilIdle();
  }
  ~AppTogglerTest() override {
    onMain([] { AppToggler::shared().setBehavior(Behavior::toggleVisibility); });
  }

  pid_t pidOf(const std::string& name) {
    return query("pid", [name](World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.localizedName == name && !app.terminated) return app.pid;
      }
      return pid_t{0};
    });
  }
  std::string bundle(const std::string& name) const { return (rootFolder() / "Applications" / name).string(); }
  void front(pid_t pid) {
    query("front", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }
  // What the toggle answered, and the journal's kinds it added for `pid`.
  struct Outcome {
    std::string answer;
    std::vector<std::string> steps;
    bool operator==(const Outcome&) const = default;
    friend void PrintTo(const Outcome& outcome, std::ostream* out) {
      *out << outcome.answer << " [";
      for (const auto& step : outcome.steps) *out << step << " ";
      *out << "]";
    }
  };
  Outcome toggle(const std::string& path, std::optional<Behavior> behavior, pid_t pid) {
    const auto before = journalSize();
    auto task = MainActor::startTask([path, behavior]() -> Async<bool> {
      co_return co_await AppToggler::shared().toggle(Foundation::URL::fileURL(path, true), behavior);
    });
    Outcome outcome;
    try {
      outcome.answer = runUntilDone(task) ? "true" : "false";
    } catch (const AppToggler::ApplicationNotFoundError&) {
      outcome.answer = "not found";
    }
    runUntilIdle();
    outcome.steps = query("journal", [before, pid](World& world) {
      std::vector<std::string> kinds;
      const auto& journal = world.journal();
      for (std::size_t index = before; index < journal.size(); ++index) {
        const auto& kind = journal[index].kind;
        if (journal[index].pid == pid &&
            (kind == "hideApplication" || kind == "activateApplication" || kind == "openApplication" ||
             kind == "unhideApplication" || kind == "launchApplication")) {
          kinds.push_back(kind);
        }
      }
      return kinds;
    });
    return outcome;
  }
  std::size_t journalSize() {
    return query("size", [](World& world) { return world.journal().size(); });
  }
};

TEST_F(AppTogglerTest, TheDecisionTable) {
  const auto editor = pidOf("Editor");
  const auto notes = pidOf("Notes");
  const auto mail = pidOf("Mail");
  // The focused target with a window not minimised: hidden.
  front(editor);
  EXPECT_EQ(toggle(bundle("Editor.app"), std::nullopt, editor), (Outcome{"false", {"hideApplication"}}));
  // All its windows minimised, or none: brought forward and reopened.
  // (The world's reopen of a running application activates it again.)
  const std::vector<std::string> forward{"activateApplication", "openApplication", "activateApplication"};
  front(notes);
  EXPECT_EQ(toggle(bundle("Notes.app"), std::nullopt, notes), (Outcome{"true", forward}));
  front(mail);
  EXPECT_EQ(toggle(bundle("Mail.app"), std::nullopt, mail), (Outcome{"true", forward}));
  // Another application focused: brought forward (the hidden editor shown).
  front(mail);
  EXPECT_EQ(toggle(bundle("Editor.app"), std::nullopt, editor),
            (Outcome{"true", {"unhideApplication", "activateApplication", "openApplication", "activateApplication"}}));
  // Not trusted: the frontmost target is hidden without looking at windows.
  query("untrust", [](World& world) { world.setTrusted(selfPid(), false); });
  front(notes);
  EXPECT_EQ(toggle(bundle("Notes.app"), std::nullopt, notes), (Outcome{"false", {"hideApplication"}}));
  // Not running: launched.
  const auto before = journalSize();
  EXPECT_EQ(toggle(bundle("Maps.app"), std::nullopt, 0).answer, "true");
  EXPECT_NE(pidOf("Maps"), 0);
  EXPECT_GT(journalSize(), before);
  EXPECT_EQ(toggle(bundle("Gone.app"), std::nullopt, 0).answer, "not found");
}

// One of our windows is key: the target is opened, never hidden, and a
// floating key panel gives up its key status first.
TEST_F(AppTogglerTest, OurKeyWindowOpensTheTarget) {
  const auto editor = pidOf("Editor");
  front(selfPid());
  auto panel = onMain([] {
    auto made = std::make_shared<AppKit::NSPanel>(Foundation::CGRect{{100, 100}, {400, 300}}, std::string("Panel"));
    made->setFloatingPanel(true);
    made->makeKeyAndOrderFront();
    return made;
  });
  runUntilIdle();
  ASSERT_TRUE(onMain([panel] { return AppKit::NSApplication::shared()->keyWindow() == panel; }));
  EXPECT_EQ(toggle(bundle("Editor.app"), std::nullopt, editor),
            (Outcome{"true", {"openApplication", "activateApplication"}}));
  EXPECT_FALSE(onMain([] { return AppKit::NSApplication::shared()->keyWindow() != nullptr; }));
  onMain([panel] { panel->close(); });
}

// Accessibility may name our own application focused while none of our
// windows is key (a menu of ours, say): for another application's toggle
// the workspace's frontmost application then decides, not that answer.
TEST_F(AppTogglerTest, OurOwnApplicationFocusedLeavesAnotherTargetToTheWorkspace) {
  const auto editor = pidOf("Editor");
  front(editor);
  query("ourselves focused", [self = selfPid()](World& world) {
    // A tree of our own, so that our application element answers as any.
    world.accessibility().setTree(self, SimulatedDesktop::ElementDescription{});
    world.accessibility().setHook(
        ApplicationServices::AXUIElementCreateSystemWide(),
        [self](const SimulatedDesktop::ElementCall& call)
            -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
          if (call.name != "AXFocusedApplication") return std::nullopt;
          return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{
              ApplicationServices::kAXErrorSuccess,
              ApplicationServices::elementObject({self, ApplicationServices::AXUIElementRef::kApplicationElement})};
        });
  });
  ASSERT_FALSE(onMain([] { return AppKit::NSApplication::shared()->keyWindow() != nullptr; }));
  // Editor is frontmost with a window that is not minimised: hidden.
  EXPECT_EQ(toggle(bundle("Editor.app"), std::nullopt, editor), (Outcome{"false", {"hideApplication"}}));
  query("unhook",
        [](World& world) { world.accessibility().setHook(ApplicationServices::AXUIElementCreateSystemWide(), {}); });
}

TEST_F(AppTogglerTest, TheOtherBehavioursNeverHide) {
  const auto editor = pidOf("Editor");
  const std::vector<std::string> forward{"activateApplication", "openApplication", "activateApplication"};
  front(editor);
  EXPECT_EQ(toggle(bundle("Editor.app"), Behavior::activateAllWindows, editor), (Outcome{"true", forward}));
  // An unhide that is accepted is all.
  EXPECT_EQ(toggle(bundle("Editor.app"), Behavior::activateMainAndKeyWindow, editor).steps, std::vector<std::string>{});
  // The stored behaviour stands in for none.
  onMain([] { AppToggler::shared().setBehavior(Behavior::activateAllWindows); });
  EXPECT_EQ(toggle(bundle("Editor.app"), std::nullopt, editor), (Outcome{"true", forward}));
}

// A link: its existence is the test's, the bundle and the open are its
// target's.
TEST_F(AppTogglerTest, ALinkIsFollowedForTheBundleAndTheOpen) {
  const auto editor = pidOf("Editor");
  const auto link = rootFolder() / "Links/Editor.app";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_directory_symlink(bundle("Editor.app"), link);
  front(editor);
  EXPECT_EQ(toggle(link.string(), std::nullopt, editor), (Outcome{"false", {"hideApplication"}}));
  const auto dangling = rootFolder() / "Links/Gone.app";
  std::filesystem::create_directory_symlink(bundle("Gone.app"), dangling);
  EXPECT_EQ(toggle(dangling.string(), std::nullopt, 0).answer, "not found");
}

TEST_F(AppTogglerTest, AChangedBehaviourIsLoggedOnce) {
  LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  onMain([] {
    AppToggler::shared().setBehavior(Behavior::activateMainAndKeyWindow);
    AppToggler::shared().setBehavior(Behavior::activateMainAndKeyWindow);
  });
  std::vector<std::string> lines;
  for (const auto& text : logging.systemLog().texts()) {
    if (text.find("Updating app toggler behavior") != std::string::npos) lines.push_back(text);
  }
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("activateMainAndKeyWindow"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tolvane::testing
