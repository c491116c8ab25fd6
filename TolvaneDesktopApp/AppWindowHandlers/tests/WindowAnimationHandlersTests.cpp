// The launcher's shake and bounce on the simulated desktop: the beep, the
// shake's path and timing, the bounce's speeds, its turns at the edges of
// the visible frame, and its ends (a toggle, the resign of the key).
#include "TolvaneDesktopApp/AppWindowHandlers/WindowAnimationHandlers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "InertWindowController.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CGPath.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGRect;

// A 2× screen (its visible frame, in the framework's coordinates, is
// (0, 0, 1512, 949)) and a 1× screen to its right.
constexpr std::string_view kAnimationSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "scale": 2 },
    { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 }, "scale": 1 }
  ],
  "applications": [ { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.a", "name": "A",
      "windows": [ { "frame": { "x": 0, "y": 40, "width": 400, "height": 300 }, "title": "Other" } ] } ],
  "frontmost": "self"
})";
// One frame at 60 Hz (the first is due 16,666,667 ns after the start).
constexpr std::chrono::nanoseconds kOneFrame{16'666'667};

// Knows the launcher and no other page. Until makeLauncher() has run, and again after a test
// resets the pointer, the handlers find no launcher at all.
class AnimationWindowController final : public InertWindowController {
 public:
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    return page == FrontendIdentifier::main ? launcher : nullptr;
  }
  bool hasReplacementMain() const override { return false; }
  Async<void> open(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }

  std::shared_ptr<AppKit::NSWindow> launcher;
};

struct AnimationHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceWindowAnimationHandlers(slots);
    return slots;
  }
};

// How the launcher is before a request: key, hidden, or shown at alpha 0.
enum class LauncherShown : std::uint8_t { key, hidden, transparent };

// The handlers run through call(), and time moves only when a test runs it forward, so a bounce
// can be examined frame by frame. The launcher lives in the controller, and its animator is found
// through the window.
class WindowAnimationHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WindowAnimationHandlersTest() {
    seed(kAnimationSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    AppWindowHandlers::Services services;
    services.windows = controller_;
    AppWindowHandlers::setServices(std::move(services));
    // The bounce picks its direction by a random sign. Pinned to true, both axes start positive,
    // so the launcher moves right and up and its positions can be calculated.
    onMain([] { AppWindowHandlers::WindowBounceAnimator::setRandomSign([] { return true; }); });
  }
  ~WindowAnimationHandlersTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      // The sign source is shared by all animators in the process, so the pinned one must not
      // outlast the fixture.
      AppWindowHandlers::WindowBounceAnimator::setRandomSign(nullptr);
      if (controller_->launcher) controller_->launcher->close();
      controller_->launcher.reset();
      for (const auto& other : others_) other->close();
    });
    runUntilIdle();
  }

  // A transparent launcher is ordered front and made key like a visible one and differs only in
  // its alpha. Each call replaces the controller's launcher without closing the previous one, so
  // tests that loop close theirs first.
  std::shared_ptr<AppKit::NSWindow> makeLauncher(CGRect frame, LauncherShown shown = LauncherShown::key) {
    auto window = onMain([&] {
      auto made = std::make_shared<AppKit::NSWindow>(frame, "Launcher");
      if (shown != LauncherShown::hidden) made->makeKeyAndOrderFront();
      if (shown == LauncherShown::transparent) made->setAlphaValue(0);
      controller_->launcher = made;
      return made;
    });
    runUntilIdle();
    return window;
  }

  // Gives nothing on success and the error's text on failure; the handler's result itself is
  // dropped. The requests come from the backend, so no page is involved.
  std::optional<std::string> call(std::string_view method) {
    static const auto table = makeRequestHandlerTable<AnimationHandlersProvider>();
    auto entry = table.at(std::string(method));
    auto task = startTask([entry]() -> Async<RequestHandlerResult> {
      co_return co_await entry("null", IPCComponent::backend(), RequestOptions{});
    });
    try {
      runUntilDone(task, 1s);
      return std::nullopt;
    } catch (const RequestHandlerError& error) {
      return replyMessage(error);
    }
  }

  // The total for this process since the desktop began, so a test has to compare it before and
  // after a request.
  std::size_t beeps() {
    return query("beeps", [](SimulatedDesktop::World& world) { return world.applicationLayer().beeps(selfPid()); });
  }
  // The setting stays on the desktop until it is changed again, so a test with several cases must
  // set it for each one.
  void setReduceMotion(bool on) {
    query("reduce motion", [on](SimulatedDesktop::World& world) { world.setReduceMotion(on); });
  }
  CGRect frameOf(const std::shared_ptr<AppKit::NSWindow>& window) {
    return onMain([&] { return window->frame(); });
  }
  // Making this window key takes the key away from the launcher. The window is kept in others_ so
  // that it lives until the destructor closes it.
  std::shared_ptr<AppKit::NSWindow> makeOtherKey() {
    auto other = onMain([] {
      auto made = std::make_shared<AppKit::NSWindow>(CGRect{{600, 600}, {200, 100}}, "Other of ours");
      made->makeKeyAndOrderFront();
      return made;
    });
    others_.push_back(other);
    runUntilIdle();
    return other;
  }
  // Null means that no bounce is attached to the window, which is how the tests recognise that one
  // has ended.
  std::shared_ptr<AppWindowHandlers::WindowBounceAnimator> animatorOf(const std::shared_ptr<AppKit::NSWindow>& window) {
    return onMain([&] { return AppWindowHandlers::WindowBounceAnimator::attached(*window); });
  }

  std::shared_ptr<AnimationWindowController> controller_ = std::make_shared<AnimationWindowController>();
  std::vector<std::shared_ptr<AppKit::NSWindow>> others_;
};

