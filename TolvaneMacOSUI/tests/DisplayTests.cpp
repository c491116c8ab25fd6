// Displays and spaces: reading the window server's answers, and moving the
// active desktop with and without animation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "Foundation/Error.hpp"
#include "KitFixture.hpp"
#include "TolvaneMacOSUI/Display.hpp"

namespace tolvane::MacOSUI {
namespace {

namespace AS = ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// Lets the tests name event fields by bare number, in the same form in which the expected values
// are listed.
AS::CGEventField field(std::uint32_t number) { return static_cast<AS::CGEventField>(number); }

// --- Reading ---------------------------------------------------------------------

// A window server that answers what the test says.
class ScriptedSpaces final : public AS::SpacesService {
 public:
  AS::CGSSpaceID activeSpace() const override { return active; }
  std::int32_t spaceType(AS::CGSSpaceID space) const override {
    // A space without an entry has type 0, so a test has to set just the types that differ.
    auto found = types.find(space);
    return found == types.end() ? 0 : found->second;
  }
  std::optional<PropertyList> managedDisplaySpaces() const override { return displays; }
  std::optional<PropertyList> spacesForWindows(std::int32_t mask, const std::vector<AS::CGWindowID>&) const override {
    // The mask is remembered for the test to check. The method is const, which is why lastMask is
    // mutable; the window list is ignored.
    lastMask = mask;
    return windowSpaces;
  }
  std::optional<std::string> managedDisplayForSpace(AS::CGSSpaceID) const override { return std::nullopt; }
  std::optional<std::string> displayUUID(AS::CGDirectDisplayID) const override { return std::nullopt; }

