// "windowManagement.setWindowBounds" through the registry: other
// applications' windows over accessibility (checks, writes, repeats,
// clamping, the switches undone, the space move by a held drag) and our
// own windows through AppKit.
#include "TolvaneDesktopApp/WindowManagement/WindowManagementSetWindowBoundsHandler.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementQueryHandlers.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

using Foundation::CGRect;
using namespace std::chrono_literals;

// A first screen with three spaces, a second screen; an editor with a
// document on the third space, a window with a maximum size, a window in
// full screen and a sheet (its window elements 1 to 4).
constexpr const char* kBoundsSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "spaces": 3, "name": "Built-in" },
    { "frame": { "x": 1512, "y": 0, "width": 1920, "height": 1080 }, "name": "Studio" }
  ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [
        { "title": "Document", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 }, "space": 3 },
        { "title": "Limited", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 }, "space": 3,
          "maxSize": { "width": 500, "height": 300 } },
        { "title": "Full", "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "space": 3 },
        { "title": "Sheet", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 }, "space": 3 }
      ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 1, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 2, "attributes": { "AXSubrole": "AXStandardWindow", "AXFullScreen": true } },
        { "behaviour": "window", "window": 3, "role": "AXSheet", "attributes": { "AXSubrole": "AXStandardWindow" } }
      ] } }
  ],
  "trusted": [ "self" ]
})";

