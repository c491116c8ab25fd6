/*
 * Checks the simulated accessibility interface of a World against one JSON desktop, plus the depth
 * limit on element trees and the seed decoder's refusals of malformed ones. Each fixture test
 * starts from a freshly seeded desktop, puts questions to the world through query and ax, and
 * compares the returned values and error codes. Side effects are checked by a second route: the
 * world's journal, or an observer whose deliveries have to be drained with runUntilIdle before
 * they are read. Element ids, process ids and screen coordinates in the assertions all follow from
 * the seed, so an edit there can shift expectations in many tests at once.
 */
#include "SimulatedDesktop/WorldAccessibility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ApplicationServices/AXValue.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Element ids follow the order of this tree and the hit tests depend on its geometry. The editor's
// window covers x 100 to 700 and y 100 to 500, while the other application's window covers 0 to
// 300 both ways and starts in front, so the two overlap around the text field. The AXGroup entry
// gathers the value codings, a settable name, a parameterized answer and an unsupported
// notification.
constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "Notes", "frame": { "x": 100, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "attributes": { "AXTitle": "Editor" }, "children": [
        { "behaviour": "window", "window": 0, "children": [
          { "behaviour": "textField", "attributes": { "AXValue": "hello",
              "AXPosition": { "point": { "x": 110, "y": 150 } }, "AXSize": { "size": { "width": 300, "height": 30 } } } },
          { "behaviour": "button", "attributes": { "AXTitle": "Save",
              "AXPosition": { "point": { "x": 420, "y": 150 } }, "AXSize": { "size": { "width": 80, "height": 30 } } },
            "actions": [ { "name": "AXShowMenu", "description": "show menu" } ] },
          { "behaviour": "menuItem", "attributes": { "AXTitle": "Copy", "AXMenuItemCmdChar": "C",
              "AXMenuItemCmdModifiers": 0 } },
          { "role": "AXGroup", "attributes": { "AXDescription": "data", "AXEnabled": true, "AXValue": 2.5,
              "AXRows": [ 1, "two", false, null, 18446744073709551615 ], "AXInfo": { "dictionary": { "k": "v" } },
              "AXFrame": { "rect": { "x": 1, "y": 2, "width": 3, "height": 4 } },
              "AXVisibleCharacterRange": { "range": { "location": 1, "length": 2 } } },
            "settable": [ "AXDescription" ],
            "parameterized": { "AXLineForIndex": [ { "parameter": 3, "value": 1 } ] },
            "unsupportedNotifications": [ "AXMoved" ] }
        ] }
      ] } },
    { "bundleIdentifier": "com.example.other", "name": "Other",
      "windows": [ { "title": "Front", "frame": { "x": 0, "y": 0, "width": 300, "height": 300 } } ] }
  ],
  "trusted": [ "self" ]
})";

// Ids are handed out depth first: the application element is 0, its window 1, then the window's
// children 2 to 5 in seed order. Inserting an element in the seed renumbers those after it, and
// the first id free for an added element is 6.
constexpr std::uint64_t kWindow = 1;
constexpr std::uint64_t kField = 2;
constexpr std::uint64_t kButton = 3;
constexpr std::uint64_t kMenuItem = 4;
constexpr std::uint64_t kGroup = 5;

// Locations and lengths count UTF-16 units when the range is used on a text field. The type
// constant and the struct behind the pointer must agree, since the struct is passed by address.
PropertyList range(std::int64_t location, std::int64_t length) {
  Foundation::CFRange value{location, length};
  return *AXValueCreate(kAXValueTypeCFRange, &value);
}
PropertyList point(double x, double y) {
  Foundation::CGPoint value{x, y};
  return *AXValueCreate(kAXValueTypeCGPoint, &value);
}
// Negative sizes pass through here on purpose: size(-1, 300) still yields a value, so the refusal
// a test sees comes from the attribute write and not from this helper.
PropertyList size(double width, double height) {
  Foundation::CGSize value{width, height};
  return *AXValueCreate(kAXValueTypeCGSize, &value);
}