  AS::CGSSpaceID active = 0;
  std::map<AS::CGSSpaceID, std::int32_t> types;
  std::optional<PropertyList> displays;
  std::optional<PropertyList> windowSpaces;
  mutable std::int32_t lastMask = 0;
};

// The number kinds differ on purpose: a signed 64-bit id and an unsigned 32-bit type.
PropertyList spaceEntry(std::int64_t id, std::uint32_t type) {
  return PropertyList::Dictionary{{"id64", Number::int64(id)}, {"type", Number::uint32(type)}};
}

// Takes any property list as the spaces, so that tests can also put broken entries among good
// ones.
PropertyList displayEntry(std::string identifier, PropertyList current, PropertyList::Array spaces) {
  return PropertyList::Dictionary{{"Display Identifier", std::move(identifier)},
                                  {"Current Space", std::move(current)},
                                  {"Spaces", std::move(spaces)}};
}

// Runs the display reader against scripted answers, for replies that a simulated desktop would not
// give.
class DisplayReadingTest : public testing::KitFixture {
 protected:
  void SetUp() override {
    start(R"({})");
    // Installed after start, so that the script is the service in place whatever start sets up.
    AS::installSpacesService(spaces_);
  }
  // The service is global; without this the script would still answer after the test.
  void TearDown() override { AS::installSpacesService(nullptr); }
  std::shared_ptr<ScriptedSpaces> spaces_ = std::make_shared<ScriptedSpaces>();
};

// Types 0, 4 and 2 read as user, fullscreen and system; type 3 is unknown. Display A loses just
// its space 2. Display B disappears although its space 6 is valid, because its current space
// cannot be read. In C an empty dictionary among the spaces is skipped like an unknown type.
TEST_F(DisplayReadingTest, ASpaceOfAnUnknownTypeIsSkippedAndAnUnknownCurrentSpaceDropsTheDisplay) {
  spaces_->displays = PropertyList::Array{
      displayEntry("A", spaceEntry(1, 0), {spaceEntry(1, 0), spaceEntry(2, 3), spaceEntry(3, 4), spaceEntry(4, 2)}),
      displayEntry("B", spaceEntry(5, 3), {spaceEntry(5, 3), spaceEntry(6, 0)}),
      displayEntry("C", spaceEntry(7, 0), {PropertyList::Dictionary{}, spaceEntry(7, 0)}),
  };
  using Type = Display::SpaceType;
  EXPECT_EQ(Display::all(), (std::vector<Display>{
                                {"A", {1, Type::user}, {{1, Type::user}, {3, Type::fullscreen}, {4, Type::system}}},
                                {"C", {7, Type::user}, {{7, Type::user}}},
                            }));
  EXPECT_EQ(Display::all().front().userSpaces(), (std::vector<Display::Space>{{1, Type::user}}));
}

// Covers no answer at all, a string instead of an array, and an array whose element is a number.
// None of them may throw or yield a half-filled display.
TEST_F(DisplayReadingTest, MalformedAnswersGiveNoDisplays) {
  for (const auto& answer : {std::optional<PropertyList>(), std::optional<PropertyList>(PropertyList("displays")),
                             std::optional<PropertyList>(PropertyList::Array{PropertyList(Number::int64(1))})}) {
    spaces_->displays = answer;
    EXPECT_TRUE(Display::all().empty());
  }
  // A display without its spaces list, or with a space that is no
  // dictionary, is left out.
  spaces_->displays = PropertyList::Array{
      PropertyList::Dictionary{{"Display Identifier", "A"}, {"Current Space", spaceEntry(1, 0)}},
      displayEntry("B", spaceEntry(1, 0), {PropertyList("space")}),
  };
  // The second display shows where the line is drawn: a dictionary that cannot be read costs one
  // space, an entry of another kind costs the whole display.
  EXPECT_TRUE(Display::all().empty());
}

TEST_F(DisplayReadingTest, TheCurrentDisplayShowsTheActiveSpace) {
  spaces_->displays = PropertyList::Array{displayEntry("A", spaceEntry(1, 0), {spaceEntry(1, 0)}),
                                          displayEntry("B", spaceEntry(2, 0), {spaceEntry(2, 0)})};
  // Space 2 has no entry in types and so counts as a user space. Id and type together equal the
  // current space of B, so B is chosen.
  spaces_->active = 2;
  ASSERT_TRUE(Display::current());
  EXPECT_EQ(Display::current()->identifier, "B");
  // The type is asked directly: a full-screen active space matches no
  // display whose current space is a desktop.
  spaces_->types[2] = 4;
  EXPECT_EQ(Display::current(), std::nullopt);
}

// A window has a space when the answer holds exactly one usable id. Two ids, an empty list, and an
// id given as text each give nullopt instead of a guess.
TEST_F(DisplayReadingTest, AWindowOnOneSpaceHasItAndOnTwoNone) {
  using Type = Display::SpaceType;
  struct Case {
    PropertyList::Array answer;
    std::int32_t type;
    std::optional<Display::Space> expected;
  };
  for (const auto& [answer, type, expected] : {
           Case{{PropertyList(Number::int64(9))}, 4, Display::Space{9, Type::fullscreen}},
           Case{{PropertyList(Number::int64(9))}, 1, Display::Space{9, Type::user}},
           Case{{PropertyList(Number::int64(9)), PropertyList(Number::int64(10))}, 0, std::nullopt},
           Case{{}, 0, std::nullopt},
           Case{{PropertyList("9")}, 0, std::nullopt},
       }) {
    spaces_->windowSpaces = PropertyList(answer);
    // The answer holds ids alone, so the type is asked for separately: 4 makes space 9 fullscreen,
    // and here type 1 counts as user just as 0 does elsewhere.
    spaces_->types[9] = type;
    EXPECT_EQ(Display::Space::forWindow(42), expected);
    // Every query must ask with the same mask, whatever comes back.
    EXPECT_EQ(spaces_->lastMask, 7);
  }
}

// --- The world's spaces ---------------------------------------------------------------

class DisplayWorldTest : public testing::KitFixture {
 protected:
  // Two screens side by side, the second starting at x = 1440. The first has two spaces and the
  // second leaves the number out and gets one, so the ids run on across the screens: 1 and 2, then
  // 3.
  void SetUp() override {
    start(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "spaces": 2},
      {"frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
    ]})");
  }
};

