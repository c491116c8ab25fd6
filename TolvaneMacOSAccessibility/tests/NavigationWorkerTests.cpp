#include "TolvaneMacOSAccessibility/NavigationWorker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HelperWorldTest.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"

namespace {

using tolvane::MacOSAccessibility::NavigationWorker;
using SystemWindow = NavigationWorker::SystemWindow;
using NavigationErrorKind = NavigationWorker::Error::Kind;

class NavigationWorkerTest : public HelperWorldTest {
 protected:
  // An application with `frames.size()` windows; `elements` of them have
  // window elements (the first ones), with a close button when asked.
  pid_t app(const std::string& name, const std::vector<Foundation::CGRect>& frames, std::size_t elements,
            bool closeButtons = false) {
    Description root;
    for (std::size_t i = 0; i < elements; ++i) {
      auto element = window(i);
      if (closeButtons) {
        Description button;
        button.behaviour = Behaviour::button;
        button.attributes["AXSubrole"] = std::string("AXCloseButton");
        element.children.push_back(button);
      }
      root.children.push_back(element);
    }
    std::vector<SimulatedDesktop::WindowDescription> windows;
    for (const auto& frame : frames) windows.push_back({.frame = frame, .title = name + " window"});
    return launch({.bundleIdentifier = "com.example." + name,
                   .bundlePath = "/Applications/" + name + ".app",
                   .localizedName = name,
                   .tree = root},
                  windows);
  }
  std::vector<std::uint32_t> numbers(pid_t pid) {
    return query("windows", [pid](SimulatedDesktop::World& world) { return world.application(pid)->windows; });
  }
  SimulatedDesktop::Window worldWindow(std::uint32_t number) {
    return query("window", [number](SimulatedDesktop::World& world) { return *world.window(number); });
  }
  static SystemWindow entry(std::uint32_t number, pid_t pid, std::optional<std::int32_t> layer,
                            std::optional<Foundation::CGRect> bounds = std::nullopt, std::string name = "") {
    return SystemWindow{number, pid, layer, name, bounds};
  }
  static std::vector<std::string> ids(const std::vector<NavigationWorker::Window>& windows) {
    std::vector<std::string> out;
    for (const auto& window : windows) out.push_back(window.id);
    return out;
  }
  static std::string id(pid_t pid, std::uint32_t number) { return std::to_string(pid) + "_" + std::to_string(number); }

