/*
 * Drives the accessibility side of a simulated desktop and checks the effect on its windows and
 * applications. Two fixtures seed a desktop from JSON, look up process ids and then work through
 * named queries that run a callback on the World. Tests address an element by process id and
 * number, so the constants and literal numbers depend on the order of children in the seeds.
 * Requests go in as attribute reads, writes and actions, and results are checked in the answers,
 * the window list, the front-most application and the journal. The hook test replaces some answers
 * for a single element.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace ApplicationServices;
using CoreFoundation::PropertyList;

namespace {

// An application with a menu bar and two windows, the first with a close
// button.
constexpr std::string_view kWindowActionsSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "One", "frame": { "x": 0, "y": 0, "width": 300, "height": 300 } },
                   { "title": "Two", "frame": { "x": 400, "y": 0, "width": 300, "height": 300 } } ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "children": [
          { "behaviour": "button", "attributes": { "AXSubrole": "AXCloseButton" } } ] },
        { "role": "AXMenuBar", "children": [ { "behaviour": "menuItem", "attributes": { "AXTitle": "File" } } ] },
        { "behaviour": "window", "window": 1 }
      ] } }
  ]
})";

// Children are numbered when their parent is made: the application's first.
constexpr std::uint64_t kFirstWindow = 1;
// The three direct children of the application take 1, 2 and 3 in seed order, so the menu bar
// falls between the two windows. Moving an entry in the seed's tree shifts these numbers.
constexpr std::uint64_t kMenuBar = 2;
constexpr std::uint64_t kSecondWindow = 3;
// Nested in the first window, yet numbered after the second one: the application's own children
// are numbered before any grandchild.
constexpr std::uint64_t kCloseButton = 4;

// Seeds the two-window editor afresh for each test and wraps the World calls the tests repeat, so
// that a test body reads as a sequence of client requests and checks.
class WorldWindowActionsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldWindowActionsTest() {
    seed(kWindowActionsSeed);
    // Running applications follow the seed's order: index 0 is the "self" entry, index 1 the
    // editor. An application inserted before the editor would make the tests address the wrong
    // process.
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
  }
  AXUIElementRef element(std::uint64_t id) const { return {editor_, id}; }
  // Returns the whole answer, not just the value, because several tests tell a missing value from
  // a present one by its error code.
  AXAnswer<PropertyList> read(std::uint64_t id, const std::string& attribute) {
    return query("read",
                 [&](World& world) { return world.accessibility().copyAttributeValue(element(id), attribute); });
  }
  // Goes through the client's path, which may refuse the write, and hands back the error code for
  // the caller to compare. The world's own setAttribute, used in the first test, is a separate
  // route.
  AXError write(std::uint64_t id, const std::string& attribute, const PropertyList& value) {
    return query("write",
                 [&](World& world) { return world.accessibility().setAttributeValue(element(id), attribute, value); });
  }
  // A snapshot of the editor's window numbers, taken inside the query. These are window numbers,
  // not element numbers, and the editor must be running because the lookup is dereferenced
  // directly.
  std::vector<WindowNumber> windows() {
    return query("windows", [this](World& world) { return world.application(editor_)->windows; });
  }
  // The window must still exist, since the lookup is dereferenced. A minimised window does, which
  // is why the minimising test may ask about it.
  bool orderedIn(WindowNumber number) {
    return query("window", [number](World& world) { return world.window(number)->orderedIn; });
  }
  pid_t editor_ = 0;
};

TEST_F(WorldWindowActionsTest, TheApplicationAnswersItsMenuBarAndItsWindows) {
  // The seed gives the application no "AXMenuBar" attribute; the answer is derived from the child
  // whose role is "AXMenuBar".
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXMenuBar").value, elementObject(element(kMenuBar)));
  // The list holds elements 1 and 3 and skips 2, the menu bar between them, so it is selected by
  // kind of child and not by position.
  EXPECT_EQ(
      read(AXUIElementRef::kApplicationElement, "AXWindows").value,
      PropertyList(PropertyList::Array{elementObject(element(kFirstWindow)), elementObject(element(kSecondWindow))}));
  // A plain attribute still says otherwise when set.
  query("plain", [this](World& world) {
    // Set from the world's side, an explicit value takes precedence over the computed one. The
    // empty array must come back as it is, although both windows are still there.
    world.accessibility().setAttribute(element(AXUIElementRef::kApplicationElement), "AXWindows",
                                       PropertyList(PropertyList::Array{}));
  });
  // An empty array is a value in its own right, so it does not fall back to the computed list.
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXWindows").value, PropertyList(PropertyList::Array{}));
}

TEST_F(WorldWindowActionsTest, TheCloseButtonClosesItsWindow) {
  // The first window finds its button through the child's "AXSubrole"; the second window has no
  // children and therefore answers that there is no value.
  EXPECT_EQ(read(kFirstWindow, "AXCloseButton").value, elementObject(element(kCloseButton)));
  EXPECT_EQ(read(kSecondWindow, "AXCloseButton").error, kAXErrorNoValue);
  // Window numbers are taken before the press, because the closed window is gone from the list
  // afterwards. The size is asserted so that before[1] below is a valid index.
  auto before = windows();
  ASSERT_EQ(before.size(), 2u);
  // The button carries no "onPress" steps in the seed, so closing the window is behaviour that
  // comes with a close button and not a scripted effect.
  EXPECT_EQ(
      query("press",
            [this](World& world) { return world.accessibility().performAction(element(kCloseButton), "AXPress"); }),
      kAXErrorSuccess);
  EXPECT_EQ(windows(), std::vector<WindowNumber>{before[1]});
}

TEST_F(WorldWindowActionsTest, MinimisingOrdersOutAndFullScreenIsWindowState) {
  // Index 1 of the window list belongs to element 3: the list counts windows, while the element
  // numbers also count the menu bar.
  auto number = windows().at(1);
  // The write changes two things that must agree: the window leaves the screen, and the attribute
  // reads back as true. Writing false undoes both.
  EXPECT_EQ(write(kSecondWindow, "AXMinimized", true), kAXErrorSuccess);
  EXPECT_FALSE(orderedIn(number));
  EXPECT_EQ(read(kSecondWindow, "AXMinimized").value, PropertyList(true));
  EXPECT_EQ(write(kSecondWindow, "AXMinimized", false), kAXErrorSuccess);
  EXPECT_TRUE(orderedIn(number));
  // Full screen has no value until it is first written, so a reader must be ready for the error as
  // well as for true or false.
  EXPECT_EQ(read(kSecondWindow, "AXFullScreen").error, kAXErrorNoValue);
  EXPECT_EQ(write(kSecondWindow, "AXFullScreen", true), kAXErrorSuccess);
  EXPECT_EQ(read(kSecondWindow, "AXFullScreen").value, PropertyList(true));
  // The value's type is checked: a string is refused as an illegal argument, which differs from
  // the unsupported-attribute error for a switch the element does not keep.
  EXPECT_EQ(write(kSecondWindow, "AXFullScreen", PropertyList(std::string("yes"))), kAXErrorIllegalArgument);
  EXPECT_EQ(query("settable",
                  [this](World& world) {
                    return world.accessibility().isAttributeSettable(element(kSecondWindow), "AXMinimized").value;
                  }),
            std::optional<bool>(true));
}

// The focused window is computed: the element of the application's
// front-most window that is ordered in, following the window list.
TEST_F(WorldWindowActionsTest, TheFocusedWindowIsTheFrontMostOne) {
  // The second window was made last, so it is in front.
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXFocusedWindow").value, elementObject(element(kSecondWindow)));
  // Window list index 0 is the first window, element 1. Bringing it forward moves the focus from
  // element 3 to element 1 without any write to the attribute.
  query("front", [this](World& world) { world.orderFront(world.application(editor_)->windows.at(0)); });
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXFocusedWindow").value, elementObject(element(kFirstWindow)));
  // Minimising orders the front window out, so the focus falls to the next one still on screen,
  // element 3.
  EXPECT_EQ(write(kFirstWindow, "AXMinimized", true), kAXErrorSuccess);
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXFocusedWindow").value, elementObject(element(kSecondWindow)));
  // With both windows ordered out there is no candidate left, and the answer is an error instead
  // of a minimised window.
  EXPECT_EQ(write(kSecondWindow, "AXMinimized", true), kAXErrorSuccess);
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXFocusedWindow").error, kAXErrorNoValue);
  // A window of another application in front changes nothing.
  EXPECT_EQ(write(kFirstWindow, "AXMinimized", false), kAXErrorSuccess);
  // The first window is restored beforehand so that the editor has a focused window to keep. The
  // new window has to be ordered in, or it would not compete for the front and the check would
  // prove nothing.
  query("other", [](World& world) {
    WindowDescription other;
    other.owner = world.launch({.bundleIdentifier = "com.example.other", .localizedName = "Other"});
    other.title = "Other";
    other.orderedIn = true;
    world.createWindow(other);
  });
  EXPECT_EQ(read(AXUIElementRef::kApplicationElement, "AXFocusedWindow").value, elementObject(element(kFirstWindow)));
}

// A menu bar whose items carry scripted effects.
constexpr std::string_view kMenuSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "One", "frame": { "x": 0, "y": 0, "width": 300, "height": 300 } } ],
      "tree": { "children": [
        { "role": "AXMenuBar", "children": [
          { "behaviour": "menuItem", "attributes": { "AXTitle": "File" }, "children": [
            { "behaviour": "menuItem", "attributes": { "AXTitle": "Hide Others" },
              "onPress": [ { "step": "activate", "application": "com.example.other" },
                           { "step": "hide", "application": "com.example.absent" },
                           { "step": "hide", "application": "self" } ] },
            { "behaviour": "menuItem", "attributes": { "AXTitle": "Disabled", "AXEnabled": false },
              "onPress": [ { "step": "activate", "application": "com.example.other" } ] } ] } ] } ] } },
    { "bundleIdentifier": "com.example.other", "name": "Other" }
  ],
  "frontmost": "com.example.editor"
})";

// Seeds an editor whose menu items run steps against a second application and against the test
// process itself, with the editor in front at the start.
class WorldMenuPressTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldMenuPressTest() {
    seed(kMenuSeed);
    // Indices follow the seed: 0 is "self", 1 the editor, 2 the other application. Both ids are
    // read in one query, so they describe the same list.
    query("pids", [this](World& world) {
      editor_ = world.runningApplications().at(1).pid;
      other_ = world.runningApplications().at(2).pid;
    });
  }
  AXError press(std::uint64_t id) {
    return query("press", [this, id](World& world) {
      return world.accessibility().performAction(AXUIElementRef{editor_, id}, "AXPress");
    });
  }
  pid_t editor_ = 0;
  pid_t other_ = 0;
};

// Menu bar 1, File 2, its items 3 and 4.
TEST_F(WorldMenuPressTest, APressRunsTheItemsStepsInOrderAndADisabledItemNone) {
  // The disabled item goes first, while the editor is still in front. After the enabled item has
  // activated the other application, a stray activation by this one could no longer be noticed.
  // The press itself still reports success.
  EXPECT_EQ(press(4), kAXErrorSuccess);
  EXPECT_EQ(query("front", [](World& world) { return world.frontmost(); }), std::optional<pid_t>(editor_));

  EXPECT_EQ(press(3), kAXErrorSuccess);
  // Everything is collected in one query and returned as a tuple, so the three parts describe the
  // same moment.
  auto state = query("state", [](World& world) {
    std::vector<std::string> kinds;
    for (const auto& event : world.journal()) {
      // The prefix test lets both "worldStep" and "worldStepFailed" through, and unrelated journal
      // entries are dropped so that they cannot disturb the comparison.
      if (event.kind == "axPerformAction" || event.kind.starts_with("worldStep")) kinds.push_back(event.kind);
    }
    return std::make_tuple(world.frontmost(), world.application(selfPid())->hidden, kinds);
  });
  EXPECT_EQ(std::get<0>(state), std::optional<pid_t>(other_));
  // "self" is the application itself; the step that failed did not stop
  // the one after it.
  EXPECT_TRUE(std::get<1>(state));
  // The first "axPerformAction" is the disabled item's press, with no step after it. The second is
  // the enabled item's: activating the other application succeeds, hiding "com.example.absent"
  // fails because no such application is seeded, and hiding "self" succeeds.
  EXPECT_EQ(std::get<2>(state), (std::vector<std::string>{"axPerformAction", "axPerformAction", "worldStep",
                                                          "worldStepFailed", "worldStep"}));
}

}  // namespace

// Assistive clients flip these without the application declaring them: the
// application element keeps its two switches, a window keeps "AXMain"; a
// button keeps none of them.
TEST_F(WorldWindowActionsTest, PlainSwitchesKeepWhatIsWritten) {
  // One row pairs an element with a switch and says whether it is kept. The same flag decides the
  // expected settable answer, the write's error and whether the value is read back.
  struct Case {
    std::uint64_t element;
    std::string attribute;
    bool kept;
  };
  const std::vector<Case> cases = {
      {AXUIElementRef::kApplicationElement, "AXEnhancedUserInterface", true},
      {AXUIElementRef::kApplicationElement, "AXManualAccessibility", true},
      {AXUIElementRef::kApplicationElement, "AXMain", false},
      {kFirstWindow, "AXMain", true},
      {kFirstWindow, "AXManualAccessibility", false},
      {kCloseButton, "AXMain", false},
  };
  for (const auto& each : cases) {
    // Names the attribute and element in a failure message, since the rows share the same
    // expectations.
    SCOPED_TRACE(each.attribute + " on " + std::to_string(each.element));
    auto settable = query("settable", [&](World& world) {
      return world.accessibility().isAttributeSettable(element(each.element), each.attribute);
    });
    // An element that does not keep the switch still answers the settable query, with false, and
    // does not leave the value empty.
    EXPECT_EQ(settable.value, std::optional<bool>(each.kept));
    // Writing true and then false shows that false is stored as a value; the read must return it,
    // not report a missing attribute.
    for (bool value : {true, false}) {
      EXPECT_EQ(write(each.element, each.attribute, value), each.kept ? kAXErrorSuccess : kAXErrorAttributeUnsupported);
      if (each.kept) {
        EXPECT_EQ(read(each.element, each.attribute).value, PropertyList(value));
      }
    }
  }
}

// A test's hook answers the settable query: a window whose size may not
// change, and a query that fails.
TEST_F(WorldWindowActionsTest, AHookAnswersTheSettableQuery) {
  // The hook is attached to the first window alone and is consulted before the world's own answer.
  // Returning no value passes the call on, so a hook has to name the calls it means to answer.
  query("hook", [this](World& world) {
    world.accessibility().setHook(element(kFirstWindow),
                                  [](const ElementCall& call) -> std::optional<AXAnswer<PropertyList>> {
                                    // The hook also receives other kinds of call on this element,
                                    // so it filters on the call's name before looking at the
                                    // attribute.
                                    if (call.call != "isAttributeSettable") return std::nullopt;
                                    if (call.name == "AXSize")
                                      return AXAnswer<PropertyList>{kAXErrorSuccess, PropertyList(false)};
                                    // An error with no value stands for a query that fails, as
                                    // opposed to one that succeeds and says false.
                                    if (call.name == "AXPosition")
                                      return AXAnswer<PropertyList>{kAXErrorCannotComplete, std::nullopt};
                                    return std::nullopt;
                                  });
  });
  auto settable = [&](const std::string& attribute) {
    return query("settable", [&](World& world) {
      return world.accessibility().isAttributeSettable(element(kFirstWindow), attribute);
    });
  };
  EXPECT_EQ(settable("AXSize").value, std::optional<bool>(false));
  EXPECT_EQ(settable("AXPosition").error, kAXErrorCannotComplete);
  // The hook declines this attribute, so the true comes from the world itself and shows that the
  // hook does not swallow the rest.
  EXPECT_EQ(settable("AXFullScreen").value, std::optional<bool>(true));
}