TEST_F(DisplayWorldTest, TheWorldsDisplaysSpacesAndScreens) {
  using Type = Display::SpaceType;
  auto displays = Display::all();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0],
            (Display{"00000000-0000-4000-8000-000000000001", {1, Type::user}, {{1, Type::user}, {2, Type::user}}}));
  EXPECT_EQ(displays[1].currentSpace, (Display::Space{3, Type::user}));
  EXPECT_EQ(Display::Space::current(), (Display::Space{1, Type::user}));
  EXPECT_EQ(Display::current(), displays[0]);
  // Holds an id and a type, not a snapshot of the state: the same object answers isActive()
  // differently before and after the pointer moves.
  auto second = Display::Space::withID(3);
  EXPECT_FALSE(second.isActive());
  EXPECT_EQ(second.display(), displays[1]);
  EXPECT_EQ(second.screen(), AppKit::NSScreen::screens()[1]);
  // The mouse on the second screen makes its space the active one.
  pointer().move({2000, 500});
  EXPECT_TRUE(second.isActive());
}

// The window starts on the first screen and belongs to space 1. Once it may join all spaces it is
// on several at once, and the look-up gives none rather than the first of them.
TEST_F(DisplayWorldTest, AWindowOnEverySpaceIsOnNoOneSpace) {
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  // The loop is drained after each change to the window, so that the change has arrived before the
  // spaces are asked about it.
  runUntilIdle();
  auto number = static_cast<std::uint32_t>(window->windowNumber());
  EXPECT_EQ(Display::Space::forWindow(number), (Display::Space{1, Display::SpaceType::user}));
  window->setCollectionBehavior(AppKit::NSWindowCollectionBehavior::canJoinAllSpaces());
  runUntilIdle();
  EXPECT_EQ(Display::Space::forWindow(number), std::nullopt);
}

// --- Moving --------------------------------------------------------------------------

class DisplayMoveTest : public ::testing::Test {
 protected:
  // An environment that records: hot keys performed, events posted.
  Display::MoveEnvironment environment() {
    // Starts from the system environment and replaces just the parts a test must control or
    // observe, so events are still created and rebuilt by the real code. The closures hold this,
    // so an environment must not outlive its test.
    auto environment = Display::systemMoveEnvironment();
    environment.performHotkey = [this](const SymbolicHotkey& hotkey) {
      // Recorded before the throw, so the list counts attempts, including failed ones. The flag is
      // read at call time and may be set after the environment is made.
      hotkeys_.push_back(hotkey.identifier);
      if (failHotkeys_) throw Foundation::CancellationError();
    };
    // Eight different bytes, so a swapped or shifted byte in the record shows up.
    environment.machAbsoluteTime = [] { return std::uint64_t{0x0102030405060708}; };
    environment.naturalScrolling = [this] { return natural_; };
    environment.isAtLeast27 = [this] { return atLeast27_; };
    // Stores a copy of the event, so that later changes to the original cannot alter what the test
    // sees.
    environment.post = [this](const AS::CGEventRef& event) { posted_.push_back(*event); };
    return environment;
  }
  std::vector<std::uint32_t> hotkeys_;
  std::vector<AS::CGEvent> posted_;
  bool natural_ = false;
  bool atLeast27_ = true;
  bool failHotkeys_ = false;
  Display display_;
};

// The sign picks the hot key and the size the number of presses: −2 gives 79 twice, 3 gives 81
// three times, and 0 does nothing.
TEST_F(DisplayMoveTest, AnimatedMovesPerformTheHotKeys) {
  display_.setCurrentSpace(0, true, environment());
  EXPECT_TRUE(hotkeys_.empty());
  display_.setCurrentSpace(-2, true, environment());
  EXPECT_EQ(hotkeys_, (std::vector<std::uint32_t>{79, 79}));
  hotkeys_.clear();
  failHotkeys_ = true;
  display_.setCurrentSpace(3, true, environment());
  // A failed step is logged and the next one follows.
  EXPECT_EQ(hotkeys_, (std::vector<std::uint32_t>{81, 81, 81}));
}

