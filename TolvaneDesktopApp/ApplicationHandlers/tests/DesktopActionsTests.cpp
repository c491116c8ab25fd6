// The desktop actions: ⌘A to the application the user was working in (and
// its key-code fallback), hiding all but the frontmost, unhiding all, the
// Dock's show-desktop notification, the Stage Manager switch.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "FrontmostHandlersFixture.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace tolvane::testing {
namespace {

namespace AS = ApplicationServices;
using VirtualizationError = Keyboard::Shortcut::Virtualization::Error;

// One posted key event: its target process, type, key code and flags.
struct PostedKey {
  std::optional<pid_t> pid;
  AS::CGEventType type = AS::kCGEventNull;
  std::int64_t keyCode = 0;
  std::uint64_t flags = 0;
  bool operator==(const PostedKey&) const = default;
};

class DesktopActionsTest : public FrontmostHandlersTest {
 protected:
  std::vector<PostedKey> posted() {
    runUntilIdle();
    auto events = query("posted", [](SimulatedDesktop::World& world) { return world.keyboard().postedEvents(); });
    std::vector<PostedKey> keys;
    for (const auto& each : events) {
      keys.push_back({each.entry.pid, each.event.type(), each.event.getIntegerValueField(AS::kCGKeyboardEventKeycode),
                      each.event.flags().rawValue});
    }
    return keys;
  }
  static std::vector<PostedKey> commandA(pid_t pid) {
    return {{pid, AS::kCGEventKeyDown, 0, 0x100000}, {pid, AS::kCGEventKeyUp, 0, 0x100000}};
  }
  bool isHidden(pid_t pid) {
    return query("hidden", [pid](SimulatedDesktop::World& world) { return world.application(pid)->hidden; });
  }
  void setHidden(pid_t pid, bool hidden) {
    query("hide", [pid, hidden](SimulatedDesktop::World& world) { world.setHidden(pid, hidden); });
  }
};

// From the chat page the application before the chat window gets ⌘A,
// which selects its field's text; from the launcher page the newest entry
// that is not the launcher, another of our windows here.
TEST_F(DesktopActionsTest, SelectAllPostsCommandAToTheApplicationBeforeTheSendersWindows) {
  // The editor's text field (its window's first child) has the focus.
  query("focus", [pid = apps_.editor](SimulatedDesktop::World& world) {
    world.accessibility().setAttribute({pid, AS::AXUIElementRef::kApplicationElement}, "AXFocusedUIElement",
                                       AS::elementObject({pid, 2}));
  });
  becameFrontmost(apps_.editor);
  pageBecomesKey(FrontendIdentifier::main);
  pageBecomesKey(FrontendIdentifier::ai);
  EXPECT_EQ(call("applications.selectAll", "null", IPCComponent::frontend(FrontendIdentifier::ai)).json, "<none>");
  EXPECT_EQ(posted(), commandA(apps_.editor));
  auto selected = query("selection", [pid = apps_.editor](SimulatedDesktop::World& world) {
    return world.accessibility().copyAttributeValue({pid, 2}, "AXSelectedText").value;
  });
  ASSERT_TRUE(selected && selected->get<std::string>());
  EXPECT_EQ(*selected->get<std::string>(), "draft");

  EXPECT_EQ(call("applications.selectAll", "null", IPCComponent::frontend(FrontendIdentifier::main)).json, "<none>");
  auto keys = posted();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(std::vector<PostedKey>(keys.begin() + 2, keys.end()), commandA(selfPid()));
}

// Without an entry the menu-bar owner is the target; our own application
// (an accessory one here, as the program is) owns no menu bar.
TEST_F(DesktopActionsTest, SelectAllWithoutEntryGoesToTheMenuBarOwnerAndWithoutOneFails) {
  NSWorkspace::setFrontmostEntityHistory(nullptr);
  ASSERT_FALSE(AppKit::NSWorkspace::shared().menuBarOwningApplication());
  // A refusal, never submitted as an error report.
  EXPECT_EQ(call("applications.selectAll").error,
            R"({"__tolvaneErrorSubmission":"never","message":"Unable to detect frontmost application"})");
  EXPECT_TRUE(posted().empty());
  becameFrontmost(apps_.code);
  EXPECT_EQ(call("applications.selectAll").json, "<none>");
  EXPECT_EQ(posted(), commandA(apps_.code));
}

// The key equivalent first; when it cannot be posted, the key code 0; when
// neither can, the second error.
TEST_F(DesktopActionsTest, SelectAllFallsBackToTheKeyCodeOfTheAKey) {
  becameFrontmost(apps_.editor);
  struct Case {
    int failing;  // how many postings fail, from the first
    std::vector<std::string> tried;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases{
      {0, {"⌘ a"}, std::nullopt},
      {1, {"⌘ a", "⌘ key 0"}, std::nullopt},
      {2,
       {"⌘ a", "⌘ key 0"},
       "The operation couldn’t be completed. "
       "(TolvaneMacOSUtils.Keyboard.Shortcut.Virtualization.Error error 4.)"},
  };
  for (const auto& [failing, tried, error] : cases) {
    SCOPED_TRACE(failing);
    auto attempts = std::make_shared<std::vector<std::string>>();
    changeServices([attempts, failing = failing, editor = apps_.editor](ApplicationHandlers::FrontmostServices& s) {
      s.virtualize = [attempts, failing, editor](const Keyboard::Shortcut& shortcut,
                                                 const std::optional<AppKit::NSRunningApplication>& target) {
        EXPECT_EQ(target ? target->processIdentifier : 0, editor);
        const auto* code = std::get_if<Keyboard::Shortcut::SingleStepCode>(&shortcut.kind());
        const auto* equivalent = std::get_if<Keyboard::Shortcut::SingleStepEquivalent>(&shortcut.kind());
        const auto command = std::optional(Keyboard::Modifiers::command());
        if (code && code->modifiers == command) {
          attempts->push_back("⌘ key " + std::to_string(code->code));
        } else if (equivalent && equivalent->modifiers == command) {
          attempts->push_back("⌘ " + equivalent->equivalent + (equivalent->fallback ? " or a fallback" : ""));
        } else {
          attempts->push_back("another shortcut");
        }
        if (static_cast<int>(attempts->size()) <= failing) {
          throw VirtualizationError(VirtualizationError::AccessibilityPermissionsNotGranted{});
        }
      };
    });
    auto reply = call("applications.selectAll");
    EXPECT_EQ(*attempts, tried);
    EXPECT_EQ(reply.error, error);
  }
}

TEST_F(DesktopActionsTest, HideAllButTheWorkspacesFrontmostWhateverTheHistoryHolds) {
  becameFrontmost(apps_.editor);
  becameFrontmost(apps_.browser);
  pageBecomesKey(FrontendIdentifier::main);
  becameFrontmost(apps_.code);
  EXPECT_EQ(call("applications.hideAllExceptFrontmost").json, "<none>");
  runUntilIdle();
  for (auto pid : {apps_.editor, apps_.finder, apps_.browser, apps_.plain, apps_.bare, selfPid()}) {
    EXPECT_TRUE(isHidden(pid)) << pid;
  }
  EXPECT_FALSE(isHidden(apps_.code));
}

TEST_F(DesktopActionsTest, UnhideReachesEveryApplication) {
  setHidden(apps_.editor, true);
  setHidden(apps_.finder, true);
  EXPECT_EQ(call("applications.unhideAllHidden").json, "<none>");
  runUntilIdle();
  for (auto pid : {apps_.editor, apps_.finder, apps_.browser, apps_.code, apps_.plain, apps_.bare}) {
    EXPECT_FALSE(isHidden(pid)) << pid;
  }
}

TEST_F(DesktopActionsTest, ShowDesktopSendsTheDockItsNotification) {
  EXPECT_EQ(call("applications.showDesktop").json, "<none>");
  runUntilIdle();
  auto received = query("dock", [](SimulatedDesktop::World& world) { return world.dock().notifications(); });
  EXPECT_EQ(received, (std::vector<SimulatedDesktop::DockNotification>{{"com.apple.showdesktop.awake", selfPid()}}));
}

TEST_F(DesktopActionsTest, TheStageManagerToggleNegatesGloballyEnabled) {
  TemporaryFolder config;
  ScopedEnvironment home("XDG_CONFIG_HOME", config.path().c_str());
  auto suite = [] {
    return Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "com.apple.WindowManager"));
  };
  auto manager = std::make_shared<MacOSUI::StageManager>(suite(), std::nullopt,
                                                         [](std::string_view) { return std::optional<Defaults>(); });
  changeServices([manager](ApplicationHandlers::FrontmostServices& services) {
    services.stageManager = [manager]() -> const MacOSUI::StageManager& { return *manager; };
  });
  const Defaults::Key<bool> enabled("GloballyEnabled");
  ASSERT_EQ(suite().value(enabled), std::nullopt);
  // A missing key reads false: the first toggle writes true.
  for (bool expected : {true, false, true}) {
    EXPECT_EQ(call("applications.toggleStageManager").json, "<none>");
    EXPECT_EQ(suite().value(enabled), expected);
  }
}

}  // namespace
}  // namespace tolvane::testing
