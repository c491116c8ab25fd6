#include <gtest/gtest.h>

#include "RequestDeadlines.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane_host::RequestDeadlines;

// The one timer is armed again only for a deadline earlier than the one it
// waits for, and each time it goes off it takes what is due and waits for
// the next.
TEST(RequestDeadlinesTest, TheTimerFollowsTheEarliestDeadline) {
  RequestDeadlines deadlines;
  RequestDeadlines::TimePoint t0{};
  auto [first, armFirst] = deadlines.add(t0 + 10s, 1);
  EXPECT_TRUE(armFirst);  // nothing armed yet
  EXPECT_FALSE(deadlines.add(t0 + 20s, 2).second);
  EXPECT_TRUE(deadlines.add(t0 + 5s, 3).second);
  EXPECT_FALSE(deadlines.add(t0 + 5s, 4).second);
  EXPECT_EQ(deadlines.arm(), t0 + 5s);

  EXPECT_EQ(deadlines.takeDue(t0 + 6s), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(deadlines.arm(), t0 + 10s);
  EXPECT_FALSE(deadlines.add(t0 + 15s, 5).second);

  // An answered request's deadline goes; the timer then finds nothing due.
  deadlines.remove(first);
  EXPECT_EQ(deadlines.takeDue(t0 + 10s), std::vector<std::int64_t>{});
  EXPECT_EQ(deadlines.arm(), t0 + 15s);

  EXPECT_EQ(deadlines.takeDue(t0 + 30s), (std::vector<std::int64_t>{5, 2}));
  EXPECT_EQ(deadlines.arm(), std::nullopt);
  EXPECT_TRUE(deadlines.add(t0 + 40s, 6).second);  // not armed any more
}

}  // namespace
