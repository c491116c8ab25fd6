#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/EventService.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::Keyboard;
namespace AS = ApplicationServices;
using Interceptor = Keyboard::Interceptor;
using Mask = Interceptor::EventMask;

class InterceptorTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    AS::installEventService(std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    AS::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
    Interceptor::setClock(time().continuous());
    seed(R"({"applications": [ { "self": true, "name": "Tests" } ], "frontmost": "self", "trusted": ["self"]})");
  }
  void TearDown() override {
    registrations_.clear();
    waitForTapThreads();
    Interceptor::setClock(nullptr);
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
  }
  void waitForTapThreads() {
    // Real threads: a bounded wait for them to end.
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      std::this_thread::yield();
    }
  }
  void press(AS::CGKeyCode key) {
    query("press", [key](SimulatedDesktop::World& world) { world.keyboard().press(key); });
    runUntilIdle();
  }
  void trust(bool trusted) {
    query("trust", [trusted](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), trusted); });
  }

  std::vector<std::shared_ptr<Interceptor::EventHandlerRegistration>> registrations_;
};

TEST_F(InterceptorTest, WithNoHandlerThereIsNoTap) {
  EXPECT_FALSE(Interceptor::isEventTapActive());
  EXPECT_FALSE(Interceptor::isRunLoopSourceValid());
  EXPECT_TRUE(Interceptor::eventsListenedFor().isEmpty());
  EXPECT_EQ(Interceptor::runningTapThreads(), 0);
}

TEST_F(InterceptorTest, TheTapWidensForANewKindAndKeepsItsMaskOtherwise) {
  auto passthrough = [](const AS::CGEventRef&) { return Interceptor::EventModification::passthrough(); };
  registrations_.push_back(Interceptor::addHandler(Mask::keyDown(), passthrough));
  auto first = Interceptor::installationID();
  EXPECT_TRUE(Interceptor::isEventTapActive());
  EXPECT_TRUE(Interceptor::isRunLoopSourceValid());
  registrations_.push_back(Interceptor::addHandler(Mask::keyUp(), passthrough));
  auto second = Interceptor::installationID();
  EXPECT_NE(first, second);
  EXPECT_EQ(Interceptor::eventsListenedFor(), Mask::keyDown() | Mask::keyUp());
  EXPECT_EQ(Interceptor::eventsListenedFor().description(), "keyDown | keyUp");
  registrations_.push_back(Interceptor::addHandler(Mask::keyDown(), passthrough));
  EXPECT_EQ(Interceptor::installationID(), second);
  registrations_.erase(registrations_.begin());
  EXPECT_EQ(Interceptor::eventsListenedFor(), Mask::keyDown() | Mask::keyUp()) << "never narrowed";
  EXPECT_TRUE(registrations_.front()->isActive());
  registrations_.clear();
  EXPECT_FALSE(Interceptor::installationID());
  waitForTapThreads();
  EXPECT_EQ(Interceptor::runningTapThreads(), 0) << "the last release ends the tap thread";
}

struct ChainCase {
  const char* name;
  Interceptor::EventModification::Kind verdictOfA;
  std::vector<std::string> seen;
  // What the frontmost editor types: nothing (deleted), the key itself ("a",
  // key code 0) or the replacement ("s", key code 1).
  std::string typed;
};