// The fixture seeds the simulated desktop and builds a handler table in which the bounds handler
// is the one slot replaced. Tests send JSON through set() and then judge the reply, the window's
// state in the world and the journal of accessibility writes. Each test gets a fresh fixture, but
// within one test the journal and the window frames carry over from request to request.
class SetWindowBoundsTest : public tolvane::testing::WindowManagementFixture {
 protected:
  SetWindowBoundsTest() {
    start(kBoundsSeed);
    // The editor's windows are seeded on space 3, so it has to be the current one. Requests
    // without a desktopId then concern windows on the space in view, and "3|Built-in" means no
    // move.
    spaces().setCurrent(3);
    editor_ = pidOf("com.example.Editor");
    // The numbers stand in seed order, so numbers_[0] is "Document" and numbers_[3] is "Sheet".
    // The accessibility element of window n is n + 1, because element 0 is the application itself.
    numbers_ =
        query("numbers", [pid = editor_](SimulatedDesktop::World& world) { return world.application(pid)->windows; });
    installSpaceHotKeys();
    auto slots = RequestHandlerSlots::notImplemented();
    replaceSetWindowBoundsHandler(slots);
    table_ = makeRequestHandlerTable(slots);
    // Taken last, so that the setup does not count towards the milliseconds that writes() reports.
    start_ = time().continuous()->now();
  }
  // Joins process id and window number with an underscore, the form the handler takes apart again.
  // The index is checked by at(), so a wrong one throws.
  std::string id(std::size_t window) const {
    return std::to_string(editor_) + "_" + std::to_string(numbers_.at(window));
  }
  Reply set(const std::string& input) { return call(table_, "windowManagement.setWindowBounds", input); }
  // Returns a copy of the window's state at this moment. Call it again after a request, as an
  // earlier copy does not follow the changes. The window must still exist, since the look-up is
  // dereferenced unchecked.
  SimulatedDesktop::Window window(std::size_t index) {
    return query("window",
                 [number = numbers_.at(index)](SimulatedDesktop::World& world) { return *world.window(number); });
  }
  // The writes of the editor's elements: "<element> <attribute>" and the
  // milliseconds since the test began.
  std::vector<std::pair<std::string, std::int64_t>> writes() {
    // The lambda returns the journal by value, so the loop below works on a copy that the world
    // can no longer change.
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    std::vector<std::pair<std::string, std::int64_t>> found;
    for (const auto& event : journal) {
      if (event.pid != editor_ || event.kind != "axSetAttribute") continue;
      // Event times and start_ are both counted from the clock's origin. The cast cuts to whole
      // milliseconds, so a write 0.9 ms after the start is reported as 0.
      auto since = std::chrono::nanoseconds(event.time) - start_.sinceOrigin;
      found.emplace_back(event.fields.at("element") + " " + event.fields.at("attribute"),
                         std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    return found;
  }
  // Leaves out element 0, the application, whose accessibility switches are written around every
  // request that reaches it. "0 AXManualAccessibility" is dropped and "1 AXSize" is kept, in
  // journal order and from the start of the test.
  std::vector<std::string> windowWrites() {
    std::vector<std::string> names;
    for (const auto& [name, when] : writes()) {
      if (name.rfind("0 ", 0) != 0) names.push_back(name);
    }
    return names;
  }
  // A missing value, one that is not a boolean and false all read as "off", so the tests need not
  // tell an attribute never written from one set back.
  std::string manualAccessibility() {
    auto value = attributeValue(editor_, 0, "AXManualAccessibility");
    return value && value->get<bool>() && *value->get<bool>() ? "on" : "off";
  }

  pid_t editor_ = 0;
  std::vector<SimulatedDesktop::WindowNumber> numbers_;
  RequestHandlerTable table_;
  ClockInstant start_;
};

// The five texts are one part, three parts, a process id that is no number, a window number of
// 2^32, which is one more than 32 unsigned bits hold, and no text at all. The bounds are empty
// too, which would be refused as "Invalid target rect", so this error also shows that the id is
// judged first.
TEST_F(SetWindowBoundsTest, IdsThatAreNoWindowIdAreRefused) {
  EXPECT_EQ(table_.at("windowManagement.setWindowBounds"), &handleRequest<WindowManagementSetWindowBoundsHandler>);
  for (const char* text : {"1", "1_2_3", "a_2", "1_4294967296", ""}) {
    EXPECT_EQ(set(std::string(R"({"id":")") + text + R"(","bounds":{}})").error,
              std::string("Cannot extract window id and pid from ") + text);
  }
}

TEST_F(SetWindowBoundsTest, TheWindowMovesAndResizesInsideTheVisibleFrame) {
  auto reply =
      set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":0,"y":0},"size":{"width":756,"height":949}}})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  // The position counts from the corner of the visible frame, which begins 33 below the top of the
  // screen. So y 0 becomes 33, and 33 + 949 = 982 ends exactly at the bottom edge.
  EXPECT_EQ(window(0).frame, (CGRect{{0, 33}, {756, 949}}));
  // One round of writes is size, position, size. Three entries mean that the first round took and
  // no second one followed.
  EXPECT_EQ(windowWrites(), (std::vector<std::string>{"1 AXSize", "1 AXPosition", "1 AXSize"}));
  // Only x: the rest stays.
  set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":10}}})");
  // The x is again counted from the visible frame, whose left edge is 0 here, while y, width and
  // height come from the window's present frame.
  EXPECT_EQ(window(0).frame, (CGRect{{10, 33}, {756, 949}}));
  // Bounds that name neither a position nor a size are an error, not a request to leave the window
  // as it is.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{}})").error, "Invalid target rect");
}

TEST_F(SetWindowBoundsTest, AWindowInFullScreenAlreadyIsLeftAlone) {
  // Window 2 is seeded with AXFullScreen true. The bounds are the string "fullscreen" here, in
  // place of an object.
  EXPECT_EQ(set(R"({"id":")" + id(2) + R"(","bounds":"fullscreen"})").json, "<none>");
  EXPECT_TRUE(windowWrites().empty());
  // A window not in full screen enters it.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":"fullscreen"})").json, "<none>");
  // The journal covers the whole test, so this single entry also confirms that the first request
  // wrote nothing. Full screen is entered by its own attribute, without any write of size or
  // position.
  EXPECT_EQ(windowWrites(), std::vector<std::string>{"1 AXFullScreen"});
  EXPECT_TRUE(
      query("full", [number = numbers_[0]](SimulatedDesktop::World& world) { return world.isFullScreen(number); }));
}

TEST_F(SetWindowBoundsTest, ASizeThatMayNotChangeIsRefusedBeforeThePosition) {
  // The hook sits on element 1, the document, and answers only the question whether size or
  // position can be set. Returning nullopt leaves every other call to the simulation.
  query("hook", [pid = editor_](SimulatedDesktop::World& world) {
    world.accessibility().setHook(
        {pid, 1},
        [](const SimulatedDesktop::ElementCall& call)
            -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
          if (call.call != "isAttributeSettable" || (call.name != "AXSize" && call.name != "AXPosition"))
            return std::nullopt;
          // The call itself succeeds and its value is false: the attribute is reported as not
          // settable, which is different from an accessibility error.
          return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{ApplicationServices::kAXErrorSuccess,
                                                                             CoreFoundation::PropertyList(false)};
        });
  });
  // Both values would change here, x from 100 to 0 and the width from 600 to 100, and neither may.
  // The size error is the one returned, which fixes the order of the two checks.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":0},"size":{"width":100}}})").error,
            tolvane::testing::neverReported("Window is not resizable"));
  // With the size left out only x changes, so the position check is the one that refuses. The
  // request after this one asks for y 167, which is 167 + 33 = 200 on the screen, the place the
  // window already has.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":0}}})").error,
            tolvane::testing::neverReported("Window is not positionable"));
  // The same rectangle needs neither.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":100,"y":167}}})").json, "<none>");
}

