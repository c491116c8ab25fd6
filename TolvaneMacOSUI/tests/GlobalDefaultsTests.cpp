/*
 * Seeds a simulated world's global defaults as JSON and checks what the kit then reads back
 * through Defaults and through Display's move environment. Every test calls start() before it
 * reads, because that call puts the seed and the simulated backends in place. The last test also
 * writes through Defaults, which shows the application's own value hiding the seeded one until it
 * is removed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KitFixture.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneMacOSUI/Display.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

namespace tolvane::MacOSUI {
namespace {

// The kit's readers of the user's global defaults, over what the world
// seeds: the interface style and the swipe direction of natural scrolling.
class GlobalDefaultsTest : public testing::KitFixture {
 protected:
  // A missing key comes back as nullopt, and the tests take that as the light style; there is no
  // seeded "Light" value.
  static std::optional<std::string> interfaceStyle() {
    return Defaults().value(Defaults::Key<std::string>(std::string(NSAppearance::kInterfaceStyleKey)));
  }
  // Asks for a new move environment on each call, so a default changed between two calls shows in
  // the second.
  static bool naturalScrolling() { return Display::systemMoveEnvironment().naturalScrolling(); }
};

struct SeededCase {
  const char* name;
  const char* seed;
  std::optional<std::string> style;
  bool natural;
};

class SeededGlobalDefaultsTest : public GlobalDefaultsTest, public ::testing::WithParamInterface<SeededCase> {};

TEST_P(SeededGlobalDefaultsTest, TheReadersSeeTheWorldsValues) {
  start(GetParam().seed);
  EXPECT_EQ(interfaceStyle(), GetParam().style);
  EXPECT_EQ(naturalScrolling(), GetParam().natural);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeededGlobalDefaultsTest,
    ::testing::Values(
        SeededCase{"DarkWithoutNaturalScrolling",
                   R"({"globalDefaults":{"AppleInterfaceStyle":"Dark","com.apple.swipescrolldirection":false}})",
                   "Dark", false},
        SeededCase{"LightWithNaturalScrolling", R"({"globalDefaults":{"com.apple.swipescrolldirection":true}})",
                   std::nullopt, true},
        // Without the key the swipe goes the other way.
        SeededCase{"NothingSeeded", "{}", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalDefaultsTest, TheDefaultWorldIsLightWithNaturalScrolling) {
  // The empty seed "{}" reads as false above, so a true here has to come from the default text
  // itself.
  start(SimulatedDesktop::defaultWorldSeedText());
  EXPECT_EQ(interfaceStyle(), std::nullopt);
  EXPECT_TRUE(naturalScrolling());
}

TEST_F(GlobalDefaultsTest, AValueTheApplicationWritesForItselfWins) {
  start(R"({"globalDefaults":{"AppleInterfaceStyle":"Dark","com.apple.swipescrolldirection":true}})");
  Defaults defaults;
  defaults.setValue(Defaults::Key<std::string>(std::string(NSAppearance::kInterfaceStyleKey)),
                    std::optional<std::string>("Light"));
  // Both written values are the opposite of the seeded ones, so a reader that saw only the global
  // values would fail both checks.
  defaults.setValue(Defaults::Key<bool>("com.apple.swipescrolldirection"), std::optional<bool>(false));
  EXPECT_EQ(interfaceStyle(), "Light");
  EXPECT_FALSE(naturalScrolling());
  // Its own value gone, the global one shows again.
  defaults.setValue(Defaults::Key<bool>("com.apple.swipescrolldirection"), std::optional<bool>());
  EXPECT_TRUE(naturalScrolling());
}

}  // namespace
}  // namespace tolvane::MacOSUI
