// The window records: bounds and their target rectangle, the window and
// desktop ids, and the description of other applications' windows and of
// our own.
#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane::WindowManagement {
namespace {

using Foundation::CGRect;
using tolvane::testing::thrownText;

// --- Bounds ---------------------------------------------------------------

TEST(WindowManagementBoundsTest, BoundsDecodeAndResolveAgainstTheVisibleFrame) {
  // The visible frame has a non-zero origin, so a position taken relative to it gives a different
  // rectangle than one taken from the screen's corner.
  const CGRect visible{{10, 40}, {1000, 800}};
  const CGRect window{{100, 200}, {300, 400}};
  struct Case {
    const char* json;
    std::optional<CGRect> resolved;
  };
  // Positions are offsets from the visible frame, while sizes are absolute, and an absent or null
  // part keeps the window's own value. With y 5 and height 50, the top becomes 40 + 5 = 45 and the
  // height 50, while x stays 100 and the width 300.
  const std::vector<Case> cases = {
      {R"("fullscreen")", visible},
      // Only x: the left edge 10 right of the visible frame's, the rest kept.
      {R"({"position":{"x":10}})", CGRect{{20, 200}, {300, 400}}},
      {R"({"position":{"y":5},"size":{"height":50}})", CGRect{{100, 45}, {300, 50}}},
      {R"({"size":{"width":640,"height":null}})", CGRect{{100, 200}, {640, 400}}},
      {R"({"position":{"x":0,"y":0},"size":{"width":500,"height":800}})", CGRect{{10, 40}, {500, 800}}},
      // Nothing set: nothing to change.
      {R"({})", std::nullopt},
  };
  for (const auto& each : cases) {
    auto bounds = JSON::decoder().decode<Bounds>(each.json);
    EXPECT_EQ(resolvedRect(bounds, visible, window), each.resolved) << each.json;
  }
  // An empty object decodes to a rectangle with neither position nor size set. It is a value of
  // its own, distinct from fullscreen and from a decoding failure.
  EXPECT_EQ(JSON::decoder().decode<Bounds>("{}"), Bounds{Bounds::Rect{}});
  // Absent keys are not written.
  EXPECT_EQ(JSON::encoder().encode(JSON::decoder().decode<Bounds>(R"({"position":{"x":10}})")),
            R"({"position":{"x":10}})");
}

TEST(WindowManagementBoundsTest, OtherTextsAndOtherValuesFailToDecode) {
  try {
    (void)JSON::decoder().decode<Bounds>(R"("foo")");
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.contextDescription(), "Invalid bounds value");
  }
  // A number fails as the string read fails on it.
  std::string numberError;
  std::string stringError;
  try {
    (void)JSON::decoder().decode<Bounds>("5");
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    numberError = error.contextDescription();
  }
  // Decoding the same number as a plain string gives the reference text, so the test need not
  // spell out the decoder's wording.
  try {
    (void)JSON::decoder().decode<std::string>("5");
  } catch (const DecodingError& error) {
    stringError = error.contextDescription();
  }
  EXPECT_EQ(numberError, stringError);
  // Had neither decode thrown, both texts would be empty and still equal, so this check proves
  // that the number was refused.
  EXPECT_FALSE(numberError.empty());
}

// --- Ids ---------------------------------------------------------------------