// --- The shake --------------------------------------------------------------------

struct ShakeCase {
  std::string name;
  bool reduceMotion = false;
  bool hasLauncher = true;
  LauncherShown shown = LauncherShown::key;
  // The expected outcome, while the fields before it are the conditions.
  bool shakes = false;
};

TEST_F(WindowAnimationHandlersTest, TheShakeBeepsAlwaysAndMovesOnlyAVisibleLauncherWithMotionAllowed) {
  // The first case meets every condition for a shake and each of the others breaks exactly one, so
  // a failure points at the condition that was missed.
  std::vector<ShakeCase> cases{
      {"visible", false, true, LauncherShown::key, true},
      {"reduceMotion", true, true, LauncherShown::key, false},
      {"hidden", false, true, LauncherShown::hidden, false},
      {"transparent", false, true, LauncherShown::transparent, false},
      {"noLauncher", false, false, LauncherShown::key, false},
  };
  for (const auto& shakeCase : cases) {
    SCOPED_TRACE(shakeCase.name);
    setReduceMotion(shakeCase.reduceMotion);
    std::shared_ptr<AppKit::NSWindow> launcher;
    if (shakeCase.hasLauncher) launcher = makeLauncher({{500, 400}, {800, 500}}, shakeCase.shown);
    auto beepsBefore = beeps();
    EXPECT_EQ(call("tolvane.shakeMainWindow"), std::nullopt);
    runUntilIdle();
    // Checked before the launcher is looked at, since the beep is due even when there is no
    // launcher to move.
    EXPECT_EQ(beeps(), beepsBefore + 1);
    if (!launcher) continue;
    // The entry in the window's animations tells whether a shake was set up. The frame cannot,
    // because it is the same afterwards with or without one.
    auto shaken = onMain([&] { return launcher->animations().count("frameOrigin") == 1; });
    EXPECT_EQ(shaken, shakeCase.shakes);
    EXPECT_EQ(frameOf(launcher), (CGRect{{500, 400}, {800, 500}})) << "the launcher ends where it started";
    // The pointer is reset so that the last case really finds no launcher; otherwise it would meet
    // the closed window of the case before.
    onMain([&] {
      launcher->close();
      controller_->launcher.reset();
    });
  }
}

