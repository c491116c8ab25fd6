// The accessibility operations on other applications' windows: the
// rectangle, the retry on virtual time, the enhanced user interface, the
// window brought to the front and manual accessibility undone.
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane::WindowManagement {
namespace {

using Foundation::CGRect;
using namespace std::chrono_literals;
using tolvane::testing::failureText;
using tolvane::testing::thrownText;

// An editor with one window (element 1) and an element that has a
// position but no size (element 2).
constexpr const char* kGeometrySeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Standard", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 } } ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "role": "AXGroup", "attributes": { "AXPosition": { "point": { "x": 1, "y": 2 } } } }
      ] } }
  ]
})";

// Starts the simulated desktop from the seed and keeps the editor's process identifier and window
// number for the tests. State is read back through queries on the world, not through the functions
// under test, so a wrong write cannot be hidden by an equally wrong read.
class WindowGeometryTest : public tolvane::testing::WindowManagementFixture {
 protected:
  WindowGeometryTest() {
    start(kGeometrySeed);
    editor_ = pidOf("com.example.Editor");
    window_ = query(
        "number", [pid = editor_](SimulatedDesktop::World& world) { return world.application(pid)->windows.front(); });
  }
  CGRect frame() {
    return query("frame", [number = window_](SimulatedDesktop::World& world) { return world.window(number)->frame; });
  }
  // The journal's entries of `kind` for the editor, their `field` values.
  std::vector<std::string> journaled(const std::string& kind, const std::string& field) {
    // Takes a copy of the journal and filters it here, which keeps the order of the events. Every
    // matching event must carry the field, since at() throws when it is missing.
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    std::vector<std::string> values;
    for (const auto& event : journal) {
      if (event.pid == editor_ && event.kind == kind) values.push_back(event.fields.at(field));
    }
    return values;
  }
  float timeout(std::uint64_t id) {
    return query("timeout", [pid = editor_, id](SimulatedDesktop::World& world) {
      return world.accessibility().messagingTimeout({pid, id});
    });
  }
  // Virtual time since the fixture was built: it moves with the simulated clock, so the tests can
  // compare exact durations.
  std::chrono::nanoseconds elapsed() { return time().continuous()->now() - start_; }

  pid_t editor_ = 0;
  SimulatedDesktop::WindowNumber window_ = 0;
  // Initialised before the constructor body runs, but after the base class that provides the
  // clock.
  ClockInstant start_ = time().continuous()->now();
};

TEST_F(WindowGeometryTest, TheRectangleIsReadAndWrittenSizeFirst) {
  EXPECT_EQ(windowRect(element(editor_, 1)), (CGRect{{100, 200}, {600, 400}}));
  setWindowRect(element(editor_, 1), CGRect{{10, 40}, {700, 500}});
  EXPECT_EQ(frame(), (CGRect{{10, 40}, {700, 500}}));
  // One rectangle takes three writes: the size, the position, then the size again.
  EXPECT_EQ(journaled("axSetAttribute", "attribute"), (std::vector<std::string>{"AXSize", "AXPosition", "AXSize"}));
  // A failed write stops the writes after it.
  injectAttributeError(editor_, 1, "AXPosition", ApplicationServices::kAXErrorCannotComplete);
  EXPECT_THROW(setWindowRect(element(editor_, 1), CGRect{{0, 0}, {300, 300}}), AXUIElement::Error);
  // Three writes came from the first call and one from this one: the new size was written, the
  // position failed without a journal entry, and the second size write was never reached. The size
  // already written stays, as nothing is rolled back.
  EXPECT_EQ(journaled("axSetAttribute", "attribute").size(), 4u);
  EXPECT_EQ(frame().size, (Foundation::CGSize{300, 300}));
}

