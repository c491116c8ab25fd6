// The workspace snapshot over a simulated world: the summary of every
// standard window, an application's bounded tree with its previews, node
// identifiers resolved against the live tree, and a node's detail.
#include "TolvaneMacOSAccessibility/WorkspaceWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "WorkerWorldTest.hpp"

using namespace tolvane;
using SimulatedDesktop::ElementDescription;
using tolvane::MacOSAccessibility::WorkspaceWorker;
using Failure = tolvane::XPC::Accessibility::Response::Failure;
using SummaryNode = tolvane::XPC::Accessibility::Response::WorkspaceAppContextSummary::SummaryNode;

namespace {

std::optional<Failure> failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

std::size_t countNodes(const SummaryNode& node) {
  std::size_t count = 1;
  if (node.children) {
    for (const auto& child : *node.children) count += countNodes(child);
  }
  return count;
}

// The deepest level of the tree (the root is at 0), and whether a node at
// that level has children.
int deepestLevel(const SummaryNode& node, int level = 0) {
  int deepest = level;
  if (node.children) {
    for (const auto& child : *node.children) deepest = std::max(deepest, deepestLevel(child, level + 1));
  }
  return deepest;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t index = 0; index < times; ++index) text += piece;
  return text;
}

// A clock whose every reading is one second later than the one before, as
// if each read of the tree took that long.
class TickingClock final : public Clock {
 public:
  ClockInstant now() const override { return ClockInstant{std::chrono::seconds(ticks_++)}; }
  Async<void> sleep(ClockInstant, std::optional<Duration>) const override { co_return; }

 private:
  mutable std::atomic<std::int64_t> ticks_{0};
};

class WorkspaceWorkerTest : public WorkerWorldTest {
 protected:
  pid_t launchApplication(ElementDescription tree, std::string name = "Editor",
                          SimulatedDesktop::ActivationPolicy policy = SimulatedDesktop::ActivationPolicy::regular) {
    static int count = 0;
    return launch({.bundleIdentifier = "com.example.app" + std::to_string(++count),
                   .localizedName = std::move(name),
                   .activationPolicy = policy,
                   .tree = std::move(tree)});
  }

  WorkspaceWorker worker_{time().suspending()};
};

}  // namespace

TEST_F(WorkspaceWorkerTest, NodeIdentifiersArePathsOfSummaryPositions) {
  // n0.0 is the menu bar's next sibling: the menu bar has no position.
  auto pid = launchApplication(
      element("AXApplication", {{"AXTitle", "App"}},
              {element("AXMenuBar", {{"AXTitle", "Menu"}}),
               element("AXGroup", {{"AXTitle", "zero"}}, {element("AXButton", {{"AXTitle", "deep"}})}),
               element("AXGroup", {{"AXTitle", "one"}}), element("AXGroup", {{"AXTitle", "two"}})}));
  struct Case {
    std::string id;
    std::optional<std::string> title;  // none: not found
  };
  const std::vector<Case> cases{
      {"n0", "App"},
      {"n0.0", "zero"},
      {"n0.0.0", "deep"},
      {"n0..2", "two"},
      {"n0.+1", "one"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"n1", std::nullopt},
      {"n0.x", std::nullopt},
      {"n0.-1", std::nullopt},
      {"n0.3", std::nullopt},
      {"n0.1.0", std::nullopt},
      {"n0.99999999999999999999", std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.id);
    if (each.title) {
      auto detail = onMain([&] { return worker_.appContextNodeDetail(pid, each.id); });
      EXPECT_EQ(detail.id, each.id);
      EXPECT_EQ(detail.title, each.title);
      EXPECT_FALSE(detail.failure);
    } else {
      auto failure = failureOf([&] { onMain([&] { return worker_.appContextNodeDetail(pid, each.id); }); });
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, Failure::elementNotFound("Node with ID '" + each.id +
                                                   "' was not found in the current accessibility snapshot."));
    }
  }
}

TEST_F(WorkspaceWorkerTest, SummaryLeavesOutMenuBarsWhileTheDetailKeepsThem) {
  auto pid = launchApplication(element(
      "AXApplication", {}, {element("AXMenuBar", {{"AXTitle", "Menu"}}), element("AXGroup", {{"AXTitle", "Body"}})}));
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root && summary.root->children);
  ASSERT_EQ(summary.root->children->size(), 1u);
  EXPECT_EQ(summary.root->children->at(0).id, "n0.0");
  EXPECT_EQ(summary.root->children->at(0).title, "Body");

  auto detail = onMain([&] { return worker_.appContextNodeDetail(pid, "n0"); });
  ASSERT_TRUE(detail.children);
  ASSERT_EQ(detail.children->size(), 2u);
  EXPECT_EQ(detail.children->at(0).id, "n0.0");
  EXPECT_EQ(detail.children->at(0).role, "AXMenuBar");
  EXPECT_EQ(detail.children->at(1).id, "n0.1");
}