TEST_F(WindowAnimationHandlersTest, TheShakeGoesOnePercentOfTheWidthToEachSideTwiceInThreeTenthsPaced) {
  auto launcher = makeLauncher({{500, 400}, {800, 500}});
  // The cast succeeds only if the simulated timer is installed, and only that timer keeps the log
  // read at the end.
  auto timer = std::dynamic_pointer_cast<SimulatedDesktop::SimulatedAnimationTimer>(QuartzCore::animationTimer());
  ASSERT_NE(timer, nullptr);
  // Remembered so that the last log entry can be attributed to this shake and not to something
  // timed earlier.
  auto logged = timer->animations().size();
  EXPECT_EQ(call("tolvane.shakeMainWindow"), std::nullopt);
  auto shake = onMain([&] {
    return std::dynamic_pointer_cast<QuartzCore::CAKeyframeAnimation>(launcher->animations().at("frameOrigin"));
  });
  ASSERT_NE(shake, nullptr);
  EXPECT_DOUBLE_EQ(shake->duration(), 0.3);
  EXPECT_EQ(shake->calculationMode(), "paced");
  EXPECT_EQ(shake->timingFunction(),
            QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseInEaseOut));
  ASSERT_TRUE(shake->path().has_value());
  // One percent of the 800 point width is 8, so x swings between 500 - 8 = 492 and 500 + 8 = 508
  // while y stays at 400. Closing the path leads back to the start, which is why the launcher does
  // not drift.
  QuartzCore::CGMutablePath expected;
  expected.moveTo({500, 400});
  expected.addLineTo({492, 400});
  expected.addLineTo({508, 400});
  expected.addLineTo({492, 400});
  expected.addLineTo({508, 400});
  expected.closeSubpath();
  EXPECT_EQ(*shake->path(), expected);
  // The animation is timed for its 0.3 s on the animation clock.
  auto log = timer->animations();
  ASSERT_GT(log.size(), logged);
  EXPECT_EQ(log.back().record.keyPath, "frameOrigin");
  EXPECT_EQ(log.back().duration, 300ms);
}

// --- The bounce -------------------------------------------------------------------

TEST_F(WindowAnimationHandlersTest, TheBounceSpeedFollowsTheLaunchersScreen) {
  struct SpeedCase {
    std::string name;
    CGRect frame;
    double speed;
  };
  // The 2× screen gives 3 points a frame and the 1× screen gives 1; x = 1700 lies on the second
  // screen, which begins at 1512. A launcher on no screen gets 2.
  for (const auto& speedCase : std::vector<SpeedCase>{{"retina", {{500, 400}, {400, 300}}, 3},
                                                      {"plain", {{1700, 300}, {400, 300}}, 1},
                                                      {"offScreen", {{-5000, -5000}, {400, 300}}, 2}}) {
    SCOPED_TRACE(speedCase.name);
    auto launcher = makeLauncher(speedCase.frame);
    EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
    auto animator = animatorOf(launcher);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->speed(), speedCase.speed);
    EXPECT_EQ(animator->velocity(), (Foundation::CGSize{speedCase.speed, speedCase.speed}));
    runFor(kOneFrame);
    auto moved = speedCase.speed == 2 ? 0.0 : speedCase.speed;  // off every screen nothing moves
    // On the 2× screen the first step takes (500, 400) to (503, 403), and on the 1× screen (1700,
    // 300) goes to (1701, 301).
    EXPECT_EQ(frameOf(launcher).origin,
              (Foundation::CGPoint{speedCase.frame.origin.x + moved, speedCase.frame.origin.y + moved}));
    EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
    EXPECT_EQ(frameOf(launcher), speedCase.frame);
    onMain([&] { launcher->close(); });
  }
}

