/*
 * Drives a startup tracer on a hand-moved clock and checks the signposts, the crash reporter's
 * transaction and the login measurement it leaves behind. Constructing a tracer opens the trace,
 * and end(), run on the driven main loop, closes it with the clock's time at that moment. The
 * fixture installs the clock and the log settings before a test builds its tracer, and takes the
 * clock away afterwards. A fed accounting database stands in for the system's and records the
 * calls made on it, so tests can check how far a walk went and that it was closed.
 */
#include "TolvaneDesktopApp/Application/StartupTracer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Date.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Seconds from 1970 to 2001: the accounting database counts from 1970,
// traces from 2001.
constexpr double kUnixToReference = 978307200;

// An accounting database fed by the test, recording the walk.
class FedDatabase final : public UserAccountingDatabase {
 public:
  explicit FedDatabase(std::vector<UserAccountingEntry> entries) : entries_(std::move(entries)) {}

  void open() override {
    calls_.push_back("open");
    // Opening rewinds, so the same database can be walked more than once.
    position_ = 0;
  }
  std::optional<UserAccountingEntry> next() override {
    // Recorded before the end is checked, so the call that finds nothing counts too: a full walk
    // over two entries gives three "next".
    calls_.push_back("next");
    if (position_ >= entries_.size()) return std::nullopt;
    return entries_[position_++];
  }
  void close() override { calls_.push_back("close"); }

  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::vector<UserAccountingEntry> entries_;
  std::size_t position_ = 0;
  std::vector<std::string> calls_;
};

UserAccountingEntry entry(short type, std::string line, std::int64_t seconds, std::int64_t microseconds = 0) {
  return UserAccountingEntry{type, std::move(line), seconds, microseconds};
}

class StartupTracerTest : public ::testing::Test {
 protected:
  StartupTracerTest() {
    Trace::setClockForTesting(clock_);
    // Puts the clock at 800,000,000 seconds after the 2001 reference date; the end times expected
    // below are this plus what each test advances.
    clock_->advance(std::chrono::seconds(800'000'000));
    Log::setSystemLogs(Log::SystemSettings(false, false));
    // With these settings a tracer also opens a transaction in the crash reporter; the last test
    // takes them away to see a trace without one.
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, false, true, {}, false, false));
  }
  // The clock is set through a static function and would outlast the fixture, so it is taken out
  // again here.
  ~StartupTracerTest() override { Trace::setClockForTesting(nullptr); }

  // Runs `work` on the main actor.
  template <class F>
  void onMain(F work) {
    // Posting only queues the work; the poll on the next line runs it on this thread. That is why
    // callers may capture locals by reference.
    boost::asio::post(loop_.executor(), std::move(work));
    loop_.poll();
  }
  void end(StartupTracer& tracer) {
    onMain([&tracer] { tracer.end(); });
  }

  std::shared_ptr<Sentry::Transaction> onlyTransaction() const {
    auto transactions = logging_.crashReporter().transactions();
    // A failed EXPECT does not leave the function, so the empty list is handled below with a null
    // instead of being indexed.
    EXPECT_EQ(transactions.size(), 1u);
    return transactions.empty() ? nullptr : transactions[0];
  }
  std::size_t signposts(OSLog::SignpostPhase phase) const {
    std::size_t count = 0;
    for (const auto& record : logging_.signposts().records()) {
      // Intervals with other names are left out of the count.
      if (record.phase == phase && record.name == "startup") ++count;
    }
    return count;
  }

  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  testing::DrivenMainLoop loop_;
  testing::LoggingScope logging_;
};

