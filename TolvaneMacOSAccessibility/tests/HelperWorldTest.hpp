#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

// A helper test on a world of its own: one screen, virtual time, the test
// thread as the main thread, the world's accessibility and workspace
// installed, and this process trusted for accessibility.
class HelperWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  using Description = SimulatedDesktop::ElementDescription;
  using Behaviour = SimulatedDesktop::ElementBehaviour;
  using Ref = ApplicationServices::AXUIElementRef;

  static constexpr std::string_view kSeed = R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})";

  explicit HelperWorldTest(std::string_view seedText = kSeed) {
    seed(seedText);
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
    setTrusted(true);
    // Records reach the recording system log, debug ones included.
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
  }
  ~HelperWorldTest() override { ApplicationServices::installAccessibilityService(nullptr); }

  void setTrusted(bool trusted) {
    query("trust", [trusted](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), trusted); });
  }

  // A window element bound to the application's window `index`.
  static Description window(std::size_t index, std::string subrole = "AXStandardWindow") {
    Description element;
    element.behaviour = Behaviour::window;
    element.window = index;
    element.attributes["AXSubrole"] = std::move(subrole);
    return element;
  }

  // The first element of `pid` with `role` (and `title`).
  Ref element(pid_t pid, std::string role, std::optional<std::string> title = std::nullopt) {
    return query("find", [&](SimulatedDesktop::World& world) {
      return *world.accessibility().findElement(pid, role,
                                                title ? std::optional<std::string_view>(*title) : std::nullopt);
    });
  }

  tolvane::testing::LoggingScope logging_;
};