// Pins down every field of the three events that make up one step. Natural scrolling turns the
// direction round: a step to the right has negative progress here and positive progress when the
// setting is off.
TEST_F(DisplayMoveTest, OneStepRightWithNaturalScrollingIsTheGoldenSwipe) {
  natural_ = true;
  display_.setCurrentSpace(1, false, environment());
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_TRUE(hotkeys_.empty());
  const double tiny = -1 * 0.000016;
  // The first and last events carry a tiny progress and the middle one the full −1.
  const std::int64_t phases[] = {1, 2, 4};
  for (std::size_t index = 0; index < 3; ++index) {
    const auto& event = posted_[index];
    auto phase = phases[index];
    double progress = phase == 2 ? -1.0 : tiny;
    EXPECT_EQ(event.getIntegerValueField(field(55)), 30);
    EXPECT_EQ(event.getIntegerValueField(field(110)), 23);
    EXPECT_EQ(event.getIntegerValueField(field(132)), phase);
    EXPECT_EQ(event.getIntegerValueField(field(134)), phase);
    // Field 135 holds the bits of the progress as a 32-bit float, read as a signed integer: −1.0f
    // is 0xBF800000, which gives −1082130432. memcpy copies the bits without breaking the aliasing
    // rules.
    float single = static_cast<float>(progress);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    EXPECT_EQ(event.getIntegerValueField(field(135)), static_cast<std::int32_t>(bits));
    EXPECT_EQ(event.getIntegerValueField(field(123)), 1);
    EXPECT_EQ(event.getDoubleValueField(field(124)), progress);
    EXPECT_EQ(event.getDoubleValueField(field(125)), 0.1);
    EXPECT_EQ(event.getDoubleValueField(field(138)), 3.0);
    EXPECT_EQ(event.getDoubleValueField(field(129)), phase == 4 ? -500.0 : 0.0);
    // Reading an absent field also gives 0, so the count is needed to tell that phases 1 and 2 do
    // not set the field at all.
    EXPECT_EQ(event.doubleFields().count(129), phase == 4 ? 1u : 0u);
    // The time is above 2^53 and a double cannot hold it exactly. The expected value is cast the
    // same way, so both sides round alike.
    EXPECT_EQ(event.getDoubleValueField(field(169)), static_cast<double>(0x0102030405060708));
    ASSERT_EQ(event.extensionRecords().size(), 1u);
    EXPECT_EQ(event.extensionRecords().front().key, 4205);
    // The record in the event must equal one built directly from the same values; the bytes
    // themselves are checked below.
    EXPECT_EQ(event.extensionRecords().front().payload,
              swipeGestureRecord(0x0102030405060708, phase, phase == 4 ? std::optional<double>(-500) : std::nullopt,
                                 progress));
  }
  // The phase-4 record, byte by byte.
  std::vector<std::uint8_t> golden(96, 0);
  // Lowest byte first, as for the other numbers in the record.
  const std::uint8_t time[] = {8, 7, 6, 5, 4, 3, 2, 1};
  std::memcpy(golden.data(), time, 8);
  golden[24] = 2;
  // The lengths add up: 40 at offset 28 reaches 68, and 28 at offset 68 reaches 96, the end of the
  // record.
  golden[28] = 40;
  golden[32] = 23;
  golden[39] = 4;  // phase 4 << 24
  // 0x1999 is 6553, which is what 0.1 × 65536 = 6553.6 becomes when the fraction is cut off.
  golden[44] = 0x99;
  golden[45] = 0x19;
  golden[60] = 1;
  golden[62] = 3;
  // progress −0.000016 → −1: 0xFFFFFFFF
  golden[64] = golden[65] = golden[66] = golden[67] = 0xFF;
  golden[68] = 28;
  golden[72] = 9;
  golden[80] = 1;
  // velocity −500 × 65536 = −32768000 = 0xFE0C0000
  golden[84] = 0x00;
  golden[85] = 0x00;
  golden[86] = 0x0C;
  golden[87] = 0xFE;
  EXPECT_EQ(posted_[2].extensionRecords().front().payload, golden);
  // Phase 1 has one block: 68 bytes.
  EXPECT_EQ(posted_[0].extensionRecords().front().payload.size(), 68u);
}