TEST_F(StartupTracerTest, OpensTheStartupTraceOfTheLaunchAndEndsItOkFromTheStartTime) {
  // The start time lies 9.5 seconds before the clock's present, so the test can tell the given
  // start from the moment of construction.
  StartupTracer tracer(799'999'990.5, false, std::make_shared<FedDatabase>(std::vector<UserAccountingEntry>{}));
  EXPECT_EQ(signposts(OSLog::SignpostPhase::begin), 1u);
  auto transaction = onlyTransaction();
  ASSERT_TRUE(transaction);
  EXPECT_EQ(transaction->record().context.name, "startup");
  EXPECT_EQ(transaction->record().context.operation, "app");
  EXPECT_FALSE(transaction->isFinished());

  // Moves the clock to 800,000,002.5, which becomes the end; with the start at 799,999,990.5 the
  // trace spans 12 seconds.
  clock_->advance(2500ms);
  end(tracer);
  auto record = transaction->record();
  EXPECT_EQ(record.status, Sentry::SpanStatus::ok);
  EXPECT_EQ(record.startTimestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(799'999'990.5));
  EXPECT_EQ(record.timestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'002.5));
  EXPECT_EQ(signposts(OSLog::SignpostPhase::end), 1u);
  auto begin = logging_.signposts().records().at(0);
  EXPECT_EQ(begin.text, "Startup");
}

// The startup interval has no exclusivity: it carries an identifier of its
// own, and its end closes that one.
TEST_F(StartupTracerTest, TheStartupIntervalIsNotExclusive) {
  StartupTracer tracer(799'999'990.5, false, std::make_shared<FedDatabase>(std::vector<UserAccountingEntry>{}));
  end(tracer);
  auto records = logging_.signposts().records();
  // Asserted, not just expected, because both records are indexed below.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].phase, OSLog::SignpostPhase::begin);
  EXPECT_NE(records[0].id, OSLog::OSSignpostID::exclusive());
  EXPECT_EQ(records[1].phase, OSLog::SignpostPhase::end);
  EXPECT_EQ(records[1].id, records[0].id);
}

TEST_F(StartupTracerTest, NotLaunchedAtLoginTagsFalseWithoutMeasurementAndReadsNoDatabase) {
  // Holds an entry that would match at login, so the missing measurement comes from the flag and
  // not from an empty database.
  auto database = std::make_shared<FedDatabase>(
      std::vector<UserAccountingEntry>{entry(kUserProcessEntryType, "console", 1'700'000'000)});
  StartupTracer tracer(800'000'000, false, database);
  end(tracer);
  auto record = onlyTransaction()->record();
  EXPECT_EQ(record.tags, (std::vector<std::pair<std::string, std::string>>{{"launched_at_login", "false"}}));
  EXPECT_TRUE(record.measurements.empty());
  EXPECT_TRUE(database->calls().empty());
}

struct LoginCase {
  std::string name;
  std::vector<UserAccountingEntry> entries;
  double startTime;
  std::optional<double> duration;  // none: no measurement
  // The exact calls expected on the database, in order, including the "next" that finds the end
  // and the closing "close".
  std::vector<std::string> walk;
};

TEST_F(StartupTracerTest, AtLoginTheFirstConsoleUserProcessGivesTheLoginToStartupDuration) {
  // Counted from 1970; from 2001 it is 1,700,000,000 - 978,307,200 = 721,692,800. A start at
  // 800,000,000.25 therefore gives 78,307,200.25 seconds, and one at 600,000,000 gives
  // -121,692,800.
  const std::int64_t t = 1'700'000'000;
  const LoginCase cases[] = {
      {"an empty database", {}, 800'000'000, std::nullopt, {"open", "next", "close"}},
      {"no console line (as on Linux)",
       {entry(kUserProcessEntryType, "tty1", t), entry(kUserProcessEntryType, ":0", t)},
       800'000'000,
       std::nullopt,
       {"open", "next", "next", "next", "close"}},
      {"a console line that is no user process",
       {entry(LOGIN_PROCESS, "console", t), entry(DEAD_PROCESS, "console", t)},
       800'000'000,
       std::nullopt,
       {"open", "next", "next", "next", "close"}},
      {"a console user process, microseconds ignored",
       {entry(BOOT_TIME, "~", t - 60), entry(kUserProcessEntryType, "console", t, 999'999)},
       800'000'000.25,
       800'000'000.25 - (static_cast<double>(t) - kUnixToReference),
       {"open", "next", "next", "close"}},
      {"the first of two console entries",
       {entry(kUserProcessEntryType, "console", t), entry(kUserProcessEntryType, "console", t + 500)},
       800'000'000,
       800'000'000 - (static_cast<double>(t) - kUnixToReference),
       {"open", "next", "close"}},
      {"a line that only begins with console",
       {entry(kUserProcessEntryType, "consoles", t)},
       800'000'000,
       std::nullopt,
       {"open", "next", "next", "close"}},
      {"a login after the start: negative, not clamped",
       {entry(kUserProcessEntryType, "console", t)},
       600'000'000,
       600'000'000 - (static_cast<double>(t) - kUnixToReference),
       {"open", "next", "close"}},
  };
  // All cases share one crash reporter, so its transactions pile up: the count must grow by one
  // per case, and the newest is the last.
  std::size_t traces = 0;
  for (const auto& c : cases) {
    auto database = std::make_shared<FedDatabase>(c.entries);
    StartupTracer tracer(c.startTime, true, database);
    end(tracer);
    auto transactions = logging_.crashReporter().transactions();
    ASSERT_EQ(transactions.size(), ++traces) << c.name;
    auto record = transactions.back()->record();
    EXPECT_EQ(record.tags, (std::vector<std::pair<std::string, std::string>>{{"launched_at_login", "true"}})) << c.name;
    if (c.duration) {
      ASSERT_EQ(record.measurements.size(), 1u) << c.name;
      // Name, value and unit are compared together, the value as an exact double without
      // tolerance.
      EXPECT_EQ(record.measurements[0], (Sentry::Transaction::Measurement{"login_to_startup_duration",
                                                                          CoreFoundation::Number::float64(*c.duration),
                                                                          Sentry::MeasurementUnit::second()}))
          << c.name;
    } else {
      EXPECT_TRUE(record.measurements.empty()) << c.name;
    }
    // A match stops the walk at once, yet "close" follows on every path, found or not.
    EXPECT_EQ(database->calls(), c.walk) << c.name;
  }
}

// Reads the accounting database of the machine it runs on, so the result holds where no console
// user process is recorded.
TEST(UserAccountingDatabaseTest, TheSystemsDatabaseHasNoConsoleLogin) {
  auto database = UserAccountingDatabase::system();
  EXPECT_EQ(consoleLoginTime(*database), std::nullopt);
  // A second walk starts from the first entry again.
  EXPECT_EQ(consoleLoginTime(*database), std::nullopt);
}

// The second end comes at 800,000,006, so a trace finished again would show a later timestamp than
// the 800,000,001 of the first.
TEST_F(StartupTracerTest, EndingTwiceEndsOnce) {
  StartupTracer tracer(800'000'000, false, std::make_shared<FedDatabase>(std::vector<UserAccountingEntry>{}));
  clock_->advance(1s);
  end(tracer);
  auto first = onlyTransaction()->record();
  clock_->advance(5s);
  end(tracer);
  EXPECT_EQ(signposts(OSLog::SignpostPhase::end), 1u);
  EXPECT_EQ(logging_.crashReporter().transactions().size(), 1u);
  EXPECT_EQ(onlyTransaction()->record().timestamp, first.timestamp);
  EXPECT_EQ(first.timestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'001));
}

TEST_F(StartupTracerTest, TheDistributedMetadataIsHandedOutUntilTheEnd) {
  StartupTracer tracer(800'000'000, false, std::make_shared<FedDatabase>(std::vector<UserAccountingEntry>{}));
  auto transaction = onlyTransaction();
  std::optional<Trace::DistributedMetadata> fromBackendTask;
  // Read as the backend start task does, from another thread.
  std::thread reader([&] { fromBackendTask = tracer.distributedMetadata(); });
  // Joining before the read makes the thread's write visible here and keeps the two from racing.
  reader.join();
  ASSERT_TRUE(fromBackendTask);
  EXPECT_EQ(fromBackendTask->traceId, transaction->traceHeader());
  EXPECT_EQ(fromBackendTask->baggage, transaction->baggageHeader());

  end(tracer);
  // The variable still holds the metadata from the first read, so finding it empty afterwards
  // proves that this call returned none.
  std::thread late([&] { fromBackendTask = tracer.distributedMetadata(); });
  late.join();
  EXPECT_EQ(fromBackendTask, std::nullopt);
}

TEST_F(StartupTracerTest, WithoutCrashReportingTheTraceHasNoMetadata) {
  // Has to come before the tracer is built, because construction is what opens the transaction.
  Log::setSentryLogs(std::nullopt);
  StartupTracer tracer(800'000'000, false, std::make_shared<FedDatabase>(std::vector<UserAccountingEntry>{}));
  EXPECT_EQ(tracer.distributedMetadata(), std::nullopt);
  EXPECT_TRUE(logging_.crashReporter().transactions().empty());
  end(tracer);
  // The signpost interval does not depend on the crash reporter and is still closed once.
  EXPECT_EQ(signposts(OSLog::SignpostPhase::end), 1u);
}

}  // namespace
}  // namespace tolvane
