// The workspace's display settings asked of the world: reduce motion as
// the step sets it, and each screen's desktop picture as a file URL.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

class SimulatedWorkspaceDisplayTest : public testing::DesktopFixture {
 protected:
  // The second screen is seeded without a desktopPicture, which gives the test one screen with a
  // picture and one without.
  SimulatedWorkspaceDisplayTest() {
    seed(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}, "desktopPicture": "/Pictures/Dunes.jpg"},
      {"frame": {"x": 1512, "y": 0, "width": 1000, "height": 800}}],
      "applications": [{"self": true, "name": "Tests"}]})");
    installApplication();
  }
  // Builds a new workspace over the same link on each call. A setting changed in the world between
  // two calls must therefore show in the second answer without anything being refreshed.
  AppKit::NSWorkspace workspace() { return AppKit::NSWorkspace(std::make_shared<SimulatedWorkspace>(sharedLink())); }
};

TEST_F(SimulatedWorkspaceDisplayTest, ReduceMotionFollowsTheWorld) {
  EXPECT_FALSE(workspace().accessibilityDisplayShouldReduceMotion());
  query("on", [](World& world) { world.setReduceMotion(true); });
  EXPECT_TRUE(workspace().accessibilityDisplayShouldReduceMotion());
}

TEST_F(SimulatedWorkspaceDisplayTest, EachScreenHasItsOwnDesktopPictureOrNone) {
  // The screens are listed and asked inside onMain, and the URLs are returned by value for
  // checking outside it. They follow the order of the seed: index 0 has the picture, index 1 must
  // give nullopt instead of an empty URL.
  auto urls = onMain([this] {
    std::vector<std::optional<Foundation::URL>> found;
    for (const auto& screen : AppKit::NSScreen::screens()) found.push_back(workspace().desktopImageURL(*screen));
    return found;
  });
  ASSERT_EQ(urls.size(), 2U);
  ASSERT_TRUE(urls[0].has_value());
  EXPECT_EQ(urls[0]->path(), "/Pictures/Dunes.jpg");
  EXPECT_TRUE(urls[0]->isFileURL());
  EXPECT_FALSE(urls[1].has_value());
}

}  // namespace
}  // namespace SimulatedDesktop