TEST_F(WindowGeometryTest, AMissingPositionOrSizeCannotGiveARectangle) {
  EXPECT_EQ(thrownText([&] { windowRect(element(editor_, 2)); }), "Cannot get window rect");
  // Element 0 is the application itself, which has no rectangle either. An absent attribute gives
  // the general message.
  EXPECT_EQ(thrownText([&] { windowRect(element(editor_, 0)); }), "Cannot get window rect");
  // An error reported by the accessibility call is different from an absent attribute: it passes
  // through with its own type.
  injectAttributeError(editor_, 1, "AXSize", ApplicationServices::kAXErrorCannotComplete);
  EXPECT_THROW(windowRect(element(editor_, 1)), AXUIElement::Error);
}

TEST_F(WindowGeometryTest, TheRetryPausesLongerAfterEachFailureAndResetsTheTimeout) {
  // Both vectors are filled from inside the operation, so they show the clock and the timeout as
  // they stand during an attempt, not after the retry has cleaned up.
  std::vector<std::chrono::nanoseconds> attempts;
  std::vector<float> timeouts;
  auto task = MainActor::startTask([&]() -> Async<int> {
    co_return co_await withWindowManagementRetry(element(editor_, 1), "Failed to get window rect", [&] {
      attempts.push_back(elapsed());
      timeouts.push_back(query("timeout", [pid = editor_](SimulatedDesktop::World& world) {
        return world.accessibility().messagingTimeout({pid, 1});
      }));
      // The first three attempts throw and the fourth returns 7, so success comes on the last
      // attempt allowed.
      if (attempts.size() < 4) throw CommonError(Log::Domains::App{}, "not yet");
      return 7;
    });
  });
  EXPECT_EQ(runUntilDone(task, 2s), 7);
  // The pauses are 75, 200 and 500 ms, which puts the attempts at 0, 75, 75 + 200 = 275 and 275 +
  // 500 = 775 ms.
  EXPECT_EQ(attempts, (std::vector<std::chrono::nanoseconds>{0ms, 75ms, 275ms, 775ms}));
  EXPECT_EQ(timeouts, (std::vector<float>{2, 2, 2, 2}));
  EXPECT_EQ(timeout(1), SimulatedDesktop::WorldAccessibility::kDefaultMessagingTimeout);
  // One write sets the timeout before the first attempt and one resets it at the end; the attempts
  // between them share the setting.
  EXPECT_EQ(journaled("axSetMessagingTimeout", "timeout").size(), 2u);
}

// Element 2 has a position but no size, so the rectangle can never be read. The last failure is
// wrapped in an error that counts the attempts and keeps the original as its underlying error.
TEST_F(WindowGeometryTest, AnOperationThatAlwaysFailsIsTriedFourTimes) {
  int attempts = 0;
  auto task = MainActor::startTask([&]() -> Async<CGRect> {
    co_return co_await withWindowManagementRetry(element(editor_, 2), "Failed to get window rect", [&] {
      ++attempts;
      return windowRect(element(editor_, 2));
    });
  });
  std::exception_ptr failure;
  try {
    runUntilDone(task, 2s);
  } catch (...) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(failureText(failure), "Failed to get window rect in 4 attempts");
  try {
    // Rethrown to reach the typed error, because the exception pointer alone gives no access to
    // the underlying error.
    std::rethrow_exception(failure);
  } catch (const TolvaneError& error) {
    ASSERT_TRUE(error.underlyingError());
    const auto* underlying = dynamic_cast<const TolvaneError*>(error.underlyingError().get());
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->failureReasonMessage().unredacted(), "Cannot get window rect");
    EXPECT_EQ(error.submit(), std::nullopt);
  }
  // The same 775 ms as a success on the fourth attempt: no pause follows the last failure.
  EXPECT_EQ(elapsed(), 775ms);
  EXPECT_EQ(timeout(2), SimulatedDesktop::WorldAccessibility::kDefaultMessagingTimeout);
}