// The rows run in order on the same window, so each starts from the frame the one before left
// behind.
TEST_F(SetWindowBoundsTest, EachOfSizeAndPositionIsJudgedOnItsOwn) {
  struct Row {
    const char* unsettable;
    const char* bounds;
    std::optional<std::string> error;
  };
  // The third row depends on the second. The window is seeded 600 wide, and only after it was
  // widened to 700 is a width of 600 a change that needs the size to be settable.
  const std::vector<Row> rows = {
      // The position alone may not change: a move is refused, a resize in
      // place is not.
      {"AXPosition", R"({"position":{"x":0}})", tolvane::testing::neverReported("Window is not positionable")},
      {"AXPosition", R"({"size":{"width":700}})", std::nullopt},
      // The size alone may not change: a resize is refused, a move is not.
      {"AXSize", R"({"size":{"width":600}})", tolvane::testing::neverReported("Window is not resizable")},
      {"AXSize", R"({"position":{"x":20}})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.unsettable) + " " + row.bounds);
    // The name is captured by value because the hook is kept by the world and runs later, during
    // the request, when this lambda's own captures are gone.
    query("hook", [pid = editor_, name = std::string(row.unsettable)](SimulatedDesktop::World& world) {
      world.accessibility().setHook({pid, 1},
                                    [name](const SimulatedDesktop::ElementCall& call)
                                        -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
                                      if (call.call != "isAttributeSettable" || call.name != name) return std::nullopt;
                                      return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{
                                          ApplicationServices::kAXErrorSuccess, CoreFoundation::PropertyList(false)};
                                    });
    });
    // The journal keeps the writes of earlier rows, so their count marks where this row's writes
    // begin.
    auto before = windowWrites().size();
    auto reply = set(R"({"id":")" + id(0) + R"(","bounds":)" + row.bounds + "}");
    auto after = windowWrites();
    std::vector<std::string> written(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
    if (row.error) {
      EXPECT_EQ(reply.error, row.error);
      // A refusal has to come before the first write. Otherwise the window could be left half
      // changed.
      EXPECT_TRUE(written.empty());
    } else {
      EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
      // The empty reply alone would also fit a request that did nothing, so at least one write is
      // asked for.
      EXPECT_FALSE(written.empty());
    }
  }
}

TEST_F(SetWindowBoundsTest, ARectangleThatDidNotTakeIsWrittenOnceMoreAfterAPause) {
  // The seed limits this window to 500 by 300, so 800 by 600 can never take. At 100, 200 the
  // requested size would end at 900, 800 and fits the screen, so the edge plays no part in the
  // second round.
  EXPECT_EQ(set(R"({"id":")" + id(1) + R"(","bounds":{"size":{"width":800,"height":600}}})").json, "<none>");
  auto all = writes();
  std::vector<std::pair<std::string, std::int64_t>> windowOnly;
  for (const auto& write : all) {
    // Element 2 belongs to window 1. The application's own writes are left out, while the times
    // are kept to show the pause.
    if (write.first.rfind("2 ", 0) == 0) windowOnly.push_back(write);
  }
  // The first round is written at once and the second 10 ms later, with the same three writes in
  // the same order. There is no third round, although the size still differs from the one asked
  // for.
  EXPECT_EQ(windowOnly, (std::vector<std::pair<std::string, std::int64_t>>{{"2 AXSize", 0},
                                                                           {"2 AXPosition", 0},
                                                                           {"2 AXSize", 0},
                                                                           {"2 AXSize", 10},
                                                                           {"2 AXPosition", 10},
                                                                           {"2 AXSize", 10}}));
  // The request answers without an error even though the window is smaller than asked: it ends at
  // its maximum size and keeps its origin.
  EXPECT_EQ(window(1).frame, (CGRect{{100, 200}, {500, 300}}));
}

TEST_F(SetWindowBoundsTest, AWindowOverTheEdgeIsPulledInside) {
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":1400,"y":900}}})").json, "<none>");
  // Six writes are two rounds of three, where a rectangle that fits needs one.
  EXPECT_EQ(windowWrites().size(), 6u);
  // The size is kept and the origin gives way: 1512 − 600 = 912 and 982 − 400 = 582. Without this
  // the window would reach to x 2000.
  EXPECT_EQ(window(0).frame, (CGRect{{912, 582}, {600, 400}}));
}

