#include "TolvaneSharedUI/String+Ellipsis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneSharedUI/Log+KitUI.hpp"

namespace tolvane::SharedUI {
namespace {

TEST(WithEllipsisTest, OneTrailingEllipsisReplacesThreeFullStopsOrIsAppended) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Settings", "Settings\u2026"},
      {"Open...", "Open\u2026"},
      {"Open..", "Open..\u2026"},
      {"Settings\u2026", "Settings\u2026"},
      {"...", "\u2026"},
      {"Wait....", "Wait.\u2026"},
      // Characters, not bytes: a full stop with a combining mark is not a
      // full stop, and an ellipsis with one is not the ellipsis.
      {"Open...\u0301", "Open...\u0301\u2026"},
      {"Open..\u0301.", "Open..\u0301.\u2026"},
      {"Done\u2026\u0301", "Done\u2026\u0301\u2026"},
      {"Caf\u00e9", "Caf\u00e9\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(withEllipsis(c.text), c.expected) << c.text;
}

TEST(KitUIDomainTest, IsTheKitsNormalDomain) {
  KitUI domain;
  EXPECT_EQ(domain.id(), "kit-ui");
  EXPECT_EQ(KitUI::staticId(), "kit-ui");
  EXPECT_EQ(domain.baseCode(), 40000);
  EXPECT_EQ(domain.emoji(), "\U0001F5BC\uFE0F");
  EXPECT_EQ(domain.logger().category, "kit-ui");
  // Made once, on first use: every later request answers the same logger.
  EXPECT_EQ(&domain.logger(), &KitUI{}.logger());
}

}  // namespace
}  // namespace tolvane::SharedUI
