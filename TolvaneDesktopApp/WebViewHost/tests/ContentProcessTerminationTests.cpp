/*
 * Checks the decision about an ended web content process against a table of facts and outcomes.
 */
#include "TolvaneDesktopApp/WebViewHost/ContentProcessTermination.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ContentProcessTerminationTests, decisions) {
  using T = ContentProcessTermination;
  struct Case {
    ContentProcessTerminationFacts facts;
    T outcome;
  };
  // The first row has all four facts true and still expects whileQuitting, so quitting outranks
  // the rest. The last row has none, and only there is the ending reported.
  const Case cases[] = {
      {{true, true, true, true}, T::whileQuitting},       {{false, true, true, false}, T::expectedByReset},
      {{false, false, true, false}, T::reloadQuietly},    {{false, false, false, true}, T::reloadQuietly},
      {{false, false, false, false}, T::reportAndReload},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decideContentProcessTermination(c.facts), c.outcome)
        << c.facts.applicationIsTerminating << c.facts.expectedTermination << c.facts.replacementMainWindowPending
        << c.facts.runsInOtherPool;
  }
}

}  // namespace
}  // namespace tolvane