TEST_F(InterceptorTest, TheChainRunsInsertedFirstAndTheFirstVerdictEndsIt) {
  const std::vector<ChainCase> cases{
      {"drop", Interceptor::EventModification::Kind::drop, {"C", "A"}, ""},
      {"replace", Interceptor::EventModification::Kind::replace, {"C", "A"}, "s"},
      {"passthrough", Interceptor::EventModification::Kind::passthrough, {"C", "A", "B"}, "a"},
  };
  for (const auto& testCase : cases) {
    auto editor = launchFrontmostEditor();
    query("letters", [](SimulatedDesktop::World& world) {
      world.keyboard().setKeyTextProvider([](AS::CGKeyCode key, AS::CGEventFlags) -> std::optional<std::string> {
        if (key == 0) return "a";
        if (key == 1) return "s";
        return std::nullopt;
      });
    });
    auto seen = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto note = [seen, mutex](const char* name) {
      std::lock_guard lock(*mutex);
      seen->push_back(name);
    };
    registrations_.push_back(
        Interceptor::addHandler(Mask::keyDown(), [&, note, kind = testCase.verdictOfA](const AS::CGEventRef&) {
          note("A");
          if (kind == Interceptor::EventModification::Kind::drop) return Interceptor::EventModification::drop();
          if (kind == Interceptor::EventModification::Kind::replace) {
            auto replacement = AS::CGEventCreateKeyboardEvent(nullptr, 1, true);
            return Interceptor::EventModification::replace(replacement);
          }
          return Interceptor::EventModification::passthrough();
        }));
    registrations_.push_back(Interceptor::addHandler(Mask::keyDown(), [note](const AS::CGEventRef&) {
      note("B");
      return Interceptor::EventModification::passthrough();
    }));
    registrations_.push_back(Interceptor::insertHandler(Mask::keyDown(), [note](const AS::CGEventRef& event) {
      if (event->type() == AS::kCGEventKeyDown) note("C");
      return Interceptor::EventModification::passthrough();
    }));
    auto before = query("journal", [](SimulatedDesktop::World& world) { return world.journal().size(); });
    query("press", [](SimulatedDesktop::World& world) {
      AS::CGEvent down;
      down.setType(AS::kCGEventKeyDown);
      world.keyboard().post(0, AS::kCGHIDEventTap, down);
    });
    runUntilIdle();
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    int deleted = 0;
    for (auto index = before; index < journal.size(); ++index)
      deleted += journal[index].kind == "keyEventDeleted" ? 1 : 0;
    {
      std::lock_guard lock(*mutex);
      EXPECT_EQ(*seen, testCase.seen) << testCase.name;
    }
    EXPECT_EQ(deleted, testCase.typed.empty() ? 1 : 0) << testCase.name;
    EXPECT_EQ(editorText(editor), testCase.typed) << testCase.name;
    registrations_.clear();
    waitForTapThreads();
    query("clear", [](SimulatedDesktop::World&) {});
  }
}

TEST_F(InterceptorTest, WithoutTrustTheRegistrationFailsAndLeavesNoTap) {
  trust(false);
  try {
    registrations_.push_back(Interceptor::addHandler(
        Mask::keyDown(), [](const AS::CGEventRef&) { return Interceptor::EventModification::passthrough(); }));
    FAIL() << "registered without trust";
  } catch (const Interceptor::SetupError& error) {
    EXPECT_EQ(error.errorDescription(), "Accessibility permissions have not been granted");
  }
  EXPECT_FALSE(Interceptor::installationID());
  EXPECT_EQ(Interceptor::runningTapThreads(), 0);
}

TEST_F(InterceptorTest, ATapBackAtTheThirdEnableKeepsItsInstallation) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  registrations_.push_back(Interceptor::addHandler(Mask::keyDown(), [seen](const AS::CGEventRef& event) {
    if (event->type() == AS::kCGEventTapDisabledByUserInput) seen->fetch_add(1);
    return Interceptor::EventModification::passthrough();
  }));
  auto id = Interceptor::installationID();
  query("disable", [](SimulatedDesktop::World& world) {
    world.keyboard().failNextEnables(selfPid(), 2);
    world.keyboard().disableTapsByUserInput(selfPid());
  });
  runUntilIdle();
  EXPECT_EQ(seen->load(), 1) << "the handlers see the notification";
  EXPECT_FALSE(Interceptor::isEventTapActive());
  runFor(149ms);
  EXPECT_FALSE(Interceptor::isEventTapActive());
  runFor(1ms);
  EXPECT_TRUE(Interceptor::isEventTapActive()) << "back after 50 + 100 ms";
  EXPECT_EQ(Interceptor::installationID(), id);
}

TEST_F(InterceptorTest, ATapThatStaysDisabledIsReinstalledAfterTheSixthAttempt) {
  registrations_.push_back(Interceptor::addHandler(
      Mask::keyDown(), [](const AS::CGEventRef&) { return Interceptor::EventModification::passthrough(); }));
  auto id = Interceptor::installationID();
  query("disable", [](SimulatedDesktop::World& world) {
    world.keyboard().failNextEnables(selfPid(), 6);
    world.keyboard().disableTapsByUserInput(selfPid());
  });
  runUntilIdle();
  runFor(1549ms);
  EXPECT_EQ(Interceptor::installationID(), id);
  runFor(1ms);
  ASSERT_TRUE(Interceptor::installationID());
  EXPECT_NE(Interceptor::installationID(), id);
  EXPECT_TRUE(Interceptor::isEventTapActive());
  EXPECT_EQ(Interceptor::eventsListenedFor(), Mask::keyDown());
  // A stale installation id does nothing.
  auto current = Interceptor::installationID();
  Interceptor::reinstallEventTapAfterRestoreFailure(*id);
  EXPECT_EQ(Interceptor::installationID(), current);
}

}  // namespace