// Cancellation surfaces as a cancellation error and not as the wrapped failure, and the timeout is
// still reset on the way out.
TEST_F(WindowGeometryTest, CancellingDuringThePauseEndsTheRetryAfterOneAttempt) {
  int attempts = 0;
  auto task = MainActor::startTask([&]() -> Async<void> {
    co_await withWindowManagementRetry(element(editor_, 1), "Failed to set window rect", [&] {
      ++attempts;
      throw CommonError(Log::Domains::App{}, "refused");
    });
  });
  // Runs the first attempt and stops in the pause after it, since virtual time does not advance
  // here. Cancelling earlier would not test the pause.
  runUntilIdle();
  task.cancel();
  EXPECT_THROW(runUntilDone(task), Foundation::CancellationError);
  EXPECT_EQ(attempts, 1);
  // The 2 is the retry's own timeout; writing 0 gives the element its default back, as the next
  // check confirms.
  EXPECT_EQ(journaled("axSetMessagingTimeout", "timeout"), (std::vector<std::string>{"2.000000", "0.000000"}));
  EXPECT_EQ(timeout(1), SimulatedDesktop::WorldAccessibility::kDefaultMessagingTimeout);
}

// The result tells the caller whether there is something to restore. An absent attribute and one
// that is already false both give false and cause no write.
TEST_F(WindowGeometryTest, EnhancedUserInterfaceIsSwitchedOffOnlyWhenOn) {
  auto application = element(editor_, 0);
  EXPECT_FALSE(suspendEnhancedUserInterface(application));
  setAttribute(editor_, 0, "AXEnhancedUserInterface", false);
  EXPECT_FALSE(suspendEnhancedUserInterface(application));
  // Checked before the attribute is switched on, while the journal must still be empty; the
  // fixture's own change of the attribute leaves no entry of this kind.
  EXPECT_TRUE(journaled("axSetAttribute", "attribute").empty());
  setAttribute(editor_, 0, "AXEnhancedUserInterface", true);
  EXPECT_TRUE(suspendEnhancedUserInterface(application));
  EXPECT_EQ(attributeValue(editor_, 0, "AXEnhancedUserInterface"), CoreFoundation::PropertyList(false));
  restoreEnhancedUserInterface(application);
  EXPECT_EQ(attributeValue(editor_, 0, "AXEnhancedUserInterface"), CoreFoundation::PropertyList(true));
}

TEST_F(WindowGeometryTest, ActivatingAWindowMakesItMainOnlyWhenItIsNot) {
  activateWindow(element(editor_, 1));
  EXPECT_EQ(attributeValue(editor_, 1, "AXMain"), CoreFoundation::PropertyList(true));
  EXPECT_EQ(activated_, std::vector<pid_t>{editor_});
  // The window is already main, so the second call adds no AXMain write, yet it activates the
  // application again.
  activateWindow(element(editor_, 1));
  EXPECT_EQ(journaled("axSetAttribute", "attribute"), std::vector<std::string>{"AXMain"});
  EXPECT_EQ(activated_, (std::vector<pid_t>{editor_, editor_}));
}

// The first argument is the state from before: true means it was already on and must be left
// alone, false means it has to be switched off again.
TEST_F(WindowGeometryTest, ManualAccessibilityIsWrittenOffOnlyWhenItWasOff) {
  restoreManualAccessibility(true, element(editor_, 0));
  EXPECT_TRUE(journaled("axSetAttribute", "attribute").empty());
  restoreManualAccessibility(false, element(editor_, 0));
  EXPECT_EQ(attributeValue(editor_, 0, "AXManualAccessibility"), CoreFoundation::PropertyList(false));
  // A failed write is ignored.
  injectAttributeError(editor_, 0, "AXManualAccessibility", ApplicationServices::kAXErrorCannotComplete);
  // There is nothing to compare afterwards: the test passes because no exception leaves the call.
  restoreManualAccessibility(false, element(editor_, 0));
}

}  // namespace
}  // namespace tolvane::WindowManagement