// GoogleTest builds a new fixture for each test, so injected errors, moved windows or a
// switched-off call in one test don't carry over to the next.
class WorldAccessibilityTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The seed has to be in place before the first query. The editor is at index 1 because the
  // "self" entry comes first, and other_ relies on the next seeded application getting the next
  // pid, so a new application between the two would break it.
  WorldAccessibilityTest() {
    seed(kSeed);
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
    other_ = editor_ + 1;
  }

  // Builds a reference without checking that the element exists, which lets tests ask for absent
  // ids such as 99. Id 0 is the application itself.
  AXUIElementRef element(std::uint64_t id) const { return {editor_, id}; }

  // Runs the question inside a world query and returns its result by value. The question is
  // captured by reference, which holds because query hands back the answer before this call ends.
  // Most callers name the lambda's parameter ax too, which hides this helper inside the lambda.
  template <class F>
  auto ax(F question) {
    return query("ax", [&question](World& world) { return question(world.accessibility()); });
  }

  // The answer pairs an error with an optional value. Comparing only the value still catches a
  // failed read, because an empty optional doesn't equal a PropertyList.
  AXAnswer<PropertyList> read(std::uint64_t id, const std::string& attribute) {
    return ax([&](WorldAccessibility& ax) { return ax.copyAttributeValue(element(id), attribute); });
  }
  // Taking a PropertyList lets callers pass a plain string or Number, which converts on the way
  // in.
  AXError write(std::uint64_t id, const std::string& attribute, const PropertyList& value) {
    return ax([&](WorldAccessibility& ax) { return ax.setAttributeValue(element(id), attribute, value); });
  }

  // The lambda returns by value, so this is a snapshot: events recorded afterwards don't show up
  // in a vector already taken.
  std::vector<WorldEvent> journal() {
    return query("journal", [](World& world) { return world.journal(); });
  }

  pid_t editor_ = 0;
  pid_t other_ = 0;
};

// Absence has several distinct answers here: an attribute without a value, an element that doesn't
// exist, a write to an attribute that isn't settable, and a parameterized attribute the element
// doesn't have.
TEST_F(WorldAccessibilityTest, ASeededTreeAnswersItsValuesChildrenAndParents) {
  auto order = ax([&](WorldAccessibility& ax) { return ax.elements(editor_); });
  EXPECT_EQ(order, (std::vector<AXUIElementRef>{element(0), element(kWindow), element(kField), element(kButton),
                                                element(kMenuItem), element(kGroup)}));
  EXPECT_EQ(read(0, "AXRole").value, PropertyList("AXApplication"));
  EXPECT_EQ(read(kWindow, "AXRole").value, PropertyList("AXWindow"));
  EXPECT_EQ(read(kField, "AXRole").value, PropertyList("AXTextField"));
  EXPECT_EQ(read(kMenuItem, "AXRole").value, PropertyList("AXMenuItem"));
  // Elements inside attribute values are wrapped by elementObject, so children and parents are
  // compared in that form and not as bare references.
  EXPECT_EQ(read(0, "AXChildren").value, PropertyList(PropertyList::Array{elementObject(element(kWindow))}));
  EXPECT_EQ(read(kGroup, "AXParent").value, elementObject(element(kWindow)));
  // The application element is the root, so its parent is a missing value and not an invalid
  // element.
  EXPECT_EQ(read(0, "AXParent").error, kAXErrorNoValue);

  // Every JSON coding of a value.
  EXPECT_EQ(read(kGroup, "AXEnabled").value, PropertyList(true));
  // Number kinds are kept apart: 2.5 decodes as float64 and 0 as int64.
  EXPECT_EQ(read(kGroup, "AXValue").value, PropertyList(Number::float64(2.5)));
  EXPECT_EQ(read(kMenuItem, "AXMenuItemCmdModifiers").value, PropertyList(Number::int64(0)));
  // 18446744073709551615 is the largest 64-bit unsigned value and doesn't fit int64, so it must
  // arrive as uint64, while the 1 at the front stays int64. The array also shows that order and
  // null entries survive decoding.
  EXPECT_EQ(read(kGroup, "AXRows").value,
            PropertyList(PropertyList::Array{Number::int64(1), "two", false, CoreFoundation::Null{},
                                             Number::uint64(18446744073709551615ULL)}));
  EXPECT_EQ(read(kGroup, "AXInfo").value, PropertyList(PropertyList::Dictionary{{"k", "v"}}));
  Foundation::CGRect frame{{1, 2}, {3, 4}};
  EXPECT_EQ(read(kGroup, "AXFrame").value, *AXValueCreate(kAXValueTypeCGRect, &frame));
  EXPECT_EQ(read(kGroup, "AXVisibleCharacterRange").value, range(1, 2));
  EXPECT_EQ(read(kGroup, "AXHelp").error, kAXErrorNoValue);
  // Id 99 isn't in the tree, so the element itself is invalid, whichever attribute is asked for.
  EXPECT_EQ(read(99, "AXRole").error, kAXErrorInvalidUIElement);

  // Settable names, parameterized answers.
  EXPECT_EQ(write(kGroup, "AXDescription", "new"), kAXErrorSuccess);
  EXPECT_EQ(read(kGroup, "AXDescription").value, PropertyList("new"));
  // Reading AXHelp gave kAXErrorNoValue above, but writing it is unsupported, since the seed
  // neither holds it nor lists it as settable.
  EXPECT_EQ(write(kGroup, "AXHelp", "x"), kAXErrorAttributeUnsupported);
  // The seed's table maps parameter 3 to 1 for AXLineForIndex. AXRangeForLine has no table on this
  // element, so it fails by name whatever the parameter.
  auto line = ax([&](WorldAccessibility& ax) {
    return std::pair{ax.copyParameterizedAttributeValue(element(kGroup), "AXLineForIndex", Number::int64(3)),
                     ax.copyParameterizedAttributeValue(element(kGroup), "AXRangeForLine", Number::int64(3))};
  });
  EXPECT_EQ(line.first.value, PropertyList(Number::int64(1)));
  EXPECT_EQ(line.second.error, kAXErrorParameterizedAttributeUnsupported);
}

