// The frontmost entity history over the simulated desktop: other
// applications coming to the front, this process's windows becoming key,
// floating panels resigning key, the queries and the process-wide slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

using namespace SimulatedDesktop;
using tolvane::FrontmostEntityHistory;
namespace Workspace = tolvane::NSWorkspace;

namespace {

constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.a", "name": "A",
      "windows": [ { "frame": { "x": 0, "y": 40, "width": 400, "height": 300 }, "title": "Main" } ] },
    { "bundleIdentifier": "com.example.b", "name": "B",
      "windows": [ { "frame": { "x": 0, "y": 40, "width": 400, "height": 300 }, "title": "Main" } ] }
  ],
  "frontmost": "com.example.a"
})";

class FrontmostEntityHistoryTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  FrontmostEntityHistoryTest() {
    seed(kSeed);
    AppKit::NSWorkspace::install(std::make_shared<SimulatedWorkspace>(sharedLink(), selfPid()));
    installApplication();
    a_ = pidOf("com.example.a");
    b_ = pidOf("com.example.b");
  }
  ~FrontmostEntityHistoryTest() override {
    Workspace::setFrontmostEntityHistory(nullptr);
    history_.reset();
    runUntilIdle();
  }

  pid_t pidOf(const std::string& bundleIdentifier) {
    return query("pid", [bundleIdentifier](World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return app.pid;
      }
      return pid_t{0};
    });
  }
  void activate(pid_t pid) {
    query("activate", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }
  void start(std::ptrdiff_t capacity = 5) {
    history_ = FrontmostEntityHistory::make(capacity);
    Workspace::setFrontmostEntityHistory(history_);
    runUntilIdle();
  }
  // The entries as "A", "B", "self" or "self:<title>" for a window entry.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entity : history_->entities()) {
      std::string name = entity.app.processIdentifier == selfPid() ? "self" : entity.app.localizedName.value_or("?");
      if (auto window = entity.windowObject()) name += ":" + window->title();
      names.push_back(name);
    }
    return names;
  }
  std::shared_ptr<AppKit::NSWindow> window(const std::string& title) {
    auto made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {300, 200}}, title);
    windows_.push_back(made);
    return made;
  }
  std::shared_ptr<AppKit::NSPanel> floatingPanel(const std::string& title) {
    auto panel = std::make_shared<AppKit::NSPanel>(Foundation::CGRect{{100, 100}, {300, 200}}, title);
    panel->setFloatingPanel(true);
    windows_.push_back(panel);
    return panel;
  }

  pid_t a_ = 0;
  pid_t b_ = 0;
  std::shared_ptr<FrontmostEntityHistory> history_;
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
};

TEST_F(FrontmostEntityHistoryTest, StartsWithTheFrontmostApplicationAndKeepsTheLastFive) {
  start();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A"}));
  for (int i = 0; i < 3; ++i) {
    activate(b_);
    activate(a_);
  }
  // Seven changes in all; the oldest two are gone, the order is kept.
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "B", "A", "B", "A"}));
  EXPECT_EQ(history_->capacity(), 5u);
}

TEST_F(FrontmostEntityHistoryTest, ACapacityOfOneKeepsOnlyTheNewest) {
  start(1);
  activate(b_);
  EXPECT_EQ(entries(), (std::vector<std::string>{"B"}));
}

TEST_F(FrontmostEntityHistoryTest, TheProgramComingToTheFrontAddsNothingButItsKeyWindowsDo) {
  start();
  activate(selfPid());
  EXPECT_EQ(entries(), (std::vector<std::string>{"A"}));
  auto first = window("First");
  auto second = window("Second");
  first->makeKeyAndOrderFront();
  runUntilIdle();
  first->makeKeyWindow();  // the same window again: one entry
  runUntilIdle();
  second->makeKeyAndOrderFront();
  first->makeKeyAndOrderFront();
  runUntilIdle();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "self:First", "self:Second", "self:First"}));
}

TEST_F(FrontmostEntityHistoryTest, AFloatingPanelResigningWhileAnotherWindowTakesTheKeyAddsNothing) {
  start();
  activate(selfPid());  // the program is active, so it has a key window
  auto panel = floatingPanel("Panel");
  auto other = window("Other");
  panel->makeKeyAndOrderFront();
  other->makeKeyAndOrderFront();
  runUntilIdle();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "self:Panel", "self:Other"}));
}

TEST_F(FrontmostEntityHistoryTest, AFloatingPanelResigningWithNoKeyWindowLeftRecordsTheFrontmostApplication) {
  start();
  auto panel = floatingPanel("Panel");
  panel->makeKeyAndOrderFront();
  runUntilIdle();
  activate(b_);    // B is recorded by the frontmost change
  panel->close();  // the panel resigns; B is the newest already
  runUntilIdle();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "self:Panel", "B"}));
}