TEST(WindowManagementIdsTest, DesktopIdsSplitAtTheFirstBar) {
  using Parsed = std::optional<std::pair<std::int64_t, std::optional<std::string>>>;
  struct Case {
    const char* text;
    Parsed expected;
  };
  // The number must fill the whole text before the first bar: a sign is accepted, but spaces, a
  // lone sign or a value outside 64 signed bits are not. A missing bar gives no screen name, while
  // a trailing bar gives an empty one, and later bars belong to the name.
  const std::vector<Case> cases = {
      {"5", Parsed{{5, std::nullopt}}},
      {"5|", Parsed{{5, std::string()}}},
      {"5|A|B", Parsed{{5, std::string("A|B")}}},
      {"+5|X", Parsed{{5, std::string("X")}}},
      {"-7|Studio Display", Parsed{{-7, std::string("Studio Display")}}},
      {"9223372036854775807", Parsed{{9223372036854775807, std::nullopt}}},
      {"-9223372036854775808|", Parsed{{std::numeric_limits<std::int64_t>::min(), std::string()}}},
      {"9223372036854775808", std::nullopt},
      {"x|A", std::nullopt},
      {"", std::nullopt},
      {"|A", std::nullopt},
      {"+|A", std::nullopt},
      {" 5|A", std::nullopt},
      {"5 |A", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(parseDesktopId(each.text), each.expected) << each.text;
}

TEST(WindowManagementIdsTest, WindowIdsAreAPidAndAWindowNumber) {
  using Parsed = std::optional<std::pair<std::int32_t, std::uint32_t>>;
  struct Case {
    const char* text;
    Parsed expected;
  };
  // The pid is a signed 32-bit number and the window number an unsigned one, so 4294967295 is the
  // last window number accepted and 4294967296 fails. Exactly one underscore is allowed, with
  // digits on both sides. A minus sign is accepted on the pid but not on the window number.
  const std::vector<Case> cases = {
      {"1_2", Parsed{{1, 2}}},
      {"+1_2", Parsed{{1, 2}}},
      {"-1_+2", Parsed{{-1, 2}}},
      {"2147483647_4294967295", Parsed{{2147483647, 4294967295U}}},
      {"1", std::nullopt},
      {"1_2_3", std::nullopt},
      {"a_2", std::nullopt},
      {"1_", std::nullopt},
      {"_2", std::nullopt},
      {"1_4294967296", std::nullopt},
      {"2147483648_1", std::nullopt},
      {"1_-2", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(parseWindowId(each.text), each.expected) << each.text;
  EXPECT_EQ(windowId(42, 7), "42_7");
  // The bar inside the name is written without an escape. Parsing still restores it, because the
  // split takes place at the first bar: "3|A|B" gives 3 and "A|B".
  EXPECT_EQ(desktopId(3, "A|B"), "3|A|B");
}

// --- Descriptions ------------------------------------------------------------

// One named screen with two spaces; an editor with windows of every kind
// (its window elements are the application's children 1 to 8, in order).
constexpr const char* kDescriptionSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "spaces": 2, "name": "Built-in" } ],
  "applications": [
    { "self": true, "name": "Tests", "bundlePath": "/Applications/Tests.app" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [
        { "title": "Standard", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 } },
        { "title": "Dialog", "frame": { "x": 120, "y": 220, "width": 300, "height": 200 } },
        { "title": "Sheet", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 } },
        { "title": "System", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 } },
        { "title": "Plain", "frame": { "x": 100, "y": 200, "width": 300, "height": 200 } },
        { "title": "Preview", "frame": { "x": 50, "y": 60, "width": 300, "height": 200 }, "space": 2 },
        { "title": "Elsewhere", "frame": { "x": 50, "y": 60, "width": 300, "height": 200 }, "space": 2 },
        { "title": "Full", "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } }
      ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 1, "attributes": { "AXSubrole": "AXDialog" } },
        { "behaviour": "window", "window": 2, "role": "AXSheet", "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 3, "attributes": { "AXSubrole": "AXSystemDialog" } },
        { "behaviour": "window", "window": 4 },
        { "behaviour": "window", "window": 5, "attributes": { "AXSubrole": "Quick Look" } },
        { "behaviour": "window", "window": 6, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 7, "attributes": { "AXSubrole": "AXStandardWindow", "AXFullScreen": true } }
      ] } }
  ]
})";