TEST_F(WorkspaceWorkerTest, TreeStopsFortyLevelsBelowItsStart) {
  ElementDescription chain = element("AXGroup", {{"AXTitle", "leaf"}});
  for (int level = 0; level < 50; ++level) chain = element("AXGroup", {}, {chain});
  auto pid = launchApplication(element("AXApplication", {}, {chain}));
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root);
  EXPECT_EQ(deepestLevel(*summary.root), 40);
  EXPECT_EQ(countNodes(*summary.root), 41u);

  auto detail = onMain([&] { return worker_.appContextNodeDetail(pid, "n0.0"); });
  int depth = 0;
  const auto* node = &detail;
  while (node->children && !node->children->empty()) {
    node = &node->children->front();
    ++depth;
  }
  EXPECT_EQ(depth, 40);
}

TEST_F(WorkspaceWorkerTest, TreeHoldsAtMostThreeThousandNodes) {
  std::vector<ElementDescription> groups;
  for (int group = 0; group < 40; ++group) {
    std::vector<ElementDescription> leaves(100, element("AXStaticText"));
    groups.push_back(element("AXGroup", {}, std::move(leaves)));
  }
  auto pid = launchApplication(element("AXApplication", {}, std::move(groups)));
  // Thousands of element reads, one world question each: under sanitizers on
  // a loaded machine the walk takes longer than the usual hang guard.
  setIdleBound(std::chrono::minutes(5));
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root);
  EXPECT_EQ(countNodes(*summary.root), 3000u);
  // The last list reached is cut short, and no group after it is visited.
  ASSERT_TRUE(summary.root->children);
  EXPECT_LT(summary.root->children->size(), 40u);
  EXPECT_LT(summary.root->children->back().children->size(), 100u);

  auto detail = onMain([&] { return worker_.appContextNodeDetail(pid, "n0"); });
  std::function<std::size_t(const tolvane::XPC::Accessibility::Response::WorkspaceAppContextNodeDetail&)> count =
      [&count](const auto& node) {
        std::size_t total = 1;
        if (node.children) {
          for (const auto& child : *node.children) total += count(child);
        }
        return total;
      };
  EXPECT_EQ(count(detail), 3000u);
}

TEST_F(WorkspaceWorkerTest, TreeStopsAddingChildrenAfterThreeSecondsOfUptime) {
  std::vector<ElementDescription> leaves(20, element("AXStaticText", {{"AXTitle", "leaf"}}));
  auto pid = launchApplication(element("AXApplication", {}, std::move(leaves)));
  // The budget reads the clock once when it is made and once per check:
  // made at 0 s, it is spent at the check that reads 3 s.
  WorkspaceWorker worker(std::make_shared<TickingClock>());
  auto summary = onMain([&] { return worker.appContextSummary(pid); });
  ASSERT_TRUE(summary.root && summary.root->children);
  EXPECT_EQ(summary.root->children->size(), 1u);
  // The child reached while time ran out still has its own reads.
  EXPECT_EQ(summary.root->children->front().title, "leaf");
}

TEST_F(WorkspaceWorkerTest, PreviewsKeepFiftyCharactersAndTheDetailKeepsAll) {
  const std::string cluster = "\U0001F44D\U0001F3FD";  // one character: a thumb with a skin tone
  const std::string fifty = repeated(cluster, 50);
  const std::string fiftyOne = repeated(cluster, 51);
  auto pid = launchApplication(
      element("AXApplication", {},
              {element("AXStaticText", {{"AXValue", fifty}}), element("AXStaticText", {{"AXValue", fiftyOne}}),
               element("AXStaticText", {{"AXValue", CoreFoundation::Number::int64(3)}}),
               element("AXCheckBox", {{"AXValue", true}}),
               element("AXSlider", {{"AXValue", CoreFoundation::Number::float64(2.5)}})}));
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root && summary.root->children);
  const auto& nodes = *summary.root->children;
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].valuePreview, fifty);
  EXPECT_EQ(nodes[1].valuePreview, fifty + "...");
  EXPECT_EQ(nodes[2].valuePreview, std::nullopt);
  EXPECT_EQ(nodes[3].valuePreview, std::nullopt);

  EXPECT_EQ(onMain([&] { return worker_.appContextNodeDetail(pid, "n0.1"); }).value, fiftyOne);
  EXPECT_EQ(onMain([&] { return worker_.appContextNodeDetail(pid, "n0.2"); }).value, "3");
  EXPECT_EQ(onMain([&] { return worker_.appContextNodeDetail(pid, "n0.3"); }).value, "true");
  EXPECT_EQ(onMain([&] { return worker_.appContextNodeDetail(pid, "n0.4"); }).value, std::nullopt);
}