// All the edits run inside one question, so each step sees the result of the one before it. The
// results are carried out in a tuple and checked afterwards.
TEST_F(WorldAccessibilityTest, ControlsFindAddAndEditElements) {
  auto [button, notes, paste, added, children, edited, refused] = ax([&](WorldAccessibility& ax) {
    auto button = ax.findElement(editor_, "AXButton");
    auto notes = ax.findElement(editor_, "AXWindow", "Notes");
    // The only menu item is titled "Copy", so the title filter leaves nothing and the result is
    // nullopt.
    auto paste = ax.findElement(editor_, "AXMenuItem", "Paste");
    ElementDescription extra;
    extra.behaviour = ElementBehaviour::button;
    // The added button brings one default child along. The button takes id 6 and the child id 7,
    // which the later AXParent read of element 7 confirms.
    extra.children.emplace_back();
    auto added = ax.addElement(element(kWindow), extra);
    auto children = ax.copyAttributeValue(element(kWindow), "AXChildren");
    // Passing nullopt removes the attribute, so the read that follows reports no value instead of
    // the seeded "data".
    ax.setAttribute(element(kGroup), "AXDescription", std::nullopt);
    auto edited = ax.copyAttributeValue(element(kGroup), "AXDescription");
    bool refused = false;
    try {
      // A parent that doesn't exist is reported by an exception and not by an AXError, so it is
      // caught inside the question and turned into a flag.
      ax.addElement(element(99), extra);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    return std::tuple{button, notes, paste, added, children, edited, refused};
  });
  EXPECT_EQ(button, element(kButton));
  // A window element's title is its window's.
  EXPECT_EQ(notes, element(kWindow));
  EXPECT_EQ(paste, std::nullopt);
  EXPECT_EQ(added, element(6));
  ASSERT_TRUE(children.value);
  // An added element goes after the existing children, hence the check on the last entry.
  EXPECT_EQ(children.value->get<PropertyList::Array>()->back(), elementObject(element(6)));
  EXPECT_EQ(read(7, "AXParent").value, elementObject(element(6)));
  EXPECT_EQ(edited.error, kAXErrorNoValue);
  EXPECT_TRUE(refused);
}

// Follows one field through a chain of writes, where each expected range depends on the text and
// selection left by the previous step.
TEST_F(WorldAccessibilityTest, ATextFieldCountsInUTF16AndFiresItsChanges) {
  auto observed = std::make_shared<std::vector<std::string>>();
  // The handler shares ownership of the vector, so a delivery can still append safely to live
  // storage however long the observer keeps the handler.
  auto handler = std::make_shared<const std::function<void(const ObserverEvent&)>>(
      [observed](const ObserverEvent& event) { observed->push_back(event.notification); });
  ax([&](WorldAccessibility& ax) {
    // Deliveries are queued on the main loop, so observed may be read only after runUntilIdle has
    // drained it.
    auto observer = *ax.createObserver(editor_, {mainLoop().executor(), handler}).value;
    ax.addNotification(observer, element(kField), "AXValueChanged");
    ax.addNotification(observer, element(kField), "AXSelectedTextChanged");
    return 0;
  });

  // The emoji lies outside the basic plane and takes two UTF-16 units, so the text counts 1 + 2 +
  // 1 + 1 = 5, although it has four code points.
  EXPECT_EQ(write(kField, "AXValue", "a\U0001F600bc"), kAXErrorSuccess);
  EXPECT_EQ(read(kField, "AXNumberOfCharacters").value, PropertyList(Number::int64(5)));
  // Writing the value puts the caret at its end.
  EXPECT_EQ(read(kField, "AXSelectedTextRange").value, range(5, 0));
  // Location 1, length 2 covers exactly the emoji's surrogate pair.
  EXPECT_EQ(write(kField, "AXSelectedTextRange", range(1, 2)), kAXErrorSuccess);
  EXPECT_EQ(read(kField, "AXSelectedText").value, PropertyList("\U0001F600"));
  // 4 + 2 = 6 runs past the 5 units of text, so the range is refused. The selection stays at (1,
  // 2), which the replacement below depends on.
  EXPECT_EQ(write(kField, "AXSelectedTextRange", range(4, 2)), kAXErrorIllegalArgument);
  // A number isn't accepted as the field's text, and the old text stays in place.
  EXPECT_EQ(write(kField, "AXValue", Number::int64(3)), kAXErrorIllegalArgument);

  // Writing the selected text replaces the selection.
  EXPECT_EQ(write(kField, "AXSelectedText", "XY"), kAXErrorSuccess);
  EXPECT_EQ(read(kField, "AXValue").value, PropertyList("aXYbc"));
  EXPECT_EQ(read(kField, "AXSelectedTextRange").value, range(3, 0));

  // Range (1, 3) of "aXYbc" is "XYb". Range (3, 5) would end at 8, beyond the length of 5, and
  // fails instead of being cut short.
  auto pieces = ax([&](WorldAccessibility& ax) {
    return std::vector{ax.copyParameterizedAttributeValue(element(kField), "AXStringForRange", range(1, 3)),
                       ax.copyParameterizedAttributeValue(element(kField), "AXStringForRange", range(3, 5))};
  });
  EXPECT_EQ(pieces[0].value, PropertyList("XYb"));
  EXPECT_EQ(pieces[1].error, kAXErrorIllegalArgument);
  // The character count is derived from the text, so it can be read but not set.
  auto settable = ax([&](WorldAccessibility& ax) {
    return std::vector{*ax.isAttributeSettable(element(kField), "AXValue").value,
                       *ax.isAttributeSettable(element(kField), "AXSelectedText").value,
                       *ax.isAttributeSettable(element(kField), "AXNumberOfCharacters").value};
  });
  EXPECT_EQ(settable, (std::vector<bool>{true, true, false}));

  runUntilIdle();
  // The comparison is exact and ordered, so a missing, extra or swapped notification from any of
  // the writes above fails here, the two refused ones included.
  EXPECT_EQ(*observed, (std::vector<std::string>{"AXValueChanged", "AXSelectedTextChanged", "AXValueChanged",
                                                 "AXSelectedTextChanged"}));
}

// The journal may tell that a text was written, of what kind and how long, but not the text
// itself.
TEST_F(WorldAccessibilityTest, AWrittenTextNeverReachesTheJournal) {
  const std::string secret = "correct horse battery staple";
  ASSERT_EQ(write(kField, "AXValue", secret), kAXErrorSuccess);
  // The first write left the caret at the end, so this one inserts a second copy there. It covers
  // the other route by which text enters a field.
  ASSERT_EQ(write(kField, "AXSelectedText", secret), kAXErrorSuccess);
  std::vector<std::string> lines;
  bool sawWrite = false;
  for (const auto& event : journal()) {
    lines.push_back(describe(event));
    if (event.kind == "axSetAttribute" && event.fields.at("attribute") == "AXValue") {
      sawWrite = true;
      EXPECT_EQ(event.fields.at("kind"), "string");
      // The sample is plain ASCII, 28 characters long, so its byte count and its UTF-16 length are
      // the same number.
      EXPECT_EQ(event.fields.at("length"), std::to_string(secret.size()));
    }
  }
  // Without this flag the test would pass even if no AXValue write had been journaled at all.
  EXPECT_TRUE(sawWrite);
  // The rendered line of every event is searched, so the word is caught in whichever field it
  // might turn up.
  for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr("horse"))) << line;
}

