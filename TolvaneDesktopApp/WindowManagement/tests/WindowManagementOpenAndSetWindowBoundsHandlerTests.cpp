// Layouts over the world on virtual time, with a recording launcher page:
// the order of items, the page's bounds applied, the opening of
// applications with their argument, the usable-window wait and the counts.
#include "TolvaneDesktopApp/WindowManagement/WindowManagementOpenAndSetWindowBoundsHandler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

// Three editors with one window each (of different sizes, so the page's
// requests tell them apart), one whose window cannot grow past 800 × 600
// and one whose only window is larger than the screen.
constexpr const char* kLayoutSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "name": "Built-in" } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.A", "bundlePath": "/Applications/A.app", "name": "A",
      "windows": [ { "title": "A", "frame": { "x": 10, "y": 40, "width": 300, "height": 200 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.B", "bundlePath": "/Applications/B.app", "name": "B",
      "windows": [ { "title": "B", "frame": { "x": 20, "y": 50, "width": 301, "height": 200 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.C", "bundlePath": "/Applications/C.app", "name": "C",
      "windows": [ { "title": "C", "frame": { "x": 30, "y": 60, "width": 302, "height": 200 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Capped", "bundlePath": "/Applications/Capped.app", "name": "Capped",
      "windows": [ { "title": "Capped", "frame": { "x": 40, "y": 70, "width": 303, "height": 200 },
                     "maxSize": { "width": 800, "height": 600 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Huge", "bundlePath": "/Applications/Huge.app", "name": "Huge",
      "windows": [ { "title": "Huge", "frame": { "x": 0, "y": 0, "width": 3000, "height": 2000 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Wide", "bundlePath": "/Applications/Wide.app", "name": "Wide",
      "windows": [ { "title": "Wide", "frame": { "x": 0, "y": 0, "width": 3000, "height": 500 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Tall", "bundlePath": "/Applications/Tall.app", "name": "Tall",
      "windows": [ { "title": "Tall", "frame": { "x": 0, "y": 0, "width": 500, "height": 3000 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Exact", "bundlePath": "/Applications/Exact.app", "name": "Exact",
      "windows": [ { "title": "Exact", "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } }
  ],
  "trusted": [ "self" ]
})";

// Runs the handler against a simulated world while the test itself plays the launcher page. The
// two service hooks set in the constructor write into requests_ and opened_ and read bounds_ and
// notes_, so a test sets those two first, calls apply, and then checks the counts, the recorded
// requests and the frames in the world.
class LayoutsTest : public tolvane::testing::WindowManagementFixture {
 protected:
  // The world is seeded and its backends installed by start before any handler or service is set.
  // The callbacks below capture this, so they may be called only while the fixture lives.
  LayoutsTest() {
    start(kLayoutSeed);
    LayoutServices services;
    services.resolveLayoutBounds = [this](WindowManagementResolveLayoutBoundsRequestInput input)
        -> Async<WindowManagementResolveLayoutBoundsRequestOutput> {
      // Recorded before the answer is given, so an item whose bounds turn out to be unusable still
      // leaves its request here.
      requests_.push_back(input);
      WindowManagementResolveLayoutBoundsRequestOutput reply;
      // Read at the moment of the request, so a test can change bounds_ between two calls of
      // apply.
      reply.bounds = bounds_;
      co_return reply;
    };
    services.openPage = [this](FrontendIdentifier page) -> Async<void> {
      opened_.push_back(page);
      // Only a test that has made a notes window gets one brought to the front; otherwise the
      // opening is just recorded.
      if (notes_) notes_->makeKeyAndOrderFront();
      co_return;
    };
    setLayoutServices(services);
    WorkspaceContextServices pages;
    // Pages other than the notes have no window here, and the notes have none either until a test
    // sets notes_.
    pages.pageWindow = [this](FrontendIdentifier page) { return page == FrontendIdentifier::notes ? notes_ : nullptr; };
    setWorkspaceContextServices(pages);
    auto slots = RequestHandlerSlots::notImplemented();
    // The handler takes its slot before the table is made from the slots; the other slots keep the
    // not-implemented answer.
    replaceOpenAndSetWindowBoundsHandler(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  // Drops the callbacks while the members they point at still exist; the base class then clears
  // its own services.
  ~LayoutsTest() override {
    setLayoutServices({});
    setWorkspaceContextServices({});
  }

  // Items name an application by the path of its bundle, which lies under the test's root folder
  // and not under the real /Applications.
  std::string bundle(const char* name) const { return (rootFolder() / "Applications" / name).string(); }
  // Builds the JSON by joining text without escaping, so appId must hold no quotes or backslashes.
  // The extra text goes inside the item after zPosition and must bring its own leading comma, as
  // in ,"desktopId":"letters".
  static std::string item(const std::string& appId, std::int64_t z, const std::string& extra = "") {
    return R"({"source":{"tolvaneAppId":")" + appId + R"("},"layout":{"position":"left","size":null,"offset":null,)" +
           R"("ignoreGap":false},"zPosition":)" + std::to_string(z) + extra + "}";
  }
  // Does what the fixture's call does, but with a limit the test can raise: a window that never
  // becomes usable takes fifteen seconds, more than the ten allowed there. Only the handler's own
  // error type becomes a reply; other exceptions reach the test.
  Reply apply(const std::vector<std::string>& items, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::string data = R"({"layouts":[)";
    // The comma goes before every item but the first, so no items give an empty array, which is
    // still a valid request.
    for (std::size_t index = 0; index < items.size(); ++index) data += (index > 0 ? "," : "") + items[index];
    data += "]}";
    auto entry = table_.at("windowManagement.openAndSetWindowBounds");
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, limit);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // Gives the frame of the first window with this title, which is enough because the seed's titles
  // differ. An unknown title gives the zero rectangle, so a comparison with a real frame fails
  // rather than the look-up.
  Foundation::CGRect frameOf(const std::string& title) {
    return query("frame", [title](SimulatedDesktop::World& world) {
      for (const auto& window : world.windows()) {
        if (window.title == title) return window.frame;
      }
      return Foundation::CGRect{};
    });
  }
  // The continuous-clock times of the rectangle writes (one AXPosition
  // each) to the process's window element.
  std::vector<std::int64_t> rectWriteTimes(pid_t pid) {
    // Matches by process alone, which is enough because each seeded application has a single
    // window. The times come in journal order, so the difference of two neighbours is the pause
    // between two writes.
    return query("writes", [pid](SimulatedDesktop::World& world) {
      std::vector<std::int64_t> times;
      for (const auto& event : world.journal()) {
        // The kind is tested before the field is read: at throws when an event has no such field,
        // and the short circuit keeps events of other kinds away from it.
        if (event.pid == pid && event.kind == "axSetAttribute" && event.fields.at("attribute") == "AXPosition") {
          times.push_back(event.time);
        }
      }
      return times;
    });
  }
  std::vector<SimulatedDesktop::OpenedURL> openedURLs() {
    return query("opened", [](SimulatedDesktop::World& world) { return world.defaultApplications().openedURLs(); });
  }

  RequestHandlerTable table_;
  std::vector<WindowManagementResolveLayoutBoundsRequestInput> requests_;
  std::vector<FrontendIdentifier> opened_;
  // Starts as full screen, so a test that does not set it asks for the whole visible frame.
  WindowManagement::Bounds bounds_{WindowManagement::Bounds::Fullscreen{}};
  std::shared_ptr<AppKit::NSWindow> notes_;
};

// While permission is there, an empty list succeeds with both counts at zero. Once it is withdrawn
// the same list is an error, so the check comes before the items are looked at, and the page is
// not asked for bounds.
TEST_F(LayoutsTest, WithoutPermissionEvenAnEmptyListFails) {
  EXPECT_EQ(apply({}).json, R"({"succeeded":0,"failed":0})");
  EXPECT_TRUE(requests_.empty());
  query("untrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  EXPECT_EQ(apply({}).error, "Accessibility permission is not granted");
  EXPECT_EQ(apply({item(bundle("A.app"), 0)}).error, "Accessibility permission is not granted");
  EXPECT_TRUE(requests_.empty());
}

// B and C share position 1 and keep the order they were given in, then A follows with 2. The page
// sees each window's width before it is moved, so 301, 302, 300 reads as B, C, A.
TEST_F(LayoutsTest, ItemsGoInAStableOrderOfZPositionAndFullscreenFillsTheVisibleFrame) {
  EXPECT_EQ(apply({item(bundle("A.app"), 2), item(bundle("B.app"), 1), item(bundle("C.app"), 1)}).json,
            R"({"succeeded":3,"failed":0})");
  ASSERT_EQ(requests_.size(), 3u);
  std::vector<double> widths;
  for (const auto& request : requests_) widths.push_back(request.windowSize.width);
  EXPECT_EQ(widths, (std::vector<double>{301, 302, 300}));
  // The visible frame below the menu bar; no full-screen mode.
  EXPECT_EQ(requests_[0].desktopSize.width, 1512);
  // The screen's 982 points less the 33 above the visible frame leave 949.
  EXPECT_EQ(requests_[0].desktopSize.height, 949);
  EXPECT_EQ(frameOf("A"), (Foundation::CGRect{{0, 33}, {1512, 949}}));
}

// A default-made Bounds holds no rectangle. The item is then counted as failed while the reply
// itself is still a success. The second item carries a desktop id that is no number, yet it is
// placed all the same.
TEST_F(LayoutsTest, BoundsWithoutARectFailTheItemAndAnUnparsableDesktopFallsBackToTheWindowsScreen) {
  bounds_ = WindowManagement::Bounds{};
  EXPECT_EQ(apply({item(bundle("A.app"), 0)}).json, R"({"succeeded":0,"failed":1})");
  bounds_ = WindowManagement::Bounds{WindowManagement::Bounds::Fullscreen{}};
  EXPECT_EQ(apply({item(bundle("A.app"), 0, R"(,"desktopId":"letters")")}).json, R"({"succeeded":1,"failed":0})");
}

// Calls the resolving step directly, because a reply from apply holds only counts and would hide
// the reason of the failure. The one recorded request shows that the page was asked and that its
// answer was refused.
TEST_F(LayoutsTest, BoundsWithoutARectAreAnInvalidTargetRect) {
  bounds_ = WindowManagement::Bounds{};
  WindowManagementOpenAndSetWindowBoundsHandler::LayoutItem layout;
  layout.source.tolvaneAppId = bundle("A.app");
  layout.layout.position = "left";
  // On the main actor, where the handler resolves its targets.
  auto resolving = [layout]() -> Async<WindowManagementOpenAndSetWindowBoundsHandler::Target> {
    co_return co_await WindowManagementOpenAndSetWindowBoundsHandler::resolveLayoutTarget(
        layout, AppKit::NSScreen::main(), Foundation::CGRect{{10, 40}, {300, 200}});
  };
  auto task = MainActor::startTask(std::move(resolving));
  // Stays empty when nothing is thrown, so a resolve that wrongly succeeds does not match the
  // expected text.
  std::optional<std::string> failure;
  try {
    runUntilDone(task, std::chrono::seconds(10));
  } catch (...) {
    failure = testing::failureText(std::current_exception());
  }
  EXPECT_EQ(failure, "Invalid target rect");
  EXPECT_EQ(requests_.size(), 1u);
}

// Full screen asks for 1512 × 949, but the window stops at 800 × 600, so the frame read back
// differs from the target and brings the second write. The item counts as succeeded even though
// the target size was not reached.
TEST_F(LayoutsTest, ARectangleThatDidNotTakeIsWrittenOnceMoreTenMillisecondsLaterAndNeverAThirdTime) {
  auto capped = pidOf("com.example.Capped");
  EXPECT_EQ(apply({item(bundle("Capped.app"), 0)}).json, R"({"succeeded":1,"failed":0})");
  auto writes = rectWriteTimes(capped);
  ASSERT_EQ(writes.size(), 2u);
  // The journal's times are in nanoseconds, so the ten milliseconds are compared as 10,000,000.
  // The clock is virtual, which is why an exact match can be asked for.
  EXPECT_EQ(writes[1] - writes[0], std::chrono::nanoseconds(std::chrono::milliseconds(10)).count());
  // Inside the visible frame at its largest: no clamp follows.
  EXPECT_EQ(frameOf("Capped"), (Foundation::CGRect{{0, 33}, {800, 600}}));
}

// The target reaches from 1400 to 1700 on a screen 1512 wide, so the clamp moves the left edge to
// 1512 - 300 = 1212 and keeps the size. The two writes are the target and the clamp; a repeat of
// the target would make a third.
TEST_F(LayoutsTest, ARectangleOverTheVisibleFramesEdgeIsClampedOnce) {
  auto a = pidOf("com.example.A");
  bounds_ = WindowManagement::Bounds{WindowManagement::Bounds::Rect{WindowManagement::Bounds::Position{1400, 0},
                                                                    WindowManagement::Bounds::Size{300, 200}}};
  EXPECT_EQ(apply({item(bundle("A.app"), 0)}).json, R"({"succeeded":1,"failed":0})");
  // The target write took; the clamp moves it back inside the right edge.
  EXPECT_EQ(rectWriteTimes(a).size(), 2u);
  EXPECT_EQ(frameOf("A"), (Foundation::CGRect{{1212, 33}, {300, 200}}));
}

// The seed has no Nowhere.app. It stands in the middle by zPosition, so the second success can
// only come from C, which is handled after the failure.
TEST_F(LayoutsTest, AnItemThatCannotBeOpenedIsCountedAndTheRestGoOn) {
  EXPECT_EQ(apply({item(bundle("A.app"), 0), item(bundle("Nowhere.app"), 1), item(bundle("C.app"), 2)}).json,
            R"({"succeeded":2,"failed":1})");
}

// The limit of twenty seconds leaves room for the fifteen of the wait, all on virtual time. A
// failed item must still put the application's accessibility attribute back.
TEST_F(LayoutsTest, AWindowLargerThanEveryScreenFailsAfterFifteenSecondsWithManualAccessibilityRestored) {
  auto huge = pidOf("com.example.Huge");
  auto started = time().continuous()->now();
  EXPECT_EQ(apply({item(bundle("Huge.app"), 0)}, std::chrono::seconds(20)).json, R"({"succeeded":0,"failed":1})");
  EXPECT_GE(time().continuous()->now() - started, std::chrono::seconds(15));
  auto manual = attributeValue(huge, 0, "AXManualAccessibility");
  // The seed never turns the attribute on, so both an absent value and false count as restored.
  EXPECT_TRUE(!manual || manual == CoreFoundation::PropertyList(false));
}

// Wide is 3000 × 500 and Tall 500 × 3000, so each fits in one direction only. Exact is 1512 × 982,
// taller than the visible frame's 949, so its success shows that the size is measured against the
// whole screen and that equality is enough.
TEST_F(LayoutsTest, AWindowIsUsableOnlyWhereOneScreenIsAtLeastAsWideAndAsTall) {
  struct Row {
    const char* bundle;
    const char* counts;
  };
  const std::vector<Row> rows = {
      // Too wide alone, too tall alone: neither fits the one screen.
      {"Wide.app", R"({"succeeded":0,"failed":1})"},
      {"Tall.app", R"({"succeeded":0,"failed":1})"},
      // Exactly the screen's size still fits.
      {"Exact.app", R"({"succeeded":1,"failed":0})"},
  };
  // The rows share one world but use different applications, so a row does not meet windows moved
  // by an earlier one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bundle);
    EXPECT_EQ(apply({item(bundle(row.bundle), 0)}, std::chrono::seconds(20)).json, row.counts);
  }
}

TEST_F(LayoutsTest, TheOpenArgumentPicksTheURLThenAFileElseTheApplicationAlone) {
  // The tilde in the second item's path is resolved through HOME, so it has to point at the folder
  // where the file is written next.
  tolvane::testing::ScopedEnvironment home("HOME", rootFolder().c_str());
  std::ofstream(rootFolder() / "notes.txt") << "x";
  // Splices the argument into the item's source object. The first cut ends before the quote that
  // closes the application id, then come that quote, the openArgument and the source's closing
  // brace, and the second cut goes on from the layout.
  auto withArgument = [](const std::string& appId, const std::string& argument) {
    return item(appId, 0, "").substr(0, item(appId, 0, "").find(R"("},"layout")")) + R"(","openArgument":)" + argument +
           "}" + item(appId, 0, "").substr(item(appId, 0, "").find(R"(,"layout")"));
  };
  // The first item has both a url and a path, and the url wins. The third path names no file, so
  // its application is opened without an argument and still counts as a success.
  EXPECT_EQ(apply({withArgument(bundle("A.app"), R"({"url":"https://example.com/x","path":"/tmp"})"),
                   withArgument(bundle("B.app"), R"({"path":"~/notes.txt"})"),
                   withArgument(bundle("C.app"), R"({"path":"not a url or a file"})")})
                .json,
            R"({"succeeded":3,"failed":0})");
  auto opened = openedURLs();
  // Three successes but two opened URLs: the third item adds none. The items share position 0 and
  // so keep their order, which makes the first entry A's and the second B's.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].url, "https://example.com/x");
  EXPECT_EQ(opened[1].url, Foundation::URL::fileURL((rootFolder() / "notes.txt").string()).absoluteString());
}

// The application id is a page of our own here, so the item goes through openPage and pageWindow
// and not through a bundle on disk.
TEST_F(LayoutsTest, TheNotesWindowIsPlacedThroughAppKit) {
  notes_ = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, "Notes");
  EXPECT_EQ(apply({item("tolvane://notes", 0)}).json, R"({"succeeded":1,"failed":0})");
  EXPECT_EQ(opened_, std::vector<FrontendIdentifier>{FrontendIdentifier::notes});
  // The whole visible frame, set once in AppKit's coordinates.
  ASSERT_EQ(requests_.size(), 1u);
  // Only the size is compared, since AppKit counts its origin from the bottom of the screen,
  // unlike the accessibility rectangles in the other tests.
  EXPECT_EQ(notes_->frame().size, (Foundation::CGSize{1512, 949}));
}

}  // namespace
}  // namespace tolvane
