/*
 * Checks the in-memory ring of recent log entries and the registration of sinks. The tests log
 * through the kit-log domain with sinks running inline under LoggingScope, so the results can be
 * read right after a log call without waiting. Assigning or modifying the ring settings empties
 * the ring, which is why the tests set the capacity before they log what they compare.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "PipelineSupport.hpp"
#include "TestSupport.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Log {
namespace {

const Domains::Logger kDomain{};

class BufferTest : public ::testing::Test {
 protected:
  void TearDown() override { test::ForwardingSink::shared().reset(); }

  std::vector<std::string> bufferedMessages() {
    std::vector<std::string> messages;
    for (const auto& entry : gatherBufferedLogs()) messages.push_back(entry.message);
    return messages;
  }

  // Declared before redaction_, so it is set up first and torn down last; redaction is off so that
  // texts compare as written.
  tolvane::testing::LoggingScope logging_;
  test::RedactionScope redaction_{false};
};

TEST_F(BufferTest, KeepsTheNewestEntriesUpToItsCapacity) {
  setBufferLogs(BufferSettings{3});
  // Five records into a ring of three push out 1 and 2, leaving 3 to 5 with the oldest first.
  for (std::int64_t i = 1; i <= 5; ++i) logger::info(kDomain, message("record ", i));
  EXPECT_EQ(bufferedMessages(),
            (std::vector<std::string>{"[kit-log] record 3", "[kit-log] record 4", "[kit-log] record 5"}));
  auto entries = gatherBufferedLogs();
  EXPECT_EQ(entries[0].domain->id(), "kit-log");
  EXPECT_EQ(entries[0].level, Level::info);
}

TEST_F(BufferTest, EveryAssignmentEmptiesTheRing) {
  EXPECT_TRUE(gatherBufferedLogs().empty());
  logger::info(kDomain, "before any ring");
  setBufferLogs(BufferSettings{});
  EXPECT_EQ(bufferLogs(), BufferSettings{100});
  logger::info(kDomain, "kept");
  auto copy = gatherBufferedLogs();
  // Logged after the copy was taken, so a size of 1 shows the copy isn't tied to the ring.
  logger::info(kDomain, "later");
  EXPECT_EQ(copy.size(), 1u);

  setBufferLogs(BufferSettings{});
  EXPECT_TRUE(gatherBufferedLogs().empty());
  logger::info(kDomain, "again");
  // Changing the settings in place counts as an assignment too, so the entry logged above is gone.
  modifyBufferLogs([](auto& settings) { settings->capacity = 2; });
  EXPECT_TRUE(gatherBufferedLogs().empty());
  EXPECT_EQ(bufferLogs(), BufferSettings{2});

  setBufferLogs(std::nullopt);
  logger::info(kDomain, "no ring");
  EXPECT_TRUE(gatherBufferedLogs().empty());
  EXPECT_EQ(bufferLogs(), std::nullopt);
}

TEST_F(BufferTest, ACapacityBelowOneKeepsOneEntry) {
  setBufferLogs(BufferSettings{0});
  logger::info(kDomain, "first");
  logger::info(kDomain, "second");
  EXPECT_EQ(bufferedMessages(), std::vector<std::string>{"[kit-log] second"});
}

TEST_F(BufferTest, EntryTextAddsTheDetailsAfterALineFeed) {
  setBufferLogs(BufferSettings{5});
  logger::warning(kDomain, "Plain");
  logger::warning(kDomain, "Detailed", nullptr, false, [](MessageEvent& event) { event.metadata().set("key", "v"); });
  EXPECT_EQ(bufferedMessages(), (std::vector<std::string>{"[kit-log] Plain", "[kit-log] Detailed\n\tkey: v"}));
}

TEST_F(BufferTest, AClosureRegisteredTwiceIsCalledTwicePerRecord) {
  // Fresh closures of this test only count while `active` is set.
  static std::atomic<bool> active{false};
  // Both variables are static because the sinks are registered without being removed here and may
  // be called after the body returns; the closure needs no captures to reach them.
  static std::atomic<int> calls{0};
  auto counting = [](const Entry& entry) {
    if (active && entry.message == "[kit-log] counted") ++calls;
  };
  registerSink(counting);
  registerSink(counting);
  active = true;
  logger::info(kDomain, "counted");
  active = false;
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tolvane::Log