// Reads and writes on the window element act on the world's own window, so changes are checked
// through World as well as through the accessibility calls.
TEST_F(WorldAccessibilityTest, AWindowElementIsItsWorldWindow) {
  auto window = query("window", [this](World& world) { return world.application(editor_)->windows.at(0); });
  EXPECT_EQ(read(kWindow, "AXTitle").value, PropertyList("Notes"));
  EXPECT_EQ(read(kWindow, "AXPosition").value, point(100, 100));
  EXPECT_EQ(read(kWindow, "AXSize").value, size(600, 400));

  EXPECT_EQ(write(kWindow, "AXPosition", point(20, 40)), kAXErrorSuccess);
  EXPECT_EQ(write(kWindow, "AXSize", size(500, 300)), kAXErrorSuccess);
  // A negative width is refused, and so is a size value offered as a position. Neither changes the
  // frame, which is compared after both.
  EXPECT_EQ(write(kWindow, "AXSize", size(-1, 300)), kAXErrorIllegalArgument);
  EXPECT_EQ(write(kWindow, "AXPosition", size(1, 1)), kAXErrorIllegalArgument);
  auto frame = query("frame", [window](World& world) { return world.window(window)->frame; });
  EXPECT_EQ(frame, (Foundation::CGRect{{20, 40}, {500, 300}}));
  auto fired = journal();
  std::vector<std::string> notifications;
  for (const auto& event : fired) {
    if (event.kind == "axNotification") notifications.push_back(event.fields.at("notification"));
  }
  // The journal records notifications even though this test registers no observer. Two accepted
  // writes give two entries; the two refused ones add nothing.
  EXPECT_EQ(notifications, (std::vector<std::string>{"AXMoved", "AXResized"}));

  // AXRaise orders it in front of the other application's window.
  auto front = [this] { return query("front", [](World& world) { return world.windowList(false).front().name; }); };
  EXPECT_EQ(front(), "Front");
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.performAction(element(kWindow), "AXRaise"); }), kAXErrorSuccess);
  EXPECT_EQ(front(), "Notes");

  // The private call answers the window's number; switched off it is absent.
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.getWindow(element(kWindow)); }).value, window);
  // A text field is not a window element, so it has no window number to give, even though it lies
  // inside a window.
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.getWindow(element(kField)); }).error, kAXErrorFailure);
  EXPECT_EQ(ax([&](WorldAccessibility& ax) {
              // The switch is thrown in the same question as the second call, on the very element
              // that answered just before, so only the switch can explain the different result.
              ax.setPrivateWindowCall(false);
              return ax.getWindow(element(kWindow));
            }).error,
            kAXErrorNotImplemented);
}

