// The window queries through the registry: the active window (our own, or
// another application's through accessibility with its fallback), the
// desktops of every screen, and the windows on the active desktop.
#include "TolvaneDesktopApp/WindowManagement/WindowManagementQueryHandlers.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// Two named screens, the first with two spaces; an editor with a sheet,
// a standard window and a text field, a viewer with windows on other
// spaces and on every space.
constexpr const char* kQuerySeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "spaces": 2, "name": "Built-in" },
    { "frame": { "x": 1512, "y": 0, "width": 1920, "height": 1080 }, "name": "Studio" }
  ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [
        { "title": "Sheet", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 } },
        { "title": "Document", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 } }
      ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "role": "AXSheet", "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 1, "attributes": { "AXSubrole": "AXStandardWindow" },
          "children": [ { "behaviour": "textField" } ] }
      ] } },
    { "bundleIdentifier": "com.example.Viewer", "bundlePath": "/Applications/Viewer.app", "name": "Viewer",
      "windows": [
        { "title": "Here", "frame": { "x": 800, "y": 60, "width": 300, "height": 200 } },
        { "title": "There", "frame": { "x": 50, "y": 60, "width": 300, "height": 200 }, "space": 2 },
        { "title": "Everywhere", "frame": { "x": 50, "y": 60, "width": 300, "height": 200 }, "allSpaces": true },
        { "title": "Alert", "frame": { "x": 50, "y": 60, "width": 300, "height": 200 } },
        { "title": "Too", "frame": { "x": 70, "y": 80, "width": 300, "height": 200 } }
      ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 1, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 2, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 3, "attributes": { "AXSubrole": "AXSystemDialog" } },
        { "behaviour": "window", "window": 4, "attributes": { "AXSubrole": "AXDialog" } }
      ] } }
  ],
  "trusted": [ "self" ]
})";

// Element numbers of the editor's tree.
constexpr std::uint64_t kEditorDocument = 2;
// The sheet is 1, the document 2, and the text field, as the document's child, comes next as 3. A
// change to the editor's tree in the seed shifts these numbers.
constexpr std::uint64_t kEditorField = 3;