  NavigationWorker worker_;
};

const Foundation::CGRect kFrameA{{10, 10}, {400, 300}};
const Foundation::CGRect kFrameB{{500, 10}, {400, 300}};
const Foundation::CGRect kFrameC{{10, 400}, {400, 300}};

TEST_F(NavigationWorkerTest, KeepsLayersZeroAndOneHundredOneAndDropsOthers) {
  auto pid = app("Editor", {kFrameA, kFrameB, kFrameC}, 2);
  auto n = numbers(pid);
  auto windows = worker_.getAllWindows(
      {entry(n[0], pid, 0), entry(n[1], pid, 101), entry(n[2], pid, 3), entry(n[2], pid, std::nullopt)});
  EXPECT_EQ(ids(windows), (std::vector<std::string>{id(pid, n[0]), id(pid, n[1])}));
  EXPECT_EQ(windows[0].title, "Editor window");
  EXPECT_EQ(windows[0].application.tolvaneAppId, "/Applications/Editor.app");
  EXPECT_EQ(windows[0].application.bundleId, "com.example.Editor");
}

TEST_F(NavigationWorkerTest, MatchesByFrameWithinOnePointWhenNoNumberIsReported) {
  auto pid = app("Editor", {kFrameA, kFrameB}, 2);
  auto n = numbers(pid);
  query("no window call", [](SimulatedDesktop::World& world) { world.accessibility().setPrivateWindowCall(false); });
  auto nearA = kFrameA;
  nearA.origin.x += 0.9;
  nearA.size.height -= 1;
  auto farB = kFrameB;
  farB.origin.y += 1.5;
  auto windows = worker_.getAllWindows({entry(n[0], pid, 0, nearA), entry(n[1], pid, 0, farB)});
  // The far one is not matched: its element is added with a made-up number.
  ASSERT_EQ(ids(windows), (std::vector<std::string>{id(pid, n[0]), id(pid, 1'000'000)}));
  // Both are found again through the cache.
  worker_.minimizeWindow(id(pid, n[0]), std::nullopt);
  worker_.minimizeWindow(id(pid, 1'000'000), std::nullopt);
  EXPECT_FALSE(worldWindow(n[0]).orderedIn);
  EXPECT_FALSE(worldWindow(n[1]).orderedIn);
}

TEST_F(NavigationWorkerTest, UnmatchedElementsGetMadeUpNumbersInOrderAndStayActionable) {
  auto pid = app("Editor", {kFrameA, kFrameB}, 2);
  query("no window call", [](SimulatedDesktop::World& world) { world.accessibility().setPrivateWindowCall(false); });
  auto windows = worker_.getAllWindows({});
  ASSERT_EQ(ids(windows), (std::vector<std::string>{id(pid, 1'000'000), id(pid, 1'000'001)}));
  auto n = numbers(pid);
  worker_.minimizeWindow(id(pid, 1'000'001), std::nullopt);
  EXPECT_TRUE(worldWindow(n[0]).orderedIn);
  EXPECT_FALSE(worldWindow(n[1]).orderedIn);
  // A new list starts the numbers over.
  EXPECT_EQ(ids(worker_.getAllWindows({})), (std::vector<std::string>{id(pid, 1'000'000), id(pid, 1'000'001)}));
}

TEST_F(NavigationWorkerTest, AnApplicationWithEntriesButNoStandardWindowGetsExactlyOne) {
  auto pid = app("Viewer", {kFrameA, kFrameB}, 0);
  auto n = numbers(pid);
  auto windows = worker_.getAllWindows({entry(n[0], pid, 0, std::nullopt, ""), entry(n[1], pid, 0)});
  ASSERT_EQ(ids(windows), (std::vector<std::string>{id(pid, n[0])}));
  EXPECT_EQ(windows[0].title, "Viewer");
  EXPECT_FALSE(windows[0].isMinimized);
}

TEST_F(NavigationWorkerTest, DialogWindowsAreSwitchableAndOtherSubrolesAreNot) {
  Description root;
  root.children = {window(0), window(1, "AXDialog"), window(2, "AXFloatingWindow")};
  std::vector<SimulatedDesktop::WindowDescription> frames{{.frame = kFrameA, .title = "Document"},
                                                          {.frame = kFrameB, .title = "Save"},
                                                          {.frame = kFrameC, .title = "Tools"}};
  auto pid = launch({.bundleIdentifier = "com.example.Editor",
                     .bundlePath = "/Applications/Editor.app",
                     .localizedName = "Editor",
                     .tree = root},
                    frames);
  auto n = numbers(pid);
  auto windows = worker_.getAllWindows({entry(n[0], pid, 0), entry(n[1], pid, 0), entry(n[2], pid, 0)});
  EXPECT_EQ(ids(windows), (std::vector<std::string>{id(pid, n[0]), id(pid, n[1])}));
}

TEST_F(NavigationWorkerTest, AMinimisedWindowMissingFromTheSystemListComesAfterTheMatchedOnes) {
  auto pid = app("Editor", {kFrameA, kFrameB}, 2);
  auto n = numbers(pid);
  worker_.getAllWindows({});
  worker_.minimizeWindow(id(pid, n[1]), std::nullopt);
  auto windows = worker_.getAllWindows({entry(n[0], pid, 0)});
  ASSERT_EQ(ids(windows), (std::vector<std::string>{id(pid, n[0]), id(pid, n[1])}));
  EXPECT_TRUE(windows[1].isMinimized);
  EXPECT_EQ(windows[1].windowId, n[1]);
}

TEST_F(NavigationWorkerTest, TheFrontmostApplicationsSingleWindowComesFirst) {
  auto first = app("First", {kFrameA}, 1);
  auto second = app("Second", {kFrameB}, 1);
  auto front = app("Front", {kFrameC}, 1);
  query("activate", [front](SimulatedDesktop::World& world) { world.activate(front); });
  auto windows = worker_.getAllWindows(
      {entry(numbers(first)[0], first, 0), entry(numbers(second)[0], second, 0), entry(numbers(front)[0], front, 0)});
  EXPECT_EQ(ids(windows), (std::vector<std::string>{id(front, numbers(front)[0]), id(first, numbers(first)[0]),
                                                    id(second, numbers(second)[0])}));
}

TEST_F(NavigationWorkerTest, TheFrontmostApplicationWithTwoWindowsLeavesTheOrderAlone) {
  auto first = app("First", {kFrameA}, 1);
  auto front = app("Front", {kFrameB, kFrameC}, 2);
  query("activate", [front](SimulatedDesktop::World& world) { world.activate(front); });
  auto f = numbers(front);
  auto windows =
      worker_.getAllWindows({entry(numbers(first)[0], first, 0), entry(f[0], front, 0), entry(f[1], front, 0)});
  EXPECT_EQ(ids(windows), (std::vector<std::string>{id(first, numbers(first)[0]), id(front, f[0]), id(front, f[1])}));
}

TEST_F(NavigationWorkerTest, MalformedWindowIdsAreNotFound) {
  app("Editor", {kFrameA}, 1);
  worker_.getAllWindows({});
  // "412_8123" is well formed but names no running application.
  for (const char* windowId : {"412_8123_1", "abc_5", "412", "", "_", "412_-1", "412_4294967296", "412_8123"}) {
    SCOPED_TRACE(windowId);
    try {
      worker_.switchToWindow(windowId, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const NavigationWorker::Error& error) {
      EXPECT_EQ(error.kind(), NavigationErrorKind::windowNotFound);
      EXPECT_EQ(error.windowId(), windowId);
    }
  }
}

TEST_F(NavigationWorkerTest, CloseWithoutACloseButtonFailsWithTheIdAndWithOneClosesTheWindow) {
  auto bare = app("Bare", {kFrameA}, 1);
  auto full = app("Full", {kFrameB}, 1, true);
  worker_.getAllWindows({});
  auto bareId = id(bare, numbers(bare)[0]);
  try {
    worker_.closeWindow(bareId, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const NavigationWorker::Error& error) {
    EXPECT_EQ(error.kind(), NavigationErrorKind::closeButtonNotFound);
    EXPECT_EQ(error.windowId(), bareId);
  }
  auto number = numbers(full)[0];
  worker_.closeWindow(id(full, number), std::nullopt);
  EXPECT_TRUE(numbers(full).empty());
}

TEST_F(NavigationWorkerTest, SwitchUnminimisesThenRaises) {
  auto pid = app("Editor", {kFrameA, kFrameB}, 2);
  auto n = numbers(pid);
  worker_.getAllWindows({});
  worker_.minimizeWindow(id(pid, n[0]), std::nullopt);
  ASSERT_FALSE(worldWindow(n[0]).orderedIn);
  worker_.switchToWindow(id(pid, n[0]), std::nullopt);
  EXPECT_TRUE(worldWindow(n[0]).orderedIn);
  auto kinds = query("journal", [](SimulatedDesktop::World& world) {
    std::vector<std::string> out;
    for (const auto& event : world.journal()) {
      if (event.kind == "axSetAttribute" || event.kind == "axPerformAction") {
        out.push_back(event.kind + ":" + event.fields.at(event.kind == "axSetAttribute" ? "attribute" : "action"));
      }
    }
    return out;
  });
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()),
            (std::vector<std::string>{"axSetAttribute:AXMinimized", "axPerformAction:AXRaise"}));
}

TEST_F(NavigationWorkerTest, ToggleFullscreenFlipsTheAttribute) {
  auto pid = app("Editor", {kFrameA}, 1);
  worker_.getAllWindows({});
  auto windowId = id(pid, numbers(pid)[0]);
  worker_.toggleFullscreen(windowId, std::nullopt);
  EXPECT_TRUE(worker_.getAllWindows({}).at(0).isFullscreen);
  worker_.toggleFullscreen(windowId, std::nullopt);
  EXPECT_FALSE(worker_.getAllWindows({}).at(0).isFullscreen);
}

TEST_F(NavigationWorkerTest, EveryOperationNeedsTrust) {
  setTrusted(false);
  try {
    worker_.getAllWindows({});
    ADD_FAILURE() << "no error";
  } catch (const NavigationWorker::Error& error) {
    EXPECT_EQ(error.kind(), NavigationErrorKind::accessibilityPermissionMissing);
    EXPECT_EQ(NavigationWorker::failure(error), NavigationWorker::Failure::accessibilityPermissionMissing());
  }
}

}  // namespace
