/*
 * Exercises logging end to end: tests install sink settings, log through the logger functions or
 * render a MessageEvent by hand, then check what the system log, ring buffer, file and registered
 * closure received. Inline, delivery finishes before the logging call returns; queued, records
 * wait on sinkQueue(), and an empty sync block makes the test wait for them. The closure lives in
 * a shared object and the settings go through free functions, so tests that change either use the
 * LoggerTest fixture. The remaining tests check level mapping and metadata layout without it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "PipelineSupport.hpp"
#include "TestSupport.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Log {
namespace {

using CoreFoundation::PropertyList;
using test::ForwardingSink;
using test::Gate;
using test::readFile;
using test::TemporaryFolder;

const Domains::Logger kLoggerDomain{};

// A metadata value whose conversion always fails.
struct Unconvertible {
  PropertyList serializeForLogMetadata(bool) const { throw Foundation::NSError("Unconvertible", 1); }
};

// Builds a new object on each call, so tests compare its serialized form by value; pointer
// equality would fail between two calls.
Foundation::AnyError sampleError() {
  return std::make_shared<const Foundation::NSError>(
      "TestDomain", 7, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "It broke"}});
}

// Returns an event without passing it to the logger, so a test can call the rendering methods one
// by one. The recorded location is the one inside this helper, not the caller's line.
MessageEvent makeEvent(Level level, Message message, Foundation::AnyError error = nullptr) {
  return MessageEvent(level, sharedDomain(kLoggerDomain), std::move(message), std::move(error), std::nullopt,
                      SourceCodeLocation::current());
}

class LoggerTest : public ::testing::Test {
 protected:
  // Registered closures capture locals of a test body by reference, so none may stay in the shared
  // sink once that test is over.
  void TearDown() override { ForwardingSink::shared().reset(); }

  tolvane::testing::LoggingScope logging_;
  // Off by default so that expected texts can be written plainly; a test that needs redaction
  // opens its own scope inside its body.
  test::RedactionScope redaction_{false};
};

// Inline, every sink has run before the entry point returns, in the fixed
// order: the system log sees neither the ring entry nor the file line yet;
// the registered closure sees both.
TEST_F(LoggerTest, InlineRecordReachesTheSinksInOrderBeforeReturning) {
  TemporaryFolder folder;
  auto file =
      std::make_shared<File>("order", Foundation::URL::fileURL(folder.path().string(), true), Foundation::Date::now());
  setFileLogs(file);
  setSystemLogs(SystemSettings(false, false));
  setBufferLogs(BufferSettings{10});
  // Flushing first makes a missing text mean that the line was not logged yet, rather than that it
  // is still waiting to be written out.
  auto fileHolds = [&](std::string_view text) {
    file->flush();
    return readFile(file->url().path()).find(text) != std::string::npos;
  };
  auto ringHolds = [](std::string_view text) {
    auto entries = gatherBufferedLogs();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& entry) { return entry.message.find(text) != std::string::npos; });
  };
  std::vector<std::string> steps;
  // The checks run inside the observer because they concern the state at that very moment; after
  // the call returns, the file and the ring hold the record either way.
  logging_.systemLog().setObserver([&](const auto& record) {
    steps.push_back("system log: " + record.text);
    EXPECT_FALSE(fileHolds("kit-log Copied"));
    EXPECT_FALSE(ringHolds("Copied"));
  });
  ForwardingSink::shared().set([&](const Entry& entry) {
    steps.push_back("closure: " + entry.message);
    EXPECT_TRUE(fileHolds("kit-log Copied"));
    EXPECT_TRUE(ringHolds("Copied"));
  });

  logger::warning(kLoggerDomain, message("Copied ", std::int64_t{3}, " items"));

  // The system log receives the bare message, while the text given to the closure carries the
  // domain in brackets in front.
  EXPECT_EQ(steps, (std::vector<std::string>{"system log: Copied 3 items", "closure: [kit-log] Copied 3 items"}));
  EXPECT_EQ(logging_.systemLog().records().at(0).type, SystemLogType::default_);
}

// On the queue the entry point returns before the sinks run; the records of
// one thread reach the sinks in the order logged, on the sink queue.
TEST_F(LoggerTest, QueuedRecordsRunLaterOnTheSinkQueueInOrder) {
  setSystemLogs(SystemSettings(false, false));
  setProcessesSinksAsynchronously(true);
  std::vector<bool> onQueue;
  std::vector<std::string> closureTexts;
  logging_.systemLog().setObserver([&](const auto&) { onQueue.push_back(sinkQueue().isCurrent()); });
  ForwardingSink::shared().set([&](const Entry& entry) { closureTexts.push_back(entry.message); });
  Gate gate;
  // This block occupies the queue until the gate opens, so the five records pile up behind it.
  // Without it some could run before the assertions that nothing has arrived. The gate must open
  // before the sync below, or that sync would wait forever.
  sinkQueue().async([&gate] { gate.wait(); });

  for (int i = 0; i < 5; ++i) logger::info(kLoggerDomain, message("record ", std::int64_t{i}));
  EXPECT_TRUE(logging_.systemLog().records().empty());
  // Counts only log records: the gate's block was submitted to the same queue but does not add a
  // sixth.
  EXPECT_EQ(sinkQueueBacklog(), 5);

  gate.open();
  // Returns only after the blocks submitted earlier have run, which also makes it fine to read the
  // two unlocked vectors from this thread.
  sinkQueue().sync([] {});
  EXPECT_EQ(logging_.systemLog().texts(),
            (std::vector<std::string>{"record 0", "record 1", "record 2", "record 3", "record 4"}));
  EXPECT_EQ(onQueue, std::vector<bool>(5, true));
  EXPECT_EQ(closureTexts.size(), 5u);
  EXPECT_EQ(closureTexts.back(), "[kit-log] record 4");
  EXPECT_EQ(sinkQueueBacklog(), 0);
}

// With the backlog full the caller processes its own record at once, and the
// backlog never grows past the limit; nothing is dropped.
TEST_F(LoggerTest, FullBacklogProcessesTheRecordOnTheCallersThread) {
  setSystemLogs(SystemSettings(false, false));
  setProcessesSinksAsynchronously(true);
  Gate gate;
  sinkQueue().async([&gate] { gate.wait(); });
  for (std::int64_t i = 0; i < kSinkQueueBacklogLimit; ++i) logger::info(kLoggerDomain, message("queued ", i));
  EXPECT_EQ(sinkQueueBacklog(), kSinkQueueBacklogLimit);
  EXPECT_TRUE(logging_.systemLog().records().empty());

  // The one record beyond the limit. It arrives while the earlier ones are still held back, so it
  // overtakes them: log order is kept only as long as the backlog has room.
  logger::info(kLoggerDomain, "overflow");

  auto records = logging_.systemLog().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "overflow");
  EXPECT_EQ(records[0].thread, std::this_thread::get_id());
  EXPECT_EQ(sinkQueueBacklog(), kSinkQueueBacklogLimit);

  gate.open();
  sinkQueue().sync([] {});
  // The held records plus the one handled by the caller, which shows that overflow loses nothing.
  EXPECT_EQ(logging_.systemLog().records().size(), static_cast<std::size_t>(kSinkQueueBacklogLimit) + 1);
  EXPECT_EQ(sinkQueueBacklog(), 0);
}

TEST_F(LoggerTest, SystemLogLineIsTheMessageWithOptionalEmojiAndDetails) {
  CachedInfo plainCache;
  auto plain = makeEvent(Level::warning, "Plain");
  // The first argument turns on the emoji prefix: with true the warning reads as an emoji, a space
  // and the text, with false only the text remains.
  setSystemLogs(SystemSettings(true, false));
  EXPECT_EQ(plain.systemlog(plainCache), (SystemLogLine{SystemLogType::default_, "\U0001F58B\uFE0F Plain"}));
  // Computed, and none: no metadata and no error.
  ASSERT_TRUE(plainCache.metadata);
  EXPECT_FALSE(*plainCache.metadata);

  setSystemLogs(SystemSettings(false, false));
  auto detailed = makeEvent(Level::fault, "Detailed");
  detailed.metadata().set("count", std::int64_t{2});
  detailed.metadata().set("name", "x");
  // A separate cache for the second event, since a cache keeps the parts already computed for one
  // event and plainCache has its metadata recorded as none.
  CachedInfo cache;
  EXPECT_EQ(detailed.systemlog(cache), (SystemLogLine{SystemLogType::fault, "Detailed\n\tcount: 2\n\tname: x"}));
}

TEST_F(LoggerTest, UnsetSinksRenderNothing) {
  auto event = makeEvent(Level::error, "Secret work", sampleError());
  CachedInfo cache;
  // With no settings installed each rendering method must return before it computes anything. The
  // empty cache proves it: neither the message nor the metadata nor the joined details were built.
  EXPECT_EQ(event.systemlog(cache), std::nullopt);
  event.sentrylog(cache);
  event.fileLog(cache);
  event.buffer(cache);
  EXPECT_FALSE(cache.message);
  EXPECT_FALSE(cache.metadata);
  EXPECT_FALSE(cache.details);

  setSystemLogs(SystemSettings(false, false));
  logger::info(kLoggerDomain, "seen");
  setSystemLogs(std::nullopt);
  logger::info(kLoggerDomain, "not seen");
  EXPECT_EQ(logging_.systemLog().texts(), std::vector<std::string>{"seen"});
}

TEST(SystemLogTypeTest, LevelsMapToTypesAndJournalPriorities) {
  struct Case {
    Level level;
    SystemLogType type;
    int priority;
  };
  // Priorities follow the syslog scale, where a lower number is more severe. A warning becomes
  // default_ and so lands on 5, notice, instead of syslog's own warning level 4.
  for (auto [level, type, priority] :
       {Case{Level::debug, SystemLogType::debug, 7}, Case{Level::info, SystemLogType::info, 6},
        Case{Level::warning, SystemLogType::default_, 5}, Case{Level::error, SystemLogType::error, 3},
        Case{Level::fault, SystemLogType::fault, 2}}) {
    EXPECT_EQ(system(level), type) << description(level);
    EXPECT_EQ(JournalSystemLog::priority(type), priority) << description(level);
  }
  JournalSystemLog journal;
  SystemLogger systemLogger{"com.example.app", "kit-log"};
  // A new journal log leaves debug out until the minimum type is lowered.
  EXPECT_FALSE(journal.isEnabled(systemLogger, SystemLogType::debug));
  EXPECT_TRUE(journal.isEnabled(systemLogger, SystemLogType::info));
  journal.setMinimumType(SystemLogType::debug);
  EXPECT_TRUE(journal.isEnabled(systemLogger, SystemLogType::debug));
  // With or without a journal on this machine, writing returns.
  journal.write(systemLogger, SystemLogType::info, "Tolvane journal test line\nwith a second line %s");
}

TEST_F(LoggerTest, MetadataDictionaryHoldsTheUnderlyingError) {
  bool redact = false;
  auto failing = makeEvent(Level::error, "Failed", sampleError());
  failing.metadata().set("bad", Unconvertible{});
  CachedInfo cache;
  const auto& dictionary = failing.metadataDictionary(cache);
  ASSERT_TRUE(dictionary);
  // The value that throws on conversion is left out without the exception reaching the caller, and
  // the error is still added under its own key.
  EXPECT_EQ(*dictionary, (PropertyList::Dictionary{{"Underlying", errorForm(*sampleError(), redact)}}));

  auto replacing = makeEvent(Level::error, "Failed", sampleError());
  replacing.metadata().set("Underlying", "caller's value");
  replacing.metadata().set("other", "kept");
  CachedInfo second;
  // When the caller has used the same key, the event's error wins and the other entries stay.
  EXPECT_EQ(replacing.metadataDictionary(second),
            (PropertyList::Dictionary{{"Underlying", errorForm(*sampleError(), redact)}, {"other", "kept"}}));

  auto none = makeEvent(Level::info, "Nothing");
  CachedInfo third;
  EXPECT_EQ(none.detailsText(third), std::nullopt);
}

TEST(DescribeMetadataTest, NestedValuesAreLaidOutByDepth) {
  PropertyList::Dictionary dictionary{
      {"array", PropertyList::Array{"a", CoreFoundation::Number::int64(1)}},
      {"empty array", PropertyList::Array{}},
      {"empty dictionary", PropertyList::Dictionary{}},
      {"flag", true},
      {"nested", PropertyList::Dictionary{{"inner", "value"}, {"more", PropertyList::Array{"x"}}}},
      {"ratio", CoreFoundation::Number::float64(0.25)},
  };
  // The second argument is the number of leading tabs for the top keys. At 1, the key "array" has
  // one tab, its elements two, and its closing bracket one again. Array elements have no key, and
  // true prints as 1.
  EXPECT_EQ(describeMetadata(dictionary, 1),
            "\tarray: [\n\t\ta\n\t\t1\n\t]\n"
            "\tempty array: []\n"
            "\tempty dictionary: [:]\n"
            "\tflag: 1\n"
            "\tnested: [\n\t\tinner: value\n\t\tmore: [\n\t\t\tx\n\t\t]\n\t]\n"
            "\tratio: 0.25");
  EXPECT_EQ(describeMetadata({}, 1), std::nullopt);
}

// Deep nesting costs one pass and stops at 256 levels with one marker.
TEST(DescribeMetadataTest, CollectionsInside256OthersAreOneMarker) {
  // Wraps the text in the given number of one-element arrays, from the inside out; moving the
  // value at each step avoids copying the whole nest again.
  auto nested = [](int levels) {
    PropertyList value("bottom");
    for (int level = 0; level < levels; ++level) {
      PropertyList::Array array;
      array.push_back(std::move(value));
      value = PropertyList(std::move(array));
    }
    return value;
  };
  // 256 is the deepest nest printed in full and 257 the first to be cut: it opens 256 brackets,
  // and the marker stands where the innermost array would be. At 2000 the bracket count is still
  // 256.
  for (int levels : {256, 257, 2000}) {
    auto text = describeMetadataValue(nested(levels), 0);
    auto opened = std::count(text.begin(), text.end(), '[');
    EXPECT_EQ(opened, std::min(levels, 256)) << levels;
    EXPECT_EQ(text.find("bottom") != std::string::npos, levels <= 256) << levels;
    EXPECT_EQ(text.find("\u2026") != std::string::npos, levels > 256) << levels;
  }
  PropertyList::Dictionary dictionary;
  dictionary["deep"] = nested(2000);
  auto details = describeMetadata(dictionary, 1);
  ASSERT_TRUE(details);
  // About 256 lines of up to 257 tabs each, where all 2000 levels took 5 MB.
  EXPECT_LT(details->size(), 100000u);
}

TEST_F(LoggerTest, SnapshotKeepsTheErrorFormAndReplacesItOnce) {
  auto event = makeEvent(Level::error, "Failed", sampleError());
  event.snapshotUnderlyingErrorForSinkQueue();
  auto snapshot = std::dynamic_pointer_cast<const ErrorSnapshot>(event.underlyingError());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->serialized(), errorForm(*sampleError(), false));
  EXPECT_EQ(snapshot->sentryRepresentation(),
            Foundation::NSError("TestDomain", 7, {{Foundation::NSLocalizedDescriptionKey, "It broke"}}));

  // A second call must leave the snapshot in place. The next check compares pointers, so wrapping
  // the snapshot in another one would fail it even if the contents matched.
  event.snapshotUnderlyingErrorForSinkQueue();
  EXPECT_EQ(event.underlyingError(), snapshot);

  CachedInfo cache;
  // The details are the same as for the original error, so a sink cannot tell from this text that
  // a snapshot was rendered.
  EXPECT_EQ(event.detailsText(cache), describeMetadata({{"Underlying", errorForm(*sampleError(), false)}}, 1));
}

TEST_F(LoggerTest, QueuedRecordCarriesItsErrorAsASnapshot) {
  setBufferLogs(BufferSettings{5});
  setProcessesSinksAsynchronously(true);
  logger::error(kLoggerDomain, "Failed", sampleError());
  sinkQueue().sync([] {});
  auto entries = gatherBufferedLogs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message,
            "[kit-log] Failed\n" + *describeMetadata({{"Underlying", errorForm(*sampleError(), false)}}, 1));
  EXPECT_EQ(entries[0].level, Level::error);
}

TEST_F(LoggerTest, MessagesAreRedactedWhenTheSwitchIsOn) {
  test::RedactionScope redaction(true);
  setSystemLogs(SystemSettings(false, false));
  // Two mechanisms act here: the mask turns its value into #### whatever it holds, while the
  // unmasked word "workstation" is replaced by the redactor.
  logger::info(kLoggerDomain, message("User ", masked(std::string("alice-secret")), " on workstation"));
  EXPECT_EQ(logging_.systemLog().texts(), std::vector<std::string>{"User #### on <redacted_hostname>"});
}

// A closure that logs does not feed itself: its records reach the other
// sinks but not the closures, inline and on the queue.
TEST_F(LoggerTest, RecordsLoggedInsideAClosureSkipTheClosures) {
  setSystemLogs(SystemSettings(false, false));
  setBufferLogs(BufferSettings{10});
  // Atomic because in the queued round the closure runs on the sink queue rather than on this
  // thread.
  std::atomic<int> calls{0};
  ForwardingSink::shared().set([&](const Entry& entry) {
    ++calls;
    logger::info(kLoggerDomain, message("echo of ", entry.message));
  });
  for (bool queued : {false, true}) {
    calls = 0;
    setBufferLogs(BufferSettings{10});
    setProcessesSinksAsynchronously(queued);
    logger::info(kLoggerDomain, "original");
    // Two waits are needed when queued. The closure logs its echo while the original is being
    // processed, by which time the first sync block may already stand in line ahead of the echo.
    // The second sync is submitted after that and so waits for the echo too.
    sinkQueue().sync([] {});
    sinkQueue().sync([] {});
    EXPECT_EQ(calls, 1) << queued;
    auto entries = gatherBufferedLogs();
    ASSERT_EQ(entries.size(), 2u) << queued;
    // The prefix appears twice because entry.message already has it when the closure logs it
    // again.
    EXPECT_EQ(entries[1].message, "[kit-log] echo of [kit-log] original") << queued;
  }
}

TEST_F(LoggerTest, EntryPointsRecordTheCallersLocationAndLetTheCallerChangeTheRecord) {
  std::optional<SourceCodeLocation> seen;
  // The logging call must stay on the very next line, or the expected number no longer matches the
  // recorded location.
  std::uint64_t line = __LINE__ + 1;
  logger::debug(kLoggerDomain, "Located", nullptr, false, [&](MessageEvent& event) {
    seen = event.location();
    event.metadata().set("added", "yes");
    event.setTimestamp(Foundation::Date::fromTimeIntervalSince1970(0));
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->line, line);
  EXPECT_EQ(seen->file.text(), "TolvaneLogTests/LoggerTests.cpp");

  // Installed after the first call and with room for one entry, so the ring holds just the record
  // checked below.
  setBufferLogs(BufferSettings{1});
  logger::log(kLoggerDomain, Level::fault, "Changed", nullptr, std::nullopt,
              [](MessageEvent& event) { event.metadata().set("added", "yes"); });
  auto entries = gatherBufferedLogs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "[kit-log] Changed\n\tadded: yes");
  EXPECT_EQ(entries[0].level, Level::fault);
}

// Threads log inline and queued while the settings change under them; run
// under ThreadSanitizer this shows the settings swaps are race-free.
TEST_F(LoggerTest, SettingsMayChangeWhileOtherThreadsLog) {
  TemporaryFolder folder;
  auto directory = Foundation::URL::fileURL(folder.path().string(), true);
  std::atomic<int> received{0};
  // This closure stays registered while the other settings change, so the total does not depend on
  // which sinks were on: 4 threads times 200 records give 800.
  ForwardingSink::shared().set([&](const Entry&) { ++received; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (std::int64_t i = 0; i < 200; ++i) {
        logger::info(kLoggerDomain, message("thread ", std::int64_t{t}, " record ", i), sampleError());
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    setSystemLogs(round % 2 ? std::optional(SystemSettings(round % 4 == 1, false)) : std::nullopt);
    setBufferLogs(BufferSettings{round + 1});
    setFileLogs(round % 3 ? std::make_shared<File>("race", directory, Foundation::Date::now()) : nullptr);
    setProcessesSinksAsynchronously(round % 2 == 0);
    (void)gatherBufferedLogs();
  }
  for (auto& thread : threads) thread.join();
  // By now the threads have been joined and no new record can arrive; the sync then drains what
  // was queued during the asynchronous rounds, so the count is final.
  setProcessesSinksAsynchronously(false);
  sinkQueue().sync([] {});
  EXPECT_EQ(received, 800);
  // The last round, 19, leaves a file installed because 19 % 3 is 1; it is flushed while the
  // temporary folder still exists.
  if (auto file = fileLogs()) file->flush();
}

}  // namespace
}  // namespace tolvane::Log