// Holds the two seeded applications' process ids and a table with the query handlers in it. A test
// picks the application with frontmost and its window with focusWindow, then calls a handler by
// name and checks the reply, and often also what the call left behind in the world.
class WindowQueriesTest : public tolvane::testing::WindowManagementFixture {
 protected:
  // The seed must be in place before the process ids are looked up: pidOf gives 0 for an
  // application that is not running.
  WindowQueriesTest() {
    start(kQuerySeed);
    editor_ = pidOf("com.example.Editor");
    viewer_ = pidOf("com.example.Viewer");
    auto slots = RequestHandlerSlots::notImplemented();
    // Only the query handlers' slots are filled; the others go on answering that they are not
    // implemented.
    replaceWindowQueryHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  // The newest frontmost entity the queries see.
  void frontmost(pid_t pid, std::shared_ptr<AppKit::NSWindow> window = nullptr) {
    // The process must be running in the world, since the look-up's result is used without a
    // check. The window is given only for our own application; for others it stays null and the
    // handler finds it through accessibility.
    NSWorkspace::Entity entity{*AppKit::NSWorkspace::shared().runningApplication(pid), window};
    // Starts from the services already set, so the recording of activations made by start is kept.
    auto services = WindowManagement::services();
    services.clock = time().continuous();
    // The entity is captured by copy, so the answer stays the same until the next call of
    // frontmost, whatever is activated in the world meanwhile.
    services.previousFrontmostEntityExcludingMainWindow = [entity] { return std::optional(entity); };
    WindowManagement::setServices(services);
  }
  // The index follows the order of the seed, not the stacking: for the editor, 0 is the sheet and
  // 1 the document. An index past the end throws.
  void focusWindow(pid_t pid, std::size_t index) {
    query("front", [pid, index](SimulatedDesktop::World& world) {
      world.orderFront(world.application(pid)->windows.at(index));
    });
  }
  // The number is the second half of the ids in the replies, which read as process id, underscore,
  // window number.
  std::string windowNumber(pid_t pid, std::size_t index) {
    return std::to_string(
        query("n", [pid, index](SimulatedDesktop::World& world) { return world.application(pid)->windows.at(index); }));
  }

  // The fixture's function must be named with its class, because this one hides it by having the
  // same name.
  Reply call(std::string_view method, std::string data = "null") {
    return WindowManagementFixture::call(table_, method, std::move(data));
  }
  // Reads the attribute from the application element, number 0. Absent and off are kept apart,
  // because the handlers leave false behind where there was nothing; a value that is not a boolean
  // also reads as off.
  std::string manualAccessibility(pid_t pid) {
    auto value = attributeValue(pid, 0, "AXManualAccessibility");
    if (!value) return "absent";
    return value->get<bool>() && *value->get<bool>() ? "on" : "off";
  }

  pid_t editor_ = 0;
  pid_t viewer_ = 0;
  RequestHandlerTable table_;
};

// Comparing the function pointers shows which handler sits under each name without running it. The
// last call goes to a name that the query handlers do not fill.
TEST_F(WindowQueriesTest, TheHandlersTakeTheirSlots) {
  EXPECT_EQ(table_.at("windowManagement.getActiveWindow"), &handleRequest<WindowManagementGetActiveWindowHandler>);
  EXPECT_EQ(table_.at("windowManagement.getDesktops"), &handleRequest<WindowManagementGetDesktopsHandler>);
  EXPECT_EQ(table_.at("windowManagement.getWindowsOnActiveDesktop"),
            &handleRequest<WindowManagementGetWindowsOnActiveDesktopHandler>);
  EXPECT_EQ(table_.at("windowManagement.minimizeWindow"), &handleRequest<WindowManagementMinimizeWindowHandler>);
  EXPECT_EQ(call("windowManagement.setWindowBounds", "{}").error, "Handler not implemented");
}

// Permission is withdrawn first, so the reply that follows can only come from a path that needs
// none. The editor is then asked for in the same state and is refused.
TEST_F(WindowQueriesTest, OurOwnNewestWindowIsDescribedWithoutAccessibility) {
  query("distrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  // Made and ordered front on the main thread, where AppKit windows belong; the shared pointer
  // keeps the window alive for the entity and for the checks below.
  auto own = onMain([] {
    auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{10, 20}, {300, 200}}, "Own");
    window->orderFront();
    return window;
  });
  runUntilIdle();
  frontmost(selfPid(), own);
  auto reply = call("windowManagement.getActiveWindow");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // With process 500 and window 7, for example, the reply would hold the id 500_7.
  EXPECT_NE(
      reply.json->find("\"id\":\"" + std::to_string(selfPid()) + "_" + std::to_string(own->windowNumber()) + "\""),
      std::string::npos)
      << *reply.json;
  // Another application's window needs the permission.
  frontmost(editor_);
  EXPECT_EQ(call("windowManagement.getActiveWindow").error,
            tolvane::testing::neverReported("Accessibility permission is not granted"));
}

