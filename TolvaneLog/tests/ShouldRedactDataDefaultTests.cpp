#include <gtest/gtest.h>

#include "TolvaneLog/Log.hpp"

extern "C" void tolvaneTestingSetBuildFlavor(const char* text);

namespace {

// The default follows the build flavor: a death test runs in a fresh child
// process, where the switch has not been read yet.
TEST(ShouldRedactDataDeathTest, DefaultIsOffOnlyInDevelopmentBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* flavor : {"Development", "Internal", "Staging", "Production"}) {
    bool expected = std::string_view(flavor) != "Development";
    EXPECT_EXIT(
        {
          tolvaneTestingSetBuildFlavor(flavor);
          std::exit(tolvane::Log::shouldRedactData() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << flavor;
  }
}

}  // namespace