TEST_F(FrontmostEntityHistoryTest, AFloatingPanelResigningRecordsTheFrontmostApplicationWhenItIsNotTheNewest) {
  start();
  auto panel = floatingPanel("Panel");
  auto plain = window("Plain");
  panel->makeKeyAndOrderFront();
  runUntilIdle();
  panel->close();  // A is still frontmost: the program never came forward
  runUntilIdle();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "self:Panel", "A"}));
  // A plain window resigning adds nothing.
  plain->makeKeyAndOrderFront();
  plain->close();
  runUntilIdle();
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "self:Panel", "A", "self:Plain"}));
}

TEST_F(FrontmostEntityHistoryTest, AClosedAndReleasedWindowLeavesAnEntryWithoutWindow) {
  start();
  auto keyed = window("Gone");
  keyed->makeKeyAndOrderFront();
  runUntilIdle();
  ASSERT_EQ(entries().back(), "self:Gone");
  keyed->close();
  windows_.clear();
  keyed.reset();
  runUntilIdle();
  EXPECT_EQ(entries().back(), "self");
  auto newest = Workspace::lastFrontmostEntity([](const Workspace::Entity&) { return true; });
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->windowObject(), nullptr);
}

TEST_F(FrontmostEntityHistoryTest, TheQueriesSkipWhatTheyExclude) {
  start();
  auto panel = floatingPanel("Panel");
  auto main = window("Main");
  main->makeKeyAndOrderFront();
  runUntilIdle();
  panel->makeKeyAndOrderFront();
  runUntilIdle();
  ASSERT_EQ(entries(), (std::vector<std::string>{"A", "self:Main", "self:Panel"}));

  auto title = [](const std::optional<Workspace::Entity>& entity) -> std::string {
    if (!entity) return "none";
    auto window = entity->windowObject();
    return window ? window->title() : entity->app.localizedName.value_or("?");
  };
  EXPECT_EQ(title(Workspace::lastFrontmostEntity(std::vector<std::shared_ptr<AppKit::NSWindow>>{})), "Panel");
  EXPECT_EQ(title(Workspace::lastFrontmostEntity({panel, nullptr})), "Main");
  EXPECT_EQ(title(Workspace::lastFrontmostEntity({panel, main})), "A");
  EXPECT_EQ(title(Workspace::frontmostEntityExcludingFloatingPanels()), "Main");
  EXPECT_EQ(title(Workspace::previousFrontmostEntityExcludingFloatingPanels()), "Main");
  EXPECT_EQ(title(Workspace::lastFrontmostEntity(
                [&](const Workspace::Entity& entity) { return entity.app.processIdentifier == a_; })),
            "A");
}

TEST_F(FrontmostEntityHistoryTest, PreviousWithOneEntryIsAbsent) {
  start();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_TRUE(Workspace::frontmostEntityExcludingFloatingPanels());
  EXPECT_FALSE(Workspace::previousFrontmostEntityExcludingFloatingPanels());
}

TEST_F(FrontmostEntityHistoryTest, WithoutAnInstalledHistoryEveryQueryIsAbsent) {
  Workspace::setFrontmostEntityHistory(nullptr);
  EXPECT_FALSE(Workspace::lastFrontmostEntity([](const Workspace::Entity&) { return true; }));
  EXPECT_FALSE(Workspace::lastFrontmostEntity(std::vector<std::shared_ptr<AppKit::NSWindow>>{}));
  EXPECT_FALSE(Workspace::frontmostEntityExcludingFloatingPanels());
  EXPECT_FALSE(Workspace::previousFrontmostEntityExcludingFloatingPanels());
}

TEST_F(FrontmostEntityHistoryTest, ReleasingTheHistoryStopsItsObservations) {
  start();
  std::weak_ptr<FrontmostEntityHistory> weak = history_;
  Workspace::setFrontmostEntityHistory(nullptr);
  history_.reset();
  EXPECT_TRUE(weak.expired());
  activate(b_);
  auto window = this->window("Later");
  window->makeKeyAndOrderFront();
  runUntilIdle();  // nothing reaches a released history
  EXPECT_TRUE(weak.expired());
}

TEST_F(FrontmostEntityHistoryTest, TheFloatingPanelQueriesStopOffTheMainThread) {
  // The dying child starts a thread: it runs the test anew (fork and exec),
  // which the thread sanitizer allows, not a forked copy of this process.
  auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  EXPECT_DEATH(std::thread([] { Workspace::frontmostEntityExcludingFloatingPanels(); }).join(),
               "Expected same executor as MainActor");
  GTEST_FLAG_SET(death_test_style, style);
}

using FrontmostEntityHistoryDeathTest = FrontmostEntityHistoryTest;

TEST_F(FrontmostEntityHistoryDeathTest, ACapacityBelowOneStopsTheProcess) {
  EXPECT_DEATH(FrontmostEntityHistory::make(0), "at least one entity");
  EXPECT_DEATH(FrontmostEntityHistory::make(-3), "at least one entity");
}

}  // namespace