TEST_F(SetWindowBoundsTest, EnhancedUserInterfaceIsOffDuringTheWritesAndOnAfter) {
  tolvane::testing::LoggingScope logging;
  Log::setBufferLogs(Log::BufferSettings{100});
  // Element 0 is the application, which holds the switch for all its windows. It has to be on
  // beforehand, or the request would find nothing to turn off and on again.
  setAttribute(editor_, 0, "AXEnhancedUserInterface", true);
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":0}}})").json, "<none>");
  std::vector<std::string> names;
  for (const auto& [name, when] : writes()) names.push_back(name);
  // The switches are undone in the reverse order: manual accessibility is written first and last,
  // and the enhanced interface directly around the window's writes. The value set up above is not
  // among the entries, so the list holds the request's writes alone.
  EXPECT_EQ(names, (std::vector<std::string>{"0 AXManualAccessibility", "0 AXEnhancedUserInterface", "1 AXSize",
                                             "1 AXPosition", "1 AXSize", "0 AXEnhancedUserInterface",
                                             "0 AXManualAccessibility"}));
  EXPECT_EQ(attributeValue(editor_, 0, "AXEnhancedUserInterface"), CoreFoundation::PropertyList(true));
  std::vector<std::string> records;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    // Other records may be buffered as well, so only those that name the attribute are compared.
    if (entry.message.find("AXEnhancedUserInterface") != std::string::npos) records.push_back(entry.message);
  }
  EXPECT_EQ(records, (std::vector<std::string>{
                         "[macos-app] AXEnhancedUserInterface enabled - disabling to set window rect\n\tBundle "
                         "Identifier: com.example.Editor",
                         "[macos-app] Re-enabling AXEnhancedUserInterface\n\tBundle Identifier: com.example.Editor"}));
  // Buffering is a setting of the whole process, so it is turned off again for the tests that
  // follow.
  Log::setBufferLogs(std::nullopt);
}