// Starts the seeded desktop and describes the editor's windows by element number. Elements count
// from 1 while `numbers_` counts from 0, so element 2 is the window whose id is `id(1)`.
class WindowDescriptionTest : public tolvane::testing::WindowManagementFixture {
 protected:
  // The seed must be running before the editor's pid can be looked up, and the pid is needed to
  // read its window numbers from the world.
  WindowDescriptionTest() {
    start(kDescriptionSeed);
    editor_ = pidOf("com.example.Editor");
    numbers_ =
        query("numbers", [pid = editor_](SimulatedDesktop::World& world) { return world.application(pid)->windows; });
  }
  // Passes no application, so the record depends on the window element alone. A refused window
  // throws out of this call.
  Window describe(std::uint64_t element) {
    // The parameter hides the fixture's `element` method, hence the explicit `this`.
    return onMain([&] { return Window::make(this->element(editor_, element), std::nullopt); });
  }
  std::string refusal(std::uint64_t element) {
    return thrownText([&] { describe(element); });
  }
  // Builds the expected id by hand from the pid and the world's window number, independently of
  // `windowId`.
  std::string id(std::size_t window) const {
    return std::to_string(editor_) + "_" + std::to_string(numbers_.at(window));
  }

  pid_t editor_ = 0;
  std::vector<SimulatedDesktop::WindowNumber> numbers_;
};

TEST_F(WindowDescriptionTest, SheetsSystemDialogsAndUnknownSubrolesAreRefused) {
  // This element has the standard window subrole and is still refused, because its role is
  // AXSheet. The role therefore decides before the subrole does.
  EXPECT_EQ(refusal(3), "Cannot resize sheets");
  EXPECT_EQ(refusal(4), "Cannot resize system dialogs");
  // The fifth window has no subrole in the seed, and a missing one is refused just like an unknown
  // one.
  EXPECT_EQ(refusal(5), "Unsupported window subrole");
  // An unreadable subrole is no subrole.
  injectAttributeError(editor_, 1, "AXSubrole", ApplicationServices::kAXErrorCannotComplete);
  // Element 1 is otherwise a standard window that can be described, so the injected error alone
  // causes this refusal.
  EXPECT_EQ(refusal(1), "Unsupported window subrole");
  // The refusals of the user's situation are never reported.
  try {
    describe(3);
  } catch (const TolvaneError& error) {
    EXPECT_EQ(error.submit(), std::optional<ErrorSubmission>(ErrorSubmission::never));
  }
}

TEST_F(WindowDescriptionTest, AStandardWindowIsDescribedAgainstItsScreensVisibleFrame) {
  // The application record is built from the running application and handed in, which is what puts
  // the "application" object into the JSON below.
  auto application = Application::make(*AppKit::NSWorkspace::shared().runningApplication(editor_));
  ASSERT_TRUE(application);
  auto record = onMain([&] { return Window::make(element(editor_, 1), application); });
  // The bundle lies under the world's root folder; the encoder escapes
  // every slash of its path.
  std::string bundle;
  for (char c : (rootFolder() / "Applications/Editor.app").string()) {
    if (c == '/') bundle += '\\';
    bundle += c;
  }
  // The visible frame starts below the 33-point menu bar.
  EXPECT_EQ(
      JSON::encoder().encode(record),
      R"({"id":")" + id(0) + R"(","application":{"tolvaneAppId":")" + bundle + R"(","name":"Editor",)" + R"("path":")" +
          bundle +
          R"(","localizedName":"Editor","bundleId":"com.example.Editor"},)"
          R"("bounds":{"position":{"x":100,"y":167},"size":{"width":600,"height":400}},)"
          R"("desktopId":"1|Built-in","active":true,"resizable":true,"positionable":true,"fullScreenSettable":true})");
  // The dialog subrole is accepted too, and its id carries the second window's number.
  EXPECT_EQ(describe(2).id, id(1));
}

TEST_F(WindowDescriptionTest, QuickLookTakesItsSpaceFromItsScreenAlone) {
  // Both windows lie in space 2 of the seed. The standard one reports that space, whereas the
  // Quick Look one reports space 1, the one its screen is showing.
  EXPECT_EQ(describe(7).desktopId, "2|Built-in");
  EXPECT_EQ(describe(6).desktopId, "1|Built-in");
}