TEST_F(WorldAccessibilityTest, PressesAreJournaledAndActionsDescribed) {
  auto [names, description, implied, pressed, unknown] = ax([&](WorldAccessibility& ax) {
    // The braced list is evaluated left to right, so the menu item's press happens before the text
    // field's refused one.
    return std::tuple{ax.copyActionNames(element(kButton)), ax.copyActionDescription(element(kButton), "AXShowMenu"),
                      ax.copyActionDescription(element(kButton), "AXPress"),
                      ax.performAction(element(kMenuItem), "AXPress"), ax.performAction(element(kField), "AXPress")};
  });
  // The button's own AXPress comes first, followed by the action the seed adds.
  EXPECT_EQ(names.value, (PropertyList::Array{"AXPress", "AXShowMenu"}));
  EXPECT_EQ(description.value, "show menu");
  // An action without a description of its own is still a success, with an empty value; only the
  // seeded action carries text.
  EXPECT_EQ(implied.error, kAXErrorSuccess);
  EXPECT_FALSE(implied.value);
  EXPECT_EQ(pressed, kAXErrorSuccess);
  EXPECT_EQ(unknown, kAXErrorActionUnsupported);
  auto events = journal();
  // Takes the first action in the journal, which is the menu item's press. Nothing here says
  // whether a refused action is journaled.
  auto press =
      std::find_if(events.begin(), events.end(), [](const WorldEvent& e) { return e.kind == "axPerformAction"; });
  ASSERT_NE(press, events.end());
  EXPECT_EQ(press->fields.at("action"), "AXPress");
  EXPECT_EQ(press->fields.at("element"), std::to_string(kMenuItem));
  EXPECT_EQ(press->pid, editor_);
}

TEST_F(WorldAccessibilityTest, TheHitTestFindsTheDeepestElementHoldingThePoint) {
  struct Row {
    AXUIElementRef application;
    float x, y;
    AXAnswer<AXUIElementRef> expected;
  };
  const AXUIElementRef systemWide{0, 0};
  // Asked of the editor, (150, 160) finds its field even though another window covers that spot,
  // because only the editor's tree is searched. Asked system-wide, the front window wins, and
  // since that application has no tree its application element answers. The field spans x 110 to
  // 410 and the button 420 to 500, both y 150 to 180, so (650, 450) falls through to the window.
  const std::vector<Row> rows{
      {element(0), 150, 160, {kAXErrorSuccess, element(kField)}},
      {element(0), 450, 170, {kAXErrorSuccess, element(kButton)}},
      {element(0), 650, 450, {kAXErrorSuccess, element(kWindow)}},
      {element(0), 900, 900, {kAXErrorNoValue, std::nullopt}},
      // The other application's window lies in front at (150, 160)...
      {systemWide, 150, 160, {kAXErrorSuccess, AXUIElementRef{other_, 0}}},
      // ... but not at (450, 170).
      {systemWide, 450, 170, {kAXErrorSuccess, element(kButton)}},
      {systemWide, 1400, 900, {kAXErrorNoValue, std::nullopt}},
  };
  for (const auto& row : rows) {
    auto answer = ax([&](WorldAccessibility& ax) { return ax.copyElementAtPosition(row.application, row.x, row.y); });
    EXPECT_EQ(answer.error, row.expected.error) << row.x << "," << row.y;
    EXPECT_EQ(answer.value, row.expected.value) << row.x << "," << row.y;
  }
}

// A hidden application's windows are off screen: the system-wide hit test
// passes through them to the window behind, and finds them again once the
// application is shown.
TEST_F(WorldAccessibilityTest, TheHitTestPassesThroughAHiddenApplicationsWindows) {
  const AXUIElementRef systemWide{0, 0};
  // Sets the hidden state first and then asks at a point inside both windows, so the answer shows
  // which of them currently counts.
  auto hitAfter = [&](bool hidden) {
    query("hide", [&](World& world) { world.setHidden(other_, hidden); });
    return ax([&](WorldAccessibility& ax) { return ax.copyElementAtPosition(systemWide, 150, 160); });
  };
  auto hidden = hitAfter(true);
  EXPECT_EQ(hidden.error, kAXErrorSuccess);
  EXPECT_EQ(hidden.value, element(kField));
  // Where only the hidden window was, nothing is found.
  auto nothing = ax([&](WorldAccessibility& ax) { return ax.copyElementAtPosition(systemWide, 50, 50); });
  EXPECT_EQ(nothing.error, kAXErrorNoValue);
  auto shown = hitAfter(false);
  EXPECT_EQ(shown.error, kAXErrorSuccess);
  EXPECT_EQ(shown.value, (AXUIElementRef{other_, 0}));
}