TEST_F(SetWindowBoundsTest, ManualAccessibilityIsRestoredAfterEveryFailure) {
  struct Case {
    std::string input;
    std::string error;
  };
  // The cases fail at successive steps: the window look-up, the role, the bounds and the desktop
  // id. The sheet has a standard window's subrole, so its role must be what refuses it, and its
  // empty bounds show that this comes before the check of the rectangle.
  const std::vector<Case> cases = {
      {R"({"id":")" + std::to_string(editor_) + R"(_999","bounds":{}})", "Cannot get window"},
      {R"({"id":")" + id(3) + R"(","bounds":{}})",
       tolvane::testing::neverReported("Cannot position or resize sheets and dialogs")},
      {R"({"id":")" + id(0) + R"(","bounds":{}})", "Invalid target rect"},
      {R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":1}},"desktopId":"x|Built-in"})", "Invalid desktop id"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(set(each.input).error, each.error) << each.input;
    EXPECT_EQ(manualAccessibility(), "off") << each.input;
  }
  // With the switch on beforehand a failed request must leave it on. This tells restoring the
  // former value from simply turning it off.
  setAttribute(editor_, 0, "AXManualAccessibility", true);
  EXPECT_EQ(set(cases[0].input).error, cases[0].error);
  EXPECT_EQ(manualAccessibility(), "on");
}

TEST_F(SetWindowBoundsTest, AFullScreenSpaceIsNoPlaceToMoveTo) {
  // A desktop id is a space number and a screen name joined by "|". Space 2 gets another type than
  // the user spaces here, so the request is refused though the space exists.
  spaces().setType(2, 4);
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":1}},"desktopId":"2|Built-in"})").error,
            "Cannot move window to non-user space");
  // The current space and screen leave the desktop alone.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":1}},"desktopId":"3|Built-in"})").json, "<none>");
  // Neither the refused request nor the one for the current space pressed a space-switching key.
  EXPECT_TRUE(performedHotKeys().empty());
}