TEST_F(WindowAnimationHandlersTest, TheBounceTurnsOnTheStepThatTouchesAnEdgeAndNotBefore) {
  struct EdgeCase {
    std::string name;
    Foundation::CGPoint origin;
    bool signUp;
    Foundation::CGSize velocityAfterOneStep;
  };
  // A 400 × 300 launcher moving 3 points a frame.
  std::vector<EdgeCase> cases{
      {"rightEdgeTouched", {1512 - 400 - 3, 300}, true, {-3, 3}},
      {"rightEdgeNotYet", {1512 - 400 - 4, 300}, true, {3, 3}},
      {"topEdgeTouched", {500, 949 - 300 - 3}, true, {3, -3}},
      {"topEdgeNotYet", {500, 949 - 300 - 4}, true, {3, 3}},
      {"leftEdgeTouched", {3, 300}, false, {3, -3}},
      {"bottomEdgeTouched", {500, 3}, false, {-3, 3}},
  };
  for (const auto& edgeCase : cases) {
    SCOPED_TRACE(edgeCase.name);
    // The sign is copied into the lambda, because the lambda stays installed beyond this pass of
    // the loop.
    onMain([&] { AppWindowHandlers::WindowBounceAnimator::setRandomSign([up = edgeCase.signUp] { return up; }); });
    auto launcher = makeLauncher({edgeCase.origin, {400, 300}});
    EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
    runFor(kOneFrame);
    // Read before the second toggle, which detaches the animator and would leave a null pointer
    // here.
    EXPECT_EQ(animatorOf(launcher)->velocity(), edgeCase.velocityAfterOneStep);
    EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
    onMain([&] { launcher->close(); });
  }
}

TEST_F(WindowAnimationHandlersTest, AWindowLargerThanTheVisibleFrameFollowsTheSecondCheckOfEachAxis) {
  // After one step the origin is (-7, -7), so the left and bottom sides lie beyond 0 while the
  // right side, at 1593, is past 1512 and the top, at 993, is past 949. Both checks of each axis
  // apply, and the later one, for the right or top edge, leaves the speed at -3.
  auto launcher = makeLauncher({{-10, -10}, {1600, 1000}});
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  runFor(kOneFrame);
  EXPECT_EQ(animatorOf(launcher)->velocity(), (Foundation::CGSize{-3, -3}));
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
}

TEST_F(WindowAnimationHandlersTest, TwoTogglesRestoreTheFirstFrameAndStopTheSteps) {
  CGRect first{{500, 400}, {400, 300}};
  auto launcher = makeLauncher(first);
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  runFor(500ms);
  // The launcher's far sides reach only 990 and 790, well inside 1512 and 949, so no turn disturbs
  // the sum.
  EXPECT_EQ(frameOf(launcher).origin, (Foundation::CGPoint{500 + 90, 400 + 90})) << "30 frames of 3 points";
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  EXPECT_EQ(frameOf(launcher), first);
  EXPECT_EQ(animatorOf(launcher), nullptr);
  // As long again as the bounce ran, so a step still scheduled would show up as a moved frame.
  runFor(500ms);
  EXPECT_EQ(frameOf(launcher), first) << "no step after the stop";
}

TEST_F(WindowAnimationHandlersTest, ResigningTheKeyStopsTheBounceAndRestoresTheFrame) {
  CGRect first{{500, 400}, {400, 300}};
  auto launcher = makeLauncher(first);
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  runFor(100ms);
  // Makes sure the bounce had moved the launcher; otherwise the restored frame below would prove
  // nothing.
  EXPECT_NE(frameOf(launcher), first);
  makeOtherKey();
  runUntilIdle();
  EXPECT_EQ(frameOf(launcher), first);
  EXPECT_EQ(animatorOf(launcher), nullptr);
  // The next toggle starts a new bounce.
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  EXPECT_NE(animatorOf(launcher), nullptr);
  // Ends the new bounce, so none is still running when the fixture is taken down.
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
}

TEST_F(WindowAnimationHandlersTest, AReleasedAnimatorInvalidatesItsLink) {
  CGRect first{{500, 400}, {400, 300}};
  auto launcher = makeLauncher(first);
  EXPECT_EQ(call("tolvane.toggleBounceAnimation"), std::nullopt);
  runFor(100ms);
  // The test takes no pointer from animatorOf(), since that would keep the animator alive after it
  // is detached.
  auto movedTo = frameOf(launcher);
  // Detached without a stop (as when the window goes): nothing moves it again.
  onMain([&] { AppWindowHandlers::WindowBounceAnimator::attach(*launcher, nullptr); });
  runFor(100ms);
  // The frame stays where the bounce had brought it, because going back to the first frame belongs
  // to a stop and none took place.
  EXPECT_EQ(frameOf(launcher), movedTo);
  // Counts the animations still running on the clock, which shows that the link is gone and not
  // merely without effect.
  EXPECT_EQ(animations().running(), 0U);
}

}  // namespace
}  // namespace tolvane::testing