// Errors are injected at three widths, for one attribute, one element and a whole application, and
// lifted again by passing nullopt.
TEST_F(WorldAccessibilityTest, InjectedErrorsAnswerPerElementAttributeAndApplication) {
  ax([&](WorldAccessibility& ax) {
    ax.injectAttributeError(element(kField), "AXValue", kAXErrorAttributeUnsupported);
    ax.injectError(element(kButton), kAXErrorInvalidUIElement);
    return 0;
  });
  EXPECT_EQ(read(kField, "AXValue").error, kAXErrorAttributeUnsupported);
  EXPECT_EQ(read(kField, "AXRole").error, kAXErrorSuccess);
  EXPECT_EQ(read(kButton, "AXRole").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.getPid(element(kButton)); }).error, kAXErrorInvalidUIElement);
  ax([&](WorldAccessibility& ax) {
    ax.injectApplicationError(editor_, kAXErrorAPIDisabled);
    return 0;
  });
  // The window had no error of its own, so this one comes from the application.
  EXPECT_EQ(read(kWindow, "AXRole").error, kAXErrorAPIDisabled);
  ax([&](WorldAccessibility& ax) {
    ax.injectApplicationError(editor_, std::nullopt);
    ax.injectError(element(kButton), std::nullopt);
    return 0;
  });
  // The role is back only because both the application's and the button's error were lifted. The
  // field's AXValue error stays in place, which is why the last check reads AXRole.
  EXPECT_EQ(read(kButton, "AXRole").value, PropertyList("AXButton"));

  // A registered real process has no tree: nobody answers there.
  EXPECT_EQ(ax([&](WorldAccessibility& ax) {
              return ax.copyAttributeValue({::getpid(), 0}, "AXRole");
            }).error,
            kAXErrorCannotComplete);
  // An ended application's elements are gone.
  query("quit", [this](World& world) { world.terminate(editor_); });
  EXPECT_EQ(read(kField, "AXRole").error, kAXErrorInvalidUIElement);
}

// As on the platform, an element keeps its pid readable after its
// application ended; every other read of it is invalid, and an observer of
// that pid is refused as one of an ended process.
TEST_F(WorldAccessibilityTest, AnEndedApplicationsElementsKeepOnlyTheirPidReadable) {
  query("quit", [this](World& world) { world.terminate(editor_); });
  struct Row {
    AXUIElementRef element;
    AXAnswer<pid_t> expected;
  };
  // The answer depends on the pid alone: a pid the world has known is echoed back even for element
  // 999, an unknown one is invalid, and the system-wide reference is an illegal argument.
  const std::vector<Row> rows{
      {element(0), {kAXErrorSuccess, editor_}},
      {element(kField), {kAXErrorSuccess, editor_}},
      // The element only names the pid: one the tree never had does too.
      {element(999), {kAXErrorSuccess, editor_}},
      // A pid the world never knew names no element; the system-wide one has none.
      {{4'999'999, 0}, {kAXErrorInvalidUIElement, std::nullopt}},
      {{0, 0}, {kAXErrorIllegalArgument, std::nullopt}},
  };
  for (const auto& row : rows) {
    auto answer = ax([&](WorldAccessibility& ax) { return ax.getPid(row.element); });
    EXPECT_EQ(answer.error, row.expected.error) << row.element.pid << "/" << row.element.element;
    EXPECT_EQ(answer.value, row.expected.value) << row.element.pid << "/" << row.element.element;
  }
  EXPECT_EQ(read(kField, "AXRole").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(read(0, "AXTitle").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(write(kField, "AXValue", PropertyList("x")), kAXErrorInvalidUIElement);
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.copyAttributeNames(element(kField)); }).error,
            kAXErrorInvalidUIElement);
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.performAction(element(kButton), "AXPress"); }),
            kAXErrorInvalidUIElement);
  Dispatch::DispatchQueue observerQueue("observer");
  auto handler = std::make_shared<const std::function<void(const ObserverEvent&)>>([](const ObserverEvent&) {});
  EXPECT_EQ(ax([&](WorldAccessibility& ax) {
              // The rows above show that this read still succeeds after the end, so the fallback 0
              // isn't taken and createObserver gets the ended application's real pid.
              auto pid = ax.getPid(element(kField)).value.value_or(0);
              return ax.createObserver(pid, {observerQueue.executor(), handler}).error;
            }),
            kAXErrorIllegalArgument);
}