TEST_F(SetWindowBoundsTest, MovingTwoSpacesLeftDragsTheWindowAlongByItsTitleBar) {
  struct Button {
    bool down;
    Foundation::CGPoint location;
    std::uint64_t timestamp;
    std::int64_t at;
  };
  // The recordings are shared pointers because the closures that fill them are copied into the
  // services, and the test reads the same lists afterwards.
  auto buttons = std::make_shared<std::vector<Button>>();
  auto cursor = std::make_shared<std::vector<Foundation::CGPoint>>();
  pointer().move({700, 500});
  // The document is in front, so the press lands on its title bar.
  query("front", [number = numbers_[0]](SimulatedDesktop::World& world) { world.orderFront(number); });
  auto services = WindowManagement::services();
  // Making an event and posting it are two steps: the factory fixes location and timestamp, and
  // the function it returns posts. The time "at" is therefore read inside that function, when the
  // button really goes down or up.
  services.makeMouseButtonEvent = [this, buttons](bool down, Foundation::CGPoint location, std::uint64_t timestamp) {
    return std::function<void()>([this, buttons, down, location, timestamp] {
      buttons->push_back(
          {down, location, timestamp,
           std::chrono::duration_cast<std::chrono::milliseconds>(time().continuous()->now() - start_).count()});
      ApplicationServices::CGEvent event;
      // 1 and 2 are the Core Graphics types for the left button going down and up.
      event.setType(static_cast<ApplicationServices::CGEventType>(down ? 1 : 2));
      event.setLocation(location);
      // The event is passed on to the world as well. Recording alone would leave the window unheld
      // and it would stay behind on space 3.
      query("post", [event](SimulatedDesktop::World& world) { world.mouseButtonPosted(event); });
    });
  };
  services.moveCursor = [cursor](Foundation::CGPoint location) { cursor->push_back(location); };
  WindowManagement::setServices(services);
  auto reply = set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":10}},"desktopId":"1|Built-in"})");
  ASSERT_EQ(reply.json, "<none>") << reply.error.value_or("");
  ASSERT_EQ(buttons->size(), 2u);
  auto uptime =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(start_.sinceOrigin).count());
  EXPECT_TRUE((*buttons)[0].down);
  // The press lands 30 to the right of and 5 below the window's origin at 100, 200, a point on the
  // title bar.
  EXPECT_EQ((*buttons)[0].location, (Foundation::CGPoint{130, 205}));
  EXPECT_EQ((*buttons)[0].timestamp, uptime);
  EXPECT_FALSE((*buttons)[1].down);
  // The timestamps are whole seconds of uptime and the release carries one more than the press,
  // even though only half a second passes between them.
  EXPECT_EQ((*buttons)[1].timestamp, uptime + 1);
  EXPECT_EQ((*buttons)[1].at - (*buttons)[0].at, 500);
  // One key press for each space crossed: from 3 to 1 takes two.
  EXPECT_EQ(performedHotKeys(), (std::vector<std::uint32_t>{79, 79}));
  // The cursor is moved once, back to where the pointer was before the drag.
  EXPECT_EQ(*cursor, (std::vector<Foundation::CGPoint>{{700, 500}}));
  EXPECT_EQ(activated_, std::vector<pid_t>{editor_});
  EXPECT_EQ(window(0).space, std::optional<SimulatedDesktop::SpaceID>(1));
  // The bounds are applied after the move: x becomes 10 and y, which was not given, stays at 200.
  EXPECT_EQ(window(0).frame.origin, (Foundation::CGPoint{10, 200}));
  // Another display is reached by the frame alone.
  reply = set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":10}},"desktopId":"4|Studio"})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  // The second screen begins at x 1512, so the requested 10 becomes 1522.
  EXPECT_EQ(window(0).frame.origin, (Foundation::CGPoint{1522, 200}));
  // Still the two events of the first move: no button was pressed to reach the other display.
  EXPECT_EQ(buttons->size(), 2u);
}

// The program's own events: the press and release go through the HID tap
// to the window under the point, and the cursor is warped back.
TEST_F(SetWindowBoundsTest, TheProgramsOwnMouseEventsDragTheWindowAlongAndPutTheCursorBack) {
  // No service is replaced in this test, so the position set here is the one the real cursor code
  // has to restore.
  pointer().move({700, 500});
  query("front", [number = numbers_[0]](SimulatedDesktop::World& world) { world.orderFront(number); });
  auto reply = set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":10}},"desktopId":"1|Built-in"})");
  ASSERT_EQ(reply.json, "<none>") << reply.error.value_or("");
  EXPECT_EQ(window(0).space, std::optional<SimulatedDesktop::SpaceID>(1));
  EXPECT_EQ(query("mouse", [](SimulatedDesktop::World& world) { return world.screenState().mouseLocation(); }),
            (Foundation::CGPoint{700, 500}));
  auto counted = [this](std::string kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      return std::count_if(world.journal().begin(), world.journal().end(),
                           [&kind](const SimulatedDesktop::WorldEvent& event) { return event.kind == kind; });
    });
  };
  // One press and one release reached a window. The single warp checked next is the return of the
  // cursor.
  EXPECT_EQ(counted("postedMouseEventRouted"), 2);
  EXPECT_EQ(counted("cursorWarped"), 1);
}