TEST_F(WorkspaceWorkerTest, LongTextIsPreviewedThroughARangeRead) {
  Foundation::CFRange head{0, 50};
  auto headValue = *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCFRange, &head);
  auto area = [&](std::int64_t count) {
    auto description = element(
        "AXTextArea", {{"AXValue", "whole value"}, {"AXNumberOfCharacters", CoreFoundation::Number::int64(count)}});
    description.parameterized["AXStringForRange"] = {{headValue, "the first fifty"}};
    return description;
  };
  auto pid = launchApplication(element("AXApplication", {}, {area(2001), area(2000)}));
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root && summary.root->children);
  EXPECT_EQ(summary.root->children->at(0).valuePreview, "the first fifty...");
  EXPECT_EQ(summary.root->children->at(1).valuePreview, "whole value");
}

TEST_F(WorkspaceWorkerTest, ListsAreWalkedThroughTheirVisibleRows) {
  // Ten rows, two visible: the tree holds the two.
  std::vector<ElementDescription> rows;
  for (int row = 0; row < 10; ++row) rows.push_back(element("AXRow", {{"AXTitle", "row " + std::to_string(row)}}));
  auto tree = element("AXApplication", {}, {element("AXTable", {}, rows)});
  auto pid = launchApplication(tree);
  auto table = [&] {
    return query("table",
                 [pid](SimulatedDesktop::World& world) { return *world.accessibility().findElement(pid, "AXTable"); });
  }();
  query("rows", [table, pid](SimulatedDesktop::World& world) {
    auto& ax = world.accessibility();
    CoreFoundation::PropertyList::Array all;
    CoreFoundation::PropertyList::Array visible;
    auto elements = ax.elements(pid);
    for (const auto& ref : elements) {
      auto role = ax.copyAttributeValue(ref, "AXRole");
      if (role.value == CoreFoundation::PropertyList("AXRow")) all.push_back(ApplicationServices::elementObject(ref));
    }
    visible.assign(all.begin() + 3, all.begin() + 5);
    ax.setAttribute(table, "AXRows", CoreFoundation::PropertyList(all));
    ax.setAttribute(table, "AXVisibleRows", CoreFoundation::PropertyList(visible));
  });
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.root && summary.root->children);
  const auto& listed = summary.root->children->front();
  ASSERT_TRUE(listed.children);
  ASSERT_EQ(listed.children->size(), 2u);
  EXPECT_EQ(listed.children->at(0).title, "row 3");
  EXPECT_EQ(onMain([&] { return worker_.appContextNodeDetail(pid, "n0.0.1"); }).title, "row 4");
}

TEST_F(WorkspaceWorkerTest, WithoutTrustNothingIsTouched) {
  auto pid = launchApplication(element("AXApplication"));
  setTrusted(false);
  std::vector<std::function<void()>> calls{[&] { onMain([&] { return worker_.workspaceSummary(); }); },
                                           [&] { onMain([&] { return worker_.appContextSummary(pid); }); },
                                           [&] { onMain([&] { return worker_.appContextNodeDetail(pid, "n0"); }); }};
  for (const auto& call : calls) {
    auto failure = failureOf(call);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, Failure::accessibilityPermissionMissing());
  }
  EXPECT_TRUE(journal("axSetMessagingTimeout").empty());
}

TEST_F(WorkspaceWorkerTest, EachCallSetsTheTimeOutAndPutsTheDefaultBack) {
  auto pid = launchApplication(element("AXApplication"));
  onMain([&] { return worker_.appContextSummary(pid); });
  EXPECT_THROW(onMain([&] { return worker_.appContextNodeDetail(pid, "n7"); }), Failure);
  std::vector<std::string> timeouts;
  for (const auto& event : journal("axSetMessagingTimeout")) timeouts.push_back(event.fields.at("timeout"));
  ASSERT_EQ(timeouts.size(), 4u);
  EXPECT_EQ(timeouts[0], timeouts[2]);
  EXPECT_EQ(timeouts[1], timeouts[3]);
  EXPECT_NE(timeouts[0], timeouts[1]);
  EXPECT_EQ(std::stod(timeouts[0]), 1.5);
}