// The conversion multiplies by 65536 and cuts towards zero: 1.99999 gives 131071.34 and so 131071,
// and −0.000016 gives −1.05 and so −1, which keeps the sign of the tiny progress. Values out of
// range stop at the limits of 32 bits. NaN becomes 0, since C++ leaves its conversion to an
// integer undefined.
TEST_F(DisplayMoveTest, FixedPointTruncatesSaturatesAndKeepsTheSign) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  for (const auto& [value, expected] : {Case{-0.000016, -1}, Case{0.000016, 1}, Case{1, 65536}, Case{0, 0},
                                        Case{-500, -32768000}, Case{1.99999, 131071}, Case{1e9, 2147483647},
                                        Case{-1e9, -2147483647 - 1}, Case{std::numeric_limits<double>::quiet_NaN(), 0},
                                        Case{-std::numeric_limits<double>::infinity(), -2147483647 - 1}}) {
    EXPECT_EQ(fixedPoint1616(value), expected) << value;
  }
}

// Before 27 a step sends three phases, each as a pair of events: 3 steps × 3 phases × 2 = 18.
TEST_F(DisplayMoveTest, BeforeMacOS27ThreeStepsLeftAreNinePairs) {
  atLeast27_ = false;
  natural_ = true;  // not read on this path
  display_.setCurrentSpaceWithoutAnimation(-3, environment());
  ASSERT_EQ(posted_.size(), 18u);
  for (std::size_t pair = 0; pair < 9; ++pair) {
    // The order within a pair matters: the event with the gesture data comes first, then one that
    // carries nothing but field 55.
    const auto& b = posted_[2 * pair];
    const auto& a = posted_[2 * pair + 1];
    EXPECT_EQ(a.integerFields(), (std::map<std::uint32_t, std::int64_t>{{55, 29}}));
    EXPECT_EQ(b.getIntegerValueField(field(55)), 30);
    EXPECT_EQ(b.getIntegerValueField(field(132)), std::vector<std::int64_t>({1, 2, 4})[pair % 3]);
    // −2147483647 is 0x80000001 as 32 bits, the float just below zero. Field 139 holds its
    // positive twin, about 1.4e-45.
    EXPECT_EQ(b.getIntegerValueField(field(135)), -2147483647);
    EXPECT_EQ(b.getDoubleValueField(field(129)), -2999997.0);
    EXPECT_EQ(b.getDoubleValueField(field(139)), 1.401298464324817e-45);
  }
  EXPECT_TRUE(hotkeys_.empty());
}

// Breaks the swipe at two places, creating the event and rebuilding it from bytes. In both cases
// nothing is posted and each step falls back to one hot key.
TEST_F(DisplayMoveTest, AFailedRebuildFallsBackToTheHotKey) {
  auto failing = environment();
  failing.rebuild = [](std::span<const std::uint8_t>) { return AS::CGEventRef(); };
  display_.setCurrentSpaceWithoutAnimation(2, failing);
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(hotkeys_, (std::vector<std::uint32_t>{81, 81}));
  hotkeys_.clear();
  auto noEvents = environment();
  noEvents.createEvent = [] { return AS::CGEventRef(); };
  // With the fallback failing too, the error must not leave the call, and the key is tried once
  // without a retry.
  failHotkeys_ = true;
  display_.setCurrentSpaceWithoutAnimation(-1, noEvents);
  EXPECT_EQ(hotkeys_, (std::vector<std::uint32_t>{79}));
}