// The attribute must come back to its earlier value both when a window is described and when it is
// refused. The sheet's subrole is that of a standard window, so the refusal has to go by its role.
TEST_F(WindowQueriesTest, TheFocusedWindowIsDescribedAndManualAccessibilityRestored) {
  frontmost(editor_);
  focusWindow(editor_, 1);
  // An empty before leaves the attribute as the previous row left it, and an empty error means
  // that the call succeeds.
  struct Case {
    std::optional<bool> before;
    std::size_t focused;
    std::optional<std::string> error;
    std::string after;
  };
  // The order matters, since the rows share one world: the first needs the attribute still absent,
  // and it ends as off, not absent again. The last two start with it on, and it must stay on after
  // the call.
  const std::vector<Case> cases = {
      {std::nullopt, 1, std::nullopt, "off"},
      {false, 0, tolvane::testing::neverReported("Cannot resize sheets"), "off"},
      {true, 1, std::nullopt, "on"},
      {true, 0, tolvane::testing::neverReported("Cannot resize sheets"), "on"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.after + " " + std::to_string(each.focused));
    if (each.before) setAttribute(editor_, 0, "AXManualAccessibility", *each.before);
    // Set anew in every row, because the row before may have left the other window in front.
    focusWindow(editor_, each.focused);
    auto reply = call("windowManagement.getActiveWindow");
    EXPECT_EQ(reply.error, each.error);
    if (!each.error) {
      ASSERT_TRUE(reply.json);
      EXPECT_NE(reply.json->find(R"("id":")" + std::to_string(editor_) + "_" + windowNumber(editor_, 1)),
                std::string::npos);
      EXPECT_NE(reply.json->find(R"("bundleId":"com.example.Editor")"), std::string::npos);
    }
    EXPECT_EQ(manualAccessibility(editor_), each.after);
  }
}

// The application is there and the question for its focused window is answered, only with nothing.
// That is not a failed read, so the handler reports no window and must not try the focused
// element.
TEST_F(WindowQueriesTest, AnApplicationWithoutAFocusedWindowHasNoActiveWindow) {
  tolvane::testing::LoggingScope logging;
  Log::setBufferLogs(Log::BufferSettings{100});
  frontmost(editor_);
  query("hide", [pid = editor_](SimulatedDesktop::World& world) {
    // A copy of the list, so the loop does not depend on what ordering a window out does to the
    // application's own list.
    auto windows = world.application(pid)->windows;
    for (auto number : windows) world.orderOut(number);
  });
  EXPECT_EQ(call("windowManagement.getActiveWindow").error, tolvane::testing::neverReported("No active window found"));
  // Looks for part of the message only, so the check also holds if the rest of the warning's
  // wording changes.
  for (const auto& entry : Log::gatherBufferedLogs()) EXPECT_EQ(entry.message.find("Falling back"), std::string::npos);
  // The log buffer outlives the test unless it is switched off here.
  Log::setBufferLogs(std::nullopt);
}

// The injected error makes the first read fail, and the handler then goes from the application to
// its focused field and from the field to the window. The document can be found only along this
// path.
TEST_F(WindowQueriesTest, AFailedFocusedWindowReadFallsBackToTheFocusedElement) {
  tolvane::testing::LoggingScope logging;
  Log::setBufferLogs(Log::BufferSettings{100});
  frontmost(editor_);
  query("focus", [pid = editor_](SimulatedDesktop::World& world) {
    world.activate(pid);
    world.accessibility().setAttribute({pid, 0}, "AXFocusedUIElement",
                                       ApplicationServices::elementObject({pid, kEditorField}));
    // The field names its window only as its top-level element.
    world.accessibility().setAttribute({pid, kEditorField}, "AXTopLevelUIElement",
                                       ApplicationServices::elementObject({pid, kEditorDocument}));
  });
  // Set on the application element, so only the question for the focused window fails; the focused
  // element can still be read.
  injectAttributeError(editor_, 0, "AXFocusedWindow", ApplicationServices::kAXErrorCannotComplete);
  auto reply = call("windowManagement.getActiveWindow");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // The number is matched together with the quote that closes the id, so it has to be the id's
  // end.
  EXPECT_NE(reply.json->find(windowNumber(editor_, 1) + "\""), std::string::npos);
  // Counts the exact message, so a fallback that is silent or warns twice fails the test.
  int warnings = 0;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    if (entry.message == "[macos-app] Failed to find focused window. Falling back to focused element.") ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  // Without a focused element there is nothing to fall back on.
  query("unfocus", [pid = editor_](SimulatedDesktop::World& world) {
    // An empty value removes the attribute. The injected error still holds, so the handler takes
    // the fallback again and ends with a text of its own, different from the one for no window.
    world.accessibility().setAttribute({pid, 0}, "AXFocusedUIElement", std::nullopt);
  });
  EXPECT_EQ(call("windowManagement.getActiveWindow").error,
            tolvane::testing::neverReported("Failed to find any focused element"));
  Log::setBufferLogs(std::nullopt);
}