// The call doesn't wait; the time it would have waited is written to the journal. The element's
// time-out beats the application's, which beats the system-wide one, and with none set it is 6
// seconds.
TEST_F(WorldAccessibilityTest, ANotAnsweringApplicationFailsAtOnceNamingTheTimeOutItWouldHaveTaken) {
  struct Row {
    std::optional<float> systemWide, application, element;
    std::string expected;
  };
  // The time-outs persist between rows, so order matters. The last row makes the same calls as the
  // third, but runs after 0.25 was set on the field, so it proves that 0 clears the earlier
  // setting and 2.0 applies again.
  const std::vector<Row> rows{
      {std::nullopt, std::nullopt, std::nullopt, std::to_string(6.0F)},
      {1.5F, std::nullopt, std::nullopt, std::to_string(1.5F)},
      {1.5F, 2.0F, std::nullopt, std::to_string(2.0F)},
      {1.5F, 2.0F, 0.25F, std::to_string(0.25F)},
      // 0 restores the default of the level.
      {1.5F, 2.0F, 0.0F, std::to_string(2.0F)},
  };
  for (const auto& row : rows) {
    auto [answer, event] = query("not answering", [&](World& world) {
      auto& ax = world.accessibility();
      // The previous row left the application not answering. It is switched back so that the
      // time-outs are set on an answering application, and switched off again only for the read.
      ax.setNotAnswering(editor_, false);
      EXPECT_EQ(ax.setMessagingTimeout({0, 0}, row.systemWide.value_or(0)), kAXErrorSuccess);
      EXPECT_EQ(ax.setMessagingTimeout(element(0), row.application.value_or(0)), kAXErrorSuccess);
      EXPECT_EQ(ax.setMessagingTimeout(element(kField), row.element.value_or(0)), kAXErrorSuccess);
      ax.setNotAnswering(editor_, true);
      auto answer = ax.copyAttributeValue(element(kField), "AXValue");
      // The event is fetched in the same question as the read, so the last journal entry is the
      // one that read produced.
      return std::pair{answer, world.journal().back()};
    });
    EXPECT_EQ(answer.error, kAXErrorCannotComplete);
    EXPECT_EQ(event.kind, "axNotAnswering");
    EXPECT_EQ(event.fields.at("call"), "copyAttributeValue");
    EXPECT_EQ(event.fields.at("timeout"), row.expected);
  }
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.setMessagingTimeout(element(kField), -1); }),
            kAXErrorIllegalArgument);
}

TEST_F(WorldAccessibilityTest, ObserversRegisterWithThePlatformsErrorsAndHearTheApplicationEnd) {
  // The handler appends from the observer queue while the test reads from its own thread, so the
  // list is guarded by a mutex.
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
  };
  auto heard = std::make_shared<Heard>();
  // Deliveries go to a queue of the test's own, never the world's.
  Dispatch::DispatchQueue observerQueue("observer");
  auto handler = std::make_shared<const std::function<void(const ObserverEvent&)>>([heard](const ObserverEvent& event) {
    std::lock_guard lock(heard->mutex);
    heard->events.push_back(event.processEnded ? "ended" : event.notification);
  });
  auto results = ax([&](WorldAccessibility& ax) {
    // The results are in call order: unknown pid, first registration, the same one repeated, a
    // notification the seed marks unsupported, an element of another application, removal of
    // something not registered, and an observer handle that doesn't exist.
    std::vector<AXError> results;
    results.push_back(ax.createObserver(4'999'999, {observerQueue.executor(), handler}).error);
    auto observer = *ax.createObserver(editor_, {observerQueue.executor(), handler}).value;
    results.push_back(ax.addNotification(observer, element(kField), "AXTitleChanged"));
    results.push_back(ax.addNotification(observer, element(kField), "AXTitleChanged"));
    results.push_back(ax.addNotification(observer, element(kGroup), "AXMoved"));
    results.push_back(ax.addNotification(observer, {other_, 0}, "AXMoved"));
    results.push_back(ax.removeNotification(observer, element(kField), "AXMoved"));
    results.push_back(ax.addNotification(observer + 100, element(kField), "AXMoved"));
    ax.post(element(kField), "AXTitleChanged");
    // Registering the field for AXMoved failed or wasn't tried with a valid observer, so this post
    // must not be heard. Only AXTitleChanged is delivered.
    ax.post(element(kField), "AXMoved");
    return results;
  });
  EXPECT_EQ(results,
            (std::vector<AXError>{kAXErrorIllegalArgument, kAXErrorSuccess, kAXErrorNotificationAlreadyRegistered,
                                  kAXErrorNotificationUnsupported, kAXErrorIllegalArgument,
                                  kAXErrorNotificationNotRegistered, kAXErrorInvalidUIElementObserver}));
  query("quit", [this](World& world) { world.terminate(editor_); });
  // Deliveries are asynchronous, so both the title change and the end have to be drained before
  // the list is compared.
  runUntilIdle();
  std::lock_guard lock(heard->mutex);
  EXPECT_EQ(heard->events, (std::vector<std::string>{"AXTitleChanged", "ended"}));
  // The application's end also drops its registrations; the test doesn't remove any itself.
  EXPECT_EQ(ax([](WorldAccessibility& ax) { return ax.registrationCount(); }), 0u);
}