// Hides one system call at a time. A missing call must be noticed before anything is posted, since
// half a swipe followed by the hot key would be two requests for one step.
TEST_F(DisplayMoveTest, AnEventCallTheSystemLacksMakesTheStepUseTheHotKey) {
  for (std::string_view missing : {"CGEventCreate", "CGEventSetIntegerValueField", "CGEventSetDoubleValueField",
                                   "CGEventCreateData", "CGEventCreateFromData", "CGEventPost"}) {
    hotkeys_.clear();
    posted_.clear();
    AppKit::PrivateApi::shared().setPresent(missing, false);
    // The environment is made after the call is hidden, so the test holds whether presence is
    // checked while making it or while moving.
    display_.setCurrentSpaceWithoutAnimation(1, environment());
    // The presence table is shared by the process, so it is restored before the checks and each
    // round hides a single call.
    AppKit::PrivateApi::shared().restoreDefaults();
    EXPECT_TRUE(posted_.empty()) << missing;
    EXPECT_EQ(hotkeys_, (std::vector<std::uint32_t>{81})) << missing;
  }
  // All present: the swipe is posted and no hot key is needed.
  hotkeys_.clear();
  display_.setCurrentSpaceWithoutAnimation(1, environment());
  EXPECT_EQ(posted_.size(), 3u);
  EXPECT_TRUE(hotkeys_.empty());
}

// --- The swipes reach the world -------------------------------------------------------

TEST_F(DisplayWorldTest, PostedSwipesAreDecodedIntoTheRecorder) {
  // Keeps the system's own post function, so the events travel to the simulated window server and
  // are decoded there. Just the two settings that choose the kind and direction of the swipe are
  // fixed.
  auto environment = Display::systemMoveEnvironment();
  environment.naturalScrolling = [] { return false; };
  environment.isAtLeast27 = [] { return true; };
  Display{}.setCurrentSpaceWithoutAnimation(1, environment);
  runUntilIdle();
  auto swipes = spaces().swipes();
  ASSERT_EQ(swipes.size(), 3u);
  EXPECT_EQ(swipes[0].phase, 1);
  // The decoded numbers are 16.16 fixed point: the tiny progress arrives as 1 and the full one as
  // 65536. Both are positive, as natural scrolling is off.
  EXPECT_EQ(swipes[0].progress, 1);
  EXPECT_EQ(swipes[0].blocks, 1);
  EXPECT_EQ(swipes[1].progress, 65536);
  EXPECT_EQ(swipes[2].phase, 4);
  EXPECT_EQ(swipes[2].velocity, 500 * 65536);
  EXPECT_EQ(swipes[2].poster, selfPid());
}

// The window server follows what the moves post: a whole swipe per step,
// or the space hot key.
TEST_F(DisplayWorldTest, TheWorldsDisplayFollowsTheMoves) {
  // Moves right with the newer swipe and back left with the older pairs of events, so both paths
  // must really change the space and agree on what left and right mean.
  auto environment = Display::systemMoveEnvironment();
  environment.naturalScrolling = [] { return false; };
  environment.isAtLeast27 = [] { return true; };
  Display{}.setCurrentSpaceWithoutAnimation(1, environment);
  // The move just posts events. The server follows them while the loop runs, so the current space
  // is read after that.
  runUntilIdle();
  EXPECT_EQ(Display::Space::current(), (Display::Space{2, Display::SpaceType::user}));
  environment.isAtLeast27 = [] { return false; };
  Display{}.setCurrentSpaceWithoutAnimation(-1, environment);
  runUntilIdle();
  EXPECT_EQ(Display::Space::current(), (Display::Space{1, Display::SpaceType::user}));
}

}  // namespace
}  // namespace tolvane::MacOSUI