TEST_F(WorkspaceWorkerTest, SummaryListsTheStandardWindowsOfRegularApplications) {
  auto window = [](std::string subrole, std::map<std::string, CoreFoundation::PropertyList> more = {}) {
    more["AXSubrole"] = CoreFoundation::PropertyList(std::move(subrole));
    return element("AXWindow", std::move(more));
  };
  auto editor = launchApplication(element("AXApplication", {},
                                          {window("AXSheet", {{"AXTitle", "Sheet"}}),
                                           window("AXStandardWindow", {{"AXTitle", "Notes"},
                                                                       {"AXPosition", pointValue(10, 20)},
                                                                       {"AXSize", sizeValue(300, 200)},
                                                                       {"AXMinimized", true}}),
                                           window("AXDialog")}),
                                  "Editor");
  auto accessory = launchApplication(element("AXApplication", {}, {window("AXStandardWindow")}), "Helper",
                                     SimulatedDesktop::ActivationPolicy::accessory);
  // Windows are listed from the application's window list.
  query("windows", [editor, accessory](SimulatedDesktop::World& world) {
    auto& ax = world.accessibility();
    for (pid_t pid : {editor, accessory}) {
      CoreFoundation::PropertyList::Array windows;
      for (const auto& ref : ax.elements(pid)) {
        if (ax.copyAttributeValue(ref, "AXRole").value == CoreFoundation::PropertyList("AXWindow")) {
          windows.push_back(ApplicationServices::elementObject(ref));
        }
      }
      ax.setAttribute(ApplicationServices::AXUIElementRef{pid, 0}, "AXWindows", CoreFoundation::PropertyList(windows));
      ax.setAttribute(ApplicationServices::AXUIElementRef{pid, 0}, "AXFocusedWindow", windows.back());
    }
  });
  (void)accessory;

  auto summary = onMain([&] { return worker_.workspaceSummary(); });
  std::vector<std::string> ids;
  for (const auto& each : summary.windows) ids.push_back(each.id);
  const std::string prefix = std::to_string(editor) + "_index_";
  EXPECT_EQ(ids, (std::vector<std::string>{prefix + "1", prefix + "2"}));
  ASSERT_EQ(summary.windows.size(), 2u);
  const auto& notes = summary.windows[0];
  EXPECT_EQ(notes.title, "Notes");
  ASSERT_TRUE(notes.position && notes.size);
  EXPECT_EQ(notes.position->x, 10);
  EXPECT_EQ(notes.size->height, 200);
  EXPECT_TRUE(notes.isMinimized);
  EXPECT_FALSE(notes.isFullscreen);
  EXPECT_EQ(notes.application.name, "Editor");
  // A window without a title takes its application's name.
  EXPECT_EQ(summary.windows[1].title, "Editor");
  // Nothing is frontmost, so nothing is focused.
  EXPECT_FALSE(summary.frontmostApplication);
  EXPECT_FALSE(summary.focusedWindow);
  EXPECT_FALSE(summary.windows[1].isFocused);
}

TEST_F(WorkspaceWorkerTest, ApplicationSummaryOfAProcessThatIsNotThere) {
  auto summary = onMain([&] { return worker_.appContextSummary(5999999); });
  ASSERT_TRUE(summary.root);
  EXPECT_EQ(summary.root->id, "n0");
  EXPECT_FALSE(summary.root->role || summary.root->title || summary.root->children || summary.root->valuePreview);
  EXPECT_FALSE(summary.app || summary.bundleId || summary.focusedWindow || summary.focusedElement ||
               summary.selectedText);
}

TEST_F(WorkspaceWorkerTest, FocusedElementIsNamedFocusedAndItsChildrenAfterIt) {
  SimulatedDesktop::ElementDescription field;
  field.behaviour = SimulatedDesktop::ElementBehaviour::textField;
  field.attributes = {{"AXValue", "hello world"}, {"AXTitle", "Body"}};
  field.children = {element("AXStaticText"), element("AXStaticText")};
  auto pid = launchApplication(element("AXApplication", {}, {field}));
  auto ref = query("field", [pid](SimulatedDesktop::World& world) {
    auto found = *world.accessibility().findElement(pid, "AXTextField");
    world.accessibility().setAttribute({pid, 0}, "AXFocusedUIElement", ApplicationServices::elementObject(found));
    return found;
  });
  (void)ref;
  auto summary = onMain([&] { return worker_.appContextSummary(pid); });
  ASSERT_TRUE(summary.focusedElement);
  EXPECT_EQ(summary.focusedElement->id, "focused");
  EXPECT_EQ(summary.focusedElement->title, "Body");
  EXPECT_EQ(summary.focusedElement->valuePreview, "hello world");

  auto detail = onMain([&] { return worker_.appContextNodeDetail(pid, "focused"); });
  EXPECT_EQ(detail.id, "focused");
  ASSERT_TRUE(detail.children);
  ASSERT_EQ(detail.children->size(), 2u);
  EXPECT_EQ(detail.children->at(1).id, "focused.1");
  EXPECT_TRUE(failureOf([&] { onMain([&] { return worker_.appContextNodeDetail(pid, "focused.0"); }); }));
}