// Trees are bounded at 256 levels: a chain of 256 is taken, one of 257 is not.
TEST_F(WorldAccessibilityTest, ATreeDeeperThan256LevelsIsRefused) {
  // The root counts as level 1 and each pass adds one child below the last, so chain(256) makes
  // 255 passes. Keeping a pointer into the children is fine because each vector gets a single
  // element and isn't grown again.
  auto chain = [](std::size_t levels) {
    ElementDescription root;
    ElementDescription* last = &root;
    for (std::size_t level = 1; level < levels; ++level) {
      last->children.emplace_back();
      last = &last->children.back();
    }
    return root;
  };
  EXPECT_EQ(checkElementTree(chain(256), 0), std::nullopt);
  EXPECT_EQ(checkElementTree(chain(257), 0), "the element tree is deeper than 256 levels");
  auto launched = query("launch", [&](World& world) {
    ApplicationDescription deep{std::string("com.example.deep"), std::nullopt, "Deep"};
    deep.tree = chain(256);
    auto pid = world.launch(deep);
    deep.tree = chain(257);
    bool refused = false;
    // Counted after the first launch, so the comparison shows that the refused launch left no
    // application behind.
    auto before = world.runningApplications().size();
    try {
      world.launch(deep);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    // Below the 255th level one more level fits; below the 256th none does.
    world.accessibility().addElement({pid, 254}, ElementDescription{});
    bool tooDeep = false;
    try {
      world.accessibility().addElement({pid, 255}, ElementDescription{});
    } catch (const std::invalid_argument&) {
      tooDeep = true;
    }
    return std::tuple{world.accessibility().elements(pid).size(), refused, world.runningApplications().size() == before,
                      tooDeep};
  });
  // 256 elements from the launch plus the one accepted addition make 257, so the refused addition
  // left nothing in the tree.
  EXPECT_EQ(launched, std::tuple(std::size_t{257}, true, true, true));
}

// The tree is a JSON fragment and expected is a part of the error message, usually the path to the
// faulty place. The name becomes part of the test's name.
struct BadTreeCase {
  const char* name;
  const char* tree;
  const char* expected;
};

class BadTreeSeedTest : public ::testing::TestWithParam<BadTreeCase> {};

TEST_P(BadTreeSeedTest, IsRefusedNamingWhere) {
  // Wraps the fragment as the tree of an application with exactly one window, so window number 0
  // would be valid and 1 is the first out of range.
  std::string json = std::string(R"({"applications":[{"bundleIdentifier":"com.example.a","name":"A",)"
                                 R"("windows":[{"title":"W","frame":{"x":0,"y":0,"width":1,"height":1}}],"tree":)") +
                     GetParam().tree + "}]}";
  try {
    // Decoding has to throw WorldSeedError. Returning normally is recorded as a failure, and an
    // exception of another type isn't caught here, so GoogleTest reports it.
    decodeWorldSeed(json);
    ADD_FAILURE() << "accepted";
  } catch (const WorldSeedError& error) {
    EXPECT_THAT(error.message(), HasSubstr(GetParam().expected));
  }
}

// A window behaviour and a window number must come together, so either one alone is refused at the
// element. An object standing for a value must have a single recognised key, and a range's
// location must be whole. GoogleTest accepts only letters, digits and underscores in the names,
// and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Trees, BadTreeSeedTest,
    ::testing::Values(
        BadTreeCase{"windowOutOfRange", R"({"children":[{"behaviour":"window","window":1}]})",
                    "tree.children[0].window"},
        BadTreeCase{"windowNegative", R"({"children":[{"behaviour":"window","window":-1}]})",
                    "tree.children[0].window"},
        BadTreeCase{"windowWithoutNumber", R"({"children":[{"behaviour":"window"}]})", "tree.children[0]"},
        BadTreeCase{"numberWithoutWindow", R"({"children":[{"behaviour":"button","window":0}]})", "tree.children[0]"},
        BadTreeCase{"unknownBehaviour", R"({"behaviour":"slider"})", "behaviour"},
        BadTreeCase{"twoKeyObject", R"({"attributes":{"AXFrame":{"point":{"x":1,"y":2},"size":{}}}})", "one key"},
        BadTreeCase{"fractionalRange", R"({"attributes":{"AXR":{"range":{"location":1.5,"length":2}}}})", "location"},
        BadTreeCase{"unknownObject", R"({"attributes":{"AXR":{"colour":1}}})", "one key"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
