#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>

#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedWindowList.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// An accessibility test on its own simulated world: one screen, virtual
// time, the test thread as the main thread, and the world's accessibility
// and window list installed as the platform's services.
class AccessibilityWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AccessibilityWorldTest() {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), ::getpid()));
    ApplicationServices::installWindowListService(
        std::make_shared<SimulatedDesktop::SimulatedWindowList>(sharedLink()));
  }
  ~AccessibilityWorldTest() override {
    ApplicationServices::installAccessibilityService(nullptr);
    ApplicationServices::installWindowListService(nullptr);
  }

  // Asks the world's accessibility part from the test thread.
  template <class F>
  auto ax(F question) {
    return query("ax", [&question](SimulatedDesktop::World& world) { return question(world.accessibility()); });
  }

  // Runs `body` as a main-actor task until it ends and returns its value.
  template <class F>
  auto onMainUntilDone(F body) {
    auto task = tolvane::MainActor::startTask(std::move(body));
    return runUntilDone(task);
  }

  static CoreFoundation::PropertyList rangeValue(std::int64_t location, std::int64_t length) {
    Foundation::CFRange range{location, length};
    return *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCFRange, &range);
  }
};
