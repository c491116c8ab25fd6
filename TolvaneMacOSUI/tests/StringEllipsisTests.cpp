// The ellipsis of menu titles.
#include "TolvaneMacOSUI/String+Ellipsis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

// Runs a table of titles through withEllipsis: a final group of three full stops becomes one
// ellipsis character, so "Wait...." keeps its first stop, while an empty title stays empty and one
// already ending in the ellipsis is unchanged.
TEST(WithEllipsisTest, OneTrailingEllipsisReplacesThreeFullStopsOrIsAppended) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Settings", "Settings\u2026"},
      {"Settings...", "Settings\u2026"},
      {"Settings\u2026", "Settings\u2026"},
      {"", ""},
      {"...", "\u2026"},
      {"Wait....", "Wait.\u2026"},
      {"Two..", "Two..\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(MacOSUI::withEllipsis(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tolvane
