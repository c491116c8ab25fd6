#pragma once

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// A worker test on a simulated world of its own: the world's accessibility
// and workspace installed as the platform's, this process trusted, virtual
// time, the test thread as the main thread.
class WorkerWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorkerWorldTest() {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), ::getpid()));
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), ::getpid()));
    setTrusted(true);
  }
  ~WorkerWorldTest() override { ApplicationServices::installAccessibilityService(nullptr); }

  void setTrusted(bool trusted) {
    query("trust", [trusted](SimulatedDesktop::World& world) { world.setTrusted(::getpid(), trusted); });
  }
  void activate(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  }
  // The journal's entries of `kind`, in order.
  std::vector<SimulatedDesktop::WorldEvent> journal(const std::string& kind) {
    return query("journal", [&kind](SimulatedDesktop::World& world) {
      std::vector<SimulatedDesktop::WorldEvent> found;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) found.push_back(event);
      }
      return found;
    });
  }
};

// Tree builders.
inline SimulatedDesktop::ElementDescription element(std::string role,
                                                    std::map<std::string, CoreFoundation::PropertyList> attributes = {},
                                                    std::vector<SimulatedDesktop::ElementDescription> children = {}) {
  SimulatedDesktop::ElementDescription description;
  description.role = std::move(role);
  description.attributes = std::move(attributes);
  description.children = std::move(children);
  return description;
}

inline CoreFoundation::PropertyList pointValue(double x, double y) {
  Foundation::CGPoint point{x, y};
  return *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCGPoint, &point);
}

inline CoreFoundation::PropertyList sizeValue(double width, double height) {
  Foundation::CGSize size{width, height};
  return *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCGSize, &size);
}