// Until the window policies give the history's query, the program's own
// look-up takes the frontmost application when no history is installed.
TEST_F(WindowQueriesTest, WithoutAHistoryTheFrontmostApplicationIsTheActiveOne) {
  // The test means something only without a history, so this is checked first.
  ASSERT_EQ(NSWorkspace::frontmostEntityHistory(), nullptr);
  // Uses activate and not frontmost, because frontmost would install a look-up of its own in place
  // of the program's.
  query("front", [pid = editor_](SimulatedDesktop::World& world) { world.activate(pid); });
  focusWindow(editor_, 1);
  auto reply = call("windowManagement.getActiveWindow");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  EXPECT_NE(reply.json->find(R"("id":")" + std::to_string(editor_) + "_" + windowNumber(editor_, 1)),
            std::string::npos);
  // With our own process in front, the look-up yields no application at all, rather than one
  // without a window.
  query("self", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
  EXPECT_EQ(call("windowManagement.getActiveWindow").error,
            tolvane::testing::neverReported("No active application found"));
}

TEST_F(WindowQueriesTest, WithoutAFrontmostEntityThereIsNoActiveApplication) {
  auto services = WindowManagement::services();
  // Returns an optional that is empty, which is not the same as leaving the service unset: unset,
  // the program's own look-up would run.
  services.previousFrontmostEntityExcludingMainWindow = [] { return std::optional<NSWorkspace::Entity>(); };
  WindowManagement::setServices(services);
  EXPECT_EQ(call("windowManagement.getActiveWindow").error,
            tolvane::testing::neverReported("No active application found"));
}

// An id joins the space's number and the screen's name, so space 3, the only one of the second
// screen, is 3|Studio. One desktop on each screen is active. The heights are the screens' less 33:
// 982 gives 949 and 1080 gives 1047.
TEST_F(WindowQueriesTest, EachScreenListsTheSpacesOfItsDisplay) {
  // Turns the first screen's second space into a system space; the desktops list still includes
  // it, with its type.
  spaces().setType(2, 2);
  auto reply = call("windowManagement.getDesktops");
  ASSERT_TRUE(reply.json);
  EXPECT_EQ(
      *reply.json,
      R"([{"id":"1|Built-in","screenId":"Built-in","size":{"width":1512,"height":949},"active":true,"type":"User"},)"
      R"({"id":"2|Built-in","screenId":"Built-in","size":{"width":1512,"height":949},"active":false,"type":"System"},)"
      R"({"id":"3|Studio","screenId":"Studio","size":{"width":1920,"height":1047},"active":true,"type":"User"}])");
}

// One set of spaces for every screen, as the window server reports it.
class SharedSpacesService final : public ApplicationServices::SpacesService {
 public:
  ApplicationServices::CGSSpaceID activeSpace() const override { return 1; }
  // Space 2 is a system space and the others are user spaces, so the expected list can show that
  // types stay with their spaces.
  std::int32_t spaceType(ApplicationServices::CGSSpaceID space) const override { return space == 2 ? 2 : 0; }
  std::optional<PropertyList> managedDisplaySpaces() const override {
    // The type comes from spaceType, so the dictionary and the direct question cannot disagree.
    auto entry = [this](std::int64_t id) {
      return PropertyList(PropertyList::Dictionary{
          {"id64", Number::int64(id)},
          {"type", Number::uint32(static_cast<std::uint32_t>(spaceType(static_cast<std::uint64_t>(id))))}});
    };
    // One display entry for two screens is what marks the spaces as shared; with separate spaces
    // there would be an entry for each display.
    return PropertyList(PropertyList::Array{PropertyList(
        PropertyList::Dictionary{{"Display Identifier", std::string("Main")},
                                 {"Current Space", entry(1)},
                                 {"Spaces", PropertyList(PropertyList::Array{entry(1), entry(2), entry(3)})}})});
  }
  std::optional<PropertyList> spacesForWindows(std::int32_t,
                                               const std::vector<ApplicationServices::CGWindowID>&) const override {
    // Listing the desktops does not depend on where windows are, so no answer is given here.
    return std::nullopt;
  }
  std::optional<std::string> managedDisplayForSpace(ApplicationServices::CGSSpaceID) const override { return "Main"; }
  std::optional<std::string> displayUUID(ApplicationServices::CGDirectDisplayID) const override { return std::nullopt; }
};

// The previous service is put back before the first ASSERT, which leaves the test at once when it
// fails and would otherwise keep the shared spaces installed for later tests.
TEST_F(WindowQueriesTest, ScreensThatShareOneSetOfSpacesEachListThemAll) {
  auto previous = ApplicationServices::installedSpacesService();
  ApplicationServices::installSpacesService(std::make_shared<SharedSpacesService>());
  EXPECT_TRUE(onMain([] { return WindowManagement::displaysShareOneSpaceSet(); }));
  auto desktops = onMain([] { return WindowManagementGetDesktopsHandler::desktops(); });
  ApplicationServices::installSpacesService(previous);
  // Two screens with three spaces each. The screens form the outer order and the spaces the inner
  // one, and the same space number appears once under each screen's name.
  ASSERT_EQ(desktops.size(), 6u);
  std::vector<std::string> ids;
  for (const auto& desktop : desktops) ids.push_back(desktop.id + " " + desktop.type);
  EXPECT_EQ(ids, (std::vector<std::string>{"1|Built-in User", "2|Built-in System", "3|Built-in User", "1|Studio User",
                                           "2|Studio System", "3|Studio User"}));
}

// Of the viewer's windows, There is on the other space, Everywhere is on more than the active one,
// and Alert has the subrole of a system dialog; none of them is listed. Too, an ordinary dialog,
// is.
TEST_F(WindowQueriesTest, OnlyWindowsOfTheActiveSpaceAloneAreListed) {
  auto before = sharedLink()->handedJobs();
  auto reply = call("windowManagement.getWindowsOnActiveDesktop");
  // The difference is taken right after the reply, before the checks below put their own questions
  // to the world.
  auto asked = sharedLink()->handedJobs() - before;
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto windows = boost::json::parse(*reply.json).as_array();
  std::vector<std::string> ids;
  for (const auto& window : windows) ids.emplace_back(window.as_object().at("id").as_string());
  // Front to back: the viewer's dialog, then its first window, then the
  // editor's document (its sheet refused).
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(viewer_) + "_" + windowNumber(viewer_, 4),
                                           std::to_string(viewer_) + "_" + windowNumber(viewer_, 0),
                                           std::to_string(editor_) + "_" + windowNumber(editor_, 1)}));
  // The viewer began without the attribute, so off shows that it was switched on for the reading
  // and then written back as false.
  EXPECT_EQ(manualAccessibility(viewer_), "off");
  // Three to start (the permission, the active space, the window list),
  // the space of each window left out, one screen look-up, and eleven for
  // each listed window: its space, the manual-accessibility switch both
  // ways, its application's windows and their numbers, the owner, the
  // element's reads in one, its space again, its pid, its settable checks.
  EXPECT_EQ(asked, 45u);
  query("distrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  EXPECT_EQ(call("windowManagement.getWindowsOnActiveDesktop").error,
            tolvane::testing::neverReported("Accessibility permission is not granted"));
}

}  // namespace
}  // namespace tolvane