TEST_F(SetWindowBoundsTest, OurOwnWindowMovesWithoutThePermissionButStaysOnItsDisplaysSpace) {
  // The permission is withdrawn first, so the success below shows that our own window does not
  // depend on it.
  query("distrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  // AppKit windows must be created and changed on the main thread, hence the detour here and for
  // the close at the end.
  auto own = onMain([] {
    auto window = std::make_shared<AppKit::NSWindow>(CGRect{{200, 300}, {400, 250}}, "Own");
    window->setStyleMask(AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::resizable());
    window->setMaxSize({400, 300});
    window->orderFront();
    return window;
  });
  runUntilIdle();
  auto ownId = std::to_string(selfPid()) + "_" + std::to_string(own->windowNumber());
  auto reply =
      set(R"({"id":")" + ownId + R"(","bounds":{"position":{"x":0,"y":0},"size":{"width":800,"height":600}}})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  // Cut to the maximum size, the requested bottom edge kept: 982 − 33 − 600.
  EXPECT_EQ(own->frame(), (CGRect{{0, 349}, {400, 300}}));
  // The space asked for is another than the current one, and an own window is refused before any
  // drag is tried.
  EXPECT_EQ(set(R"({"id":")" + ownId + R"(","bounds":{"position":{"x":0}},"desktopId":"1|Built-in"})").error,
            "Cannot move Tolvane window to another space");
  // Another application's window needs the permission.
  EXPECT_EQ(set(R"({"id":")" + id(0) + R"(","bounds":{"position":{"x":0}}})").error,
            tolvane::testing::neverReported("Accessibility permission is not granted"));
  onMain([&] {
    own->close();
    return 0;
  });
}

// One move of the frontmost window to the left half, as a page asks it:
// the active window, then its new bounds. Every world request is one
// round trip to the other application (or a message it is sent), so their
// number is the cost of the move.
TEST_F(SetWindowBoundsTest, OneMoveOfTheFrontmostWindowAsksTheWorldAFixedNumberOfTimes) {
  auto slots = RequestHandlerSlots::notImplemented();
  // The fixture's table has the bounds handler alone, so this test builds one that also answers
  // the query for the active window.
  replaceWindowQueryHandlers(slots);
  replaceSetWindowBoundsHandler(slots);
  auto table = makeRequestHandlerTable(slots);
  NSWorkspace::Entity entity{*AppKit::NSWorkspace::shared().runningApplication(editor_), {}};
  auto services = WindowManagement::services();
  services.previousFrontmostEntityExcludingMainWindow = [entity] { return std::optional(entity); };
  WindowManagement::setServices(services);
  query("front", [number = numbers_.at(0)](SimulatedDesktop::World& world) { world.orderFront(number); });
  // Pending work has to finish first, or its jobs would be counted with the query.
  runUntilIdle();
  // The counter only grows, so each cost is the difference between two readings.
  auto before = sharedLink()->handedJobs();
  auto active = call(table, "windowManagement.getActiveWindow");
  ASSERT_TRUE(active.json) << active.error.value_or("");
  auto asked = sharedLink()->handedJobs() - before;
  auto parsed = boost::json::parse(*active.json);
  std::string windowId(parsed.at("id").as_string());
  EXPECT_EQ(windowId, id(0));
  before = sharedLink()->handedJobs();
  auto moved =
      call(table, "windowManagement.setWindowBounds",
           R"({"id":")" + windowId + R"(","bounds":{"position":{"x":0,"y":0},"size":{"width":756,"height":949}}})");
  EXPECT_EQ(moved.json, "<none>") << moved.error.value_or("");
  // Read before the frame is checked, because window() asks the world too.
  auto setting = sharedLink()->handedJobs() - before;
  EXPECT_EQ(window(0).frame, (CGRect{{0, 33}, {756, 949}}));
  // The query 11 (two of them one-way writes), the move 28 (eleven one-way:
  // the retries' time-outs and the manual-accessibility writes; the space
  // look-up takes the subrole read with the role); 51 when every read,
  // check and write was a question of its own.
  EXPECT_EQ(asked, 11u);
  // Both counts are exact: together 11 + 28 = 39 against the former 51. A change that adds or
  // saves a round trip fails here and has to adjust the number.
  EXPECT_EQ(setting, 28u);
}

}  // namespace
}  // namespace tolvane