TEST_F(WindowDescriptionTest, UnreadableGeometryIsZeroAndFullScreenIsFullscreen) {
  injectAttributeError(editor_, 1, "AXPosition", ApplicationServices::kAXErrorCannotComplete);
  // The unreadable position counts as (0, 0), and taking off the 33-point menu bar gives y = -33.
  // The size is read separately and keeps its 600 by 400.
  EXPECT_EQ(describe(1).bounds, (Bounds{Bounds::Rect{Bounds::Position{0, -33}, Bounds::Size{600, 400}}}));
  EXPECT_EQ(JSON::encoder().encode(describe(8).bounds), R"("fullscreen")");
  // Settable queries that fail count as not settable.
  injectAttributeError(editor_, 2, "AXSize", ApplicationServices::kAXErrorCannotComplete);
  // The failure on AXSize affects the resizable flag alone, since position and size are queried
  // separately.
  auto dialog = describe(2);
  EXPECT_FALSE(dialog.resizable);
  EXPECT_TRUE(dialog.positionable);
}

TEST_F(WindowDescriptionTest, AnApplicationWithoutABundleIsLeftOut) {
  AppKit::NSRunningApplication bare;
  bare.processIdentifier = editor_;
  bare.localizedName = "Editor";
  // The first attempt has a name but no bundle, the second a bundle but no name. Either gap yields
  // no record instead of a partly filled one.
  EXPECT_EQ(Application::make(bare), std::nullopt);
  bare.bundleURL = Foundation::URL::fileURL("/Applications/Editor.app", true);
  bare.localizedName.reset();
  EXPECT_EQ(Application::make(bare), std::nullopt);
  auto json = JSON::encoder().encode(describe(1));
  // A record without an application omits the key altogether and does not write null.
  EXPECT_EQ(json.find("\"application\""), std::string::npos) << json;
}

TEST_F(WindowDescriptionTest, OurOwnWindowIsDescribedThroughAppKit) {
  auto own = onMain([] {
    auto window = std::make_shared<AppKit::NSWindow>(CGRect{{200, 300}, {400, 250}}, "Own");
    window->orderFront();
    return window;
  });
  // Lets the work started by ordering the window front finish before the window is described.
  runUntilIdle();
  auto record = onMain([&] { return Window::make(*own); });
  // AppKit's origin is the bottom left: y = 982 − 550 = 432, less the menu bar.
  EXPECT_EQ(record.bounds, (Bounds{Bounds::Rect{Bounds::Position{200, 399}, Bounds::Size{400, 250}}}));
  EXPECT_EQ(record.id, std::to_string(selfPid()) + "_" + std::to_string(own->windowNumber()));
  EXPECT_EQ(record.desktopId, "1|Built-in");
  ASSERT_TRUE(record.application);
  EXPECT_EQ(record.application->path, "/Applications/Tests.app");
  // The new window's style mask lacks the resizable bit, while movability and full screen are
  // allowed until the changes below turn them off.
  EXPECT_FALSE(record.resizable);
  EXPECT_TRUE(record.positionable);
  EXPECT_TRUE(record.fullScreenSettable);
  // Each setter drives a different part of the record: the style mask gives the fullscreen bounds
  // and the resizable flag, the collection behavior gives the full-screen flag, and movability
  // gives the positionable flag. All three flags end up opposite to their values above.
  onMain([&] {
    own->setStyleMask(AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::resizable() |
                      AppKit::NSWindowStyleMask::fullScreen());
    own->setCollectionBehavior(AppKit::NSWindowCollectionBehavior::fullScreenNone());
    own->setMovable(false);
    return 0;
  });
  record = onMain([&] { return Window::make(*own); });
  EXPECT_TRUE(record.bounds.isFullscreen());
  EXPECT_TRUE(record.resizable);
  EXPECT_FALSE(record.positionable);
  EXPECT_FALSE(record.fullScreenSettable);
  onMain([&] {
    own->close();
    return 0;
  });
  // The shared pointer still holds the window object after closing, so the error comes from the
  // window having no place on the desktop, not from a dangling reference.
  EXPECT_EQ(thrownText([&] { onMain([&] { return Window::make(*own); }); }), "Cannot find focused window");
}

}  // namespace
}  // namespace tolvane::WindowManagement
