#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/TidyMenuBarService.hpp"

namespace {

using SimulatedDesktop::World;

constexpr const char* kTidyWorld = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane" } ],
  "frontmost": "self"
})";

// The separator on the simulated desktop: the world lays out its button,
// the pointer's movements reach the application's global monitor.
class TidyMenuBarDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  TidyMenuBarDesktopTest() {
    seed(kTidyWorld);
    installApplication();
    runUntilIdle();
  }
  ~TidyMenuBarDesktopTest() override {
    service_.reset();
    runUntilIdle();
  }

  void step(const std::string& json) {
    auto decoded = SimulatedDesktop::decodeWorldStep(json, "(t)");
    SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
    query("step", [&](World& world) { SimulatedDesktop::applyWorldStep(world, decoded, self, "(t)"); });
    runUntilIdle();
  }
  // The separator's length as the world's status bar holds it.
  double worldLength() {
    auto id = service_->statusItemIfMade()->identifier();
    return query("length", [id](World& world) {
      for (const auto& item : world.applicationLayer().statusItems(selfPid())) {
        if (item.id == id) return item.length;
      }
      return -100.0;
    });
  }

  std::shared_ptr<tolvane::TidyMenuBarService> service_;
};

TEST_F(TidyMenuBarDesktopTest, ThePointersMovementsRevealAndCollapseTheSeparatorTheWorldPlaces) {
  step(R"({"step":"movePointer","point":{"x":1000,"y":5}})");
  service_ = tolvane::TidyMenuBarService::make([] {}, {time().continuous()});
  runUntilIdle();
  ASSERT_NE(service_->statusItemIfMade(), nullptr);
  EXPECT_EQ(worldLength(), tolvane::TidyMenuBarService::kRevealedLength);

  step(R"({"step":"movePointer","point":{"x":700,"y":500}})");
  EXPECT_TRUE(service_->isCollapsePending());
  time().advance(std::chrono::seconds(2));
  runUntilIdle();
  EXPECT_EQ(worldLength(), tolvane::TidyMenuBarService::kCollapsedLength);

  // Collapsed, the separator's right edge stays at the screen's: the band
  // left of it reveals again.
  step(R"({"step":"movePointer","point":{"x":1000,"y":5}})");
  EXPECT_EQ(worldLength(), tolvane::TidyMenuBarService::kRevealedLength);
  // Over the left third only with Command.
  step(R"({"step":"movePointer","point":{"x":100,"y":5}})");
  EXPECT_TRUE(service_->isCollapsePending());
  step(R"({"step":"movePointer","point":{"x":100,"y":5},"modifiers":["command"]})");
  EXPECT_FALSE(service_->isCollapsePending());
}

}  // namespace
