/*
 * Checks the signposter against a recording writer, comparing whole records so that handle, phase,
 * name, identifier and text are all covered. The cases follow an interval through a repeated end,
 * through disabled signposts, and through the two ways of making identifiers.
 */
#include "OSLog/OSSignposter.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "OSLogTesting/RecordingSignposts.hpp"

namespace OSLog {
namespace {

using testing::RecordingSignposts;

TEST(OSSignposterTest, IntervalsBeginAndEndOnceAndReportASecondEnd) {
  auto writer = std::make_shared<RecordingSignposts>();
  OSSignposter signposter({"com.example", "kit"}, writer);
  auto id = signposter.makeSignpostID();
  auto state = signposter.beginInterval("load", id, "Loading");
  EXPECT_TRUE(state->isOpen());
  signposter.endInterval("load", *state, "Loaded");
  // The state was consumed by the first end, so this one still writes an end record, but with the
  // error text in place of "Loaded again".
  signposter.endInterval("load", *state, "Loaded again");
  signposter.emitEvent("tick", OSSignpostID::exclusive(), "Tick");
  using R = RecordingSignposts::Record;
  EXPECT_EQ(
      writer->records(),
      (std::vector<R>{{{"com.example", "kit"}, SignpostPhase::begin, "load", id, "Loading"},
                      {{"com.example", "kit"}, SignpostPhase::end, "load", id, "Loaded"},
                      {{"com.example", "kit"}, SignpostPhase::end, "load", id, "[Error] Interval already ended"},
                      {{"com.example", "kit"}, SignpostPhase::event, "tick", OSSignpostID::exclusive(), "Tick"}}));
}

TEST(OSSignposterTest, DisabledSignpostsEmitNothingAndLeaveTheIntervalOpen) {
  auto writer = std::make_shared<RecordingSignposts>();
  // Switched off before the begin, so neither half of the interval is written; the begin still
  // returns a state that can be dereferenced.
  writer->setEnabled(false);
  OSSignposter signposter({"com.example", "kit"}, writer);
  auto state = signposter.beginInterval("load", signposter.makeSignpostID(), "Loading");
  signposter.endInterval("load", *state, "Loaded");
  signposter.emitEvent("tick", signposter.makeSignpostID(), "Tick");
  EXPECT_TRUE(writer->records().empty());
  // The disabled end returned before touching the state.
  EXPECT_TRUE(state->isOpen());
}

TEST(OSSignposterTest, IdentifiersAreFreshOrFollowTheirObject) {
  auto writer = std::make_shared<RecordingSignposts>();
  OSSignposter signposter({"com.example", "kit"}, writer);
  EXPECT_NE(signposter.makeSignpostID(), signposter.makeSignpostID());
  // Both variables live to the end of the test, so their addresses are sure to differ.
  int first = 0;
  int second = 0;
  EXPECT_EQ(signposter.makeSignpostID(&first), signposter.makeSignpostID(&first));
  EXPECT_NE(signposter.makeSignpostID(&first), signposter.makeSignpostID(&second));
}

}  // namespace
}  // namespace OSLog
