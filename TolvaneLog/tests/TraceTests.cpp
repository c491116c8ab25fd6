#include "TolvaneLog/Trace.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Trace {
namespace {

using Log::Domains::Logger;
using OSLog::SignpostPhase;
using Records = std::vector<std::string>;
using namespace std::chrono_literals;

const Logger kDomain{};

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() { setClockForTesting(clock_); }
  ~TraceTest() override { setClockForTesting(nullptr); }

  static void configureReporter() {
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, false, true, {}, false, false));
  }

  // The texts of the signposts of one phase.
  std::vector<std::string> signpostTexts(SignpostPhase phase) const {
    std::vector<std::string> texts;
    for (const auto& record : logging_.signposts().records()) {
      if (record.phase == phase) texts.push_back(record.text);
    }
    return texts;
  }

  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  tolvane::testing::LoggingScope logging_;
  test::RedactionScope redaction_{false};
};

struct WorkError : std::runtime_error {
  using std::runtime_error::runtime_error;
  int code = 0;
};

TEST_F(TraceTest, AWorkOnlyRunsWithBothBackEndsOff) {
  EXPECT_EQ(Log::logger::trace(kDomain, "Load", "load", Exclusivity::unique(), Log::Submission(true),
                               [](Event&) { return 42; }),
            42);
  EXPECT_TRUE(logging_.signposts().records().empty());
  EXPECT_TRUE(logging_.systemLog().records().empty());
  EXPECT_TRUE(logging_.crashReporter().transactions().empty());
}

TEST_F(TraceTest, TheOutcomeGivesTheStatusAndTheErrorComesBackUnchanged) {
  Log::setSystemLogs(Log::SystemSettings(false, true));
  configureReporter();
  EXPECT_EQ(Log::logger::trace(kDomain, "Load", "load", Exclusivity::unique(), Log::Submission(true),
                               [](Event&) { return std::string("value"); }),
            "value");
  EXPECT_THROW(Log::logger::trace(kDomain, "Load", "load", Exclusivity::unique(), Log::Submission(true),
                                  [](Event&) -> int { throw Foundation::CancellationError(); }),
               Foundation::CancellationError);
  try {
    Log::logger::trace(kDomain, "Load", "load", Exclusivity::unique(), Log::Submission(true), [](Event&) {
      WorkError error("disk full");
      error.code = 28;
      throw error;
    });
    FAIL() << "the work's error must come back";
  } catch (const WorkError& error) {
    EXPECT_STREQ(error.what(), "disk full");
    EXPECT_EQ(error.code, 28);
  }
  auto transactions = logging_.crashReporter().transactions();
  ASSERT_EQ(transactions.size(), 3u);
  std::vector<Sentry::SpanStatus> statuses;
  for (const auto& transaction : transactions) statuses.push_back(transaction->record().status.value());
  EXPECT_EQ(statuses, (std::vector<Sentry::SpanStatus>{Sentry::SpanStatus::ok, Sentry::SpanStatus::cancelled,
                                                       Sentry::SpanStatus::unknownError}));
  EXPECT_EQ(logging_.systemLog().texts(),
            (Records{"Load\n\tTrace duration: 0.00 ms", "Load\n\tTrace status: Cancelled\n\tTrace duration: 0.00 ms",
                     "Load\n\tTrace status: Error\n\tTrace duration: 0.00 ms"}));
}

TEST_F(TraceTest, TheEndTextCarriesMetadataMeasurementsAndTagsAndTheExtraLineItsDuration) {
  Log::setSystemLogs(Log::SystemSettings(true, true));
  auto state = Log::logger::beginTrace(kDomain, "Index files", currentAbsoluteTime(), "index", Exclusivity::exclusive(),
                                       Log::Submission(false));
  clock_->advance(std::chrono::nanoseconds(12345600));
  std::move(state).end(Status::notFound, [](Event& event) {
    event.metadata().set("count", Log::MetadataValue(std::int64_t{3}));
    event.measurements().set("size", Log::Measurement::kilobytes(2));
    event.tags().set("kind", "full");
  });
  const std::string body = "Index files\n\tcount: 3\n\tsize: 2 KB\n\tkind: full";
  EXPECT_EQ(signpostTexts(SignpostPhase::begin), Records{"Index files"});
  EXPECT_EQ(signpostTexts(SignpostPhase::end), Records{body});
  auto records = logging_.systemLog().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, Log::SystemLogType::debug);
  EXPECT_EQ(records[0].text, std::string(kDomain.emoji()) + " " + body +
                                 "\n\tTrace status: Content not found\n\tTrace duration: 12.35 ms");
  EXPECT_EQ(logging_.signposts().records()[0].id, OSLog::OSSignpostID::exclusive());
}

TEST_F(TraceTest, SignpostsAndExtraLinesFollowTheirSwitchesSeparately) {
  struct Case {
    bool signposts;
    bool extraLines;
    std::size_t signpostCount;
    std::size_t lineCount;
  };
  for (const auto& c : {Case{false, true, 0, 1}, Case{true, false, 2, 0}, Case{true, true, 2, 1}}) {
    tolvane::testing::LoggingScope scope;
    scope.signposts().setEnabled(c.signposts);
    Log::setSystemLogs(Log::SystemSettings(false, c.extraLines));
    Log::logger::trace(kDomain, "Work", "work", Exclusivity::unique(), Log::Submission(false), [](Event&) {});
    EXPECT_EQ(scope.signposts().records().size(), c.signpostCount) << c.signposts << c.extraLines;
    EXPECT_EQ(scope.systemLog().records().size(), c.lineCount) << c.signposts << c.extraLines;
  }
}

TEST_F(TraceTest, ADroppedTraceEndsAbortedWithItsLineAtTheErrorType) {
  Log::setSystemLogs(Log::SystemSettings(false, true));
  configureReporter();
  {
    auto state = Log::logger::beginTrace(kDomain, "Sync", currentAbsoluteTime(), "sync", Exclusivity::unique(),
                                         Log::Submission(true));
    auto moved = std::move(state);
    clock_->advance(2ms);
  }
  auto records = logging_.systemLog().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, Log::SystemLogType::error);
  EXPECT_EQ(records[0].text, "Sync\n\tTrace status: Aborted\n\tTrace duration: 2.00 ms");
  auto transactions = logging_.crashReporter().transactions();
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions[0]->record().status, Sentry::SpanStatus::aborted);
  EXPECT_EQ(signpostTexts(SignpostPhase::end).size(), 1u) << "the moved-from state ends nothing";
}

TEST_F(TraceTest, EndingWithAnErrorRecordsItAndKeepsTheStatus) {
  Log::setSystemLogs(Log::SystemSettings(false, true));
  configureReporter();
  auto state = Log::logger::beginTrace(kDomain, "Save", currentAbsoluteTime(), "save", Exclusivity::unique(),
                                       Log::Submission(true));
  std::move(state).end(Status::ok, Log::Error("Disk full"));
  auto line = logging_.systemLog().texts().at(0);
  EXPECT_NE(line.find("Trace error"), std::string::npos) << line;
  EXPECT_EQ(line.find("Trace status"), std::string::npos) << line;
  auto record = logging_.crashReporter().transactions().at(0)->record();
  EXPECT_EQ(record.status, Sentry::SpanStatus::ok);
  ASSERT_EQ(record.data.size(), 1u);
  EXPECT_EQ(record.data[0].first, "Trace error");
}

TEST_F(TraceTest, TransactionsFollowTheSubmission) {
  configureReporter();
  struct Case {
    Log::Submission submission;
    std::optional<std::string> operation;
  };
  for (const auto& c : {Case{Log::Submission(false), std::nullopt}, Case{Log::Submission(true), "default"},
                        Case{Log::Submission{"a", "b"}, "a-b"}}) {
    auto before = logging_.crashReporter().transactions().size();
    Log::logger::trace(kDomain, "Work", "work-id", Exclusivity::unique(), c.submission, [](Event&) {});
    auto transactions = logging_.crashReporter().transactions();
    if (!c.operation) {
      EXPECT_EQ(transactions.size(), before);
      continue;
    }
    ASSERT_EQ(transactions.size(), before + 1);
    EXPECT_EQ(transactions.back()->record().context.name, "work-id");
    EXPECT_EQ(transactions.back()->record().context.operation, *c.operation);
  }
}

TEST_F(TraceTest, TheTransactionGetsMeasurementsTagsDataAndTimes) {
  configureReporter();
  clock_->advance(100s);
  Log::logger::trace(kDomain, "Work", "work", Exclusivity::unique(), Log::Submission(true), [this](Event& event) {
    event.measurements().set("load", Log::Measurement::milliseconds(12.5));
    event.measurements().set("part", Log::Measurement::percent(50));
    event.tags().set("kind", "full");
    event.metadata().set("count", Log::MetadataValue(std::int64_t{3}));
    clock_->advance(3s);
  });
  auto record = logging_.crashReporter().transactions().at(0)->record();
  ASSERT_EQ(record.measurements.size(), 2u);
  EXPECT_EQ(record.measurements[0], (Sentry::Transaction::Measurement{"load", CoreFoundation::Number::float64(12.5),
                                                                      Sentry::MeasurementUnit::millisecond()}));
  EXPECT_EQ(record.measurements[1], (Sentry::Transaction::Measurement{"part", CoreFoundation::Number::float64(50),
                                                                      Sentry::MeasurementUnit::percent()}));
  EXPECT_EQ(record.tags, (std::vector<std::pair<std::string, std::string>>{{"kind", "full"}}));
  EXPECT_EQ(record.data, (std::vector<std::pair<std::string, CoreFoundation::PropertyList>>{
                             {"count", CoreFoundation::PropertyList(CoreFoundation::Number::int64(3))}}));
  EXPECT_EQ(record.startTimestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(100));
  EXPECT_EQ(record.timestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(103));
}

TEST_F(TraceTest, TraceStatusesMapToSpanStatuses) {
  struct Case {
    Status status;
    std::string_view display;
    std::string_view span;
  };
  for (const auto& c : {Case{Status::ok, "OK", "ok"}, Case{Status::cancelled, "Cancelled", "cancelled"},
                        Case{Status::aborted, "Aborted", "aborted"}, Case{Status::error, "Error", "unknown_error"},
                        Case{Status::deadlineExceeded, "Deadline exceeded", "deadline_exceeded"},
                        Case{Status::invalidInput, "Invalid input", "invalid_argument"},
                        Case{Status::unauthenticated, "Unauthenticated", "unauthenticated"},
                        Case{Status::permissionDenied, "Permission denied", "permission_denied"},
                        Case{Status::notFound, "Content not found", "not_found"}}) {
    EXPECT_EQ(debugDescription(c.status), c.display);
    EXPECT_EQ(Sentry::spanStatusName(spanStatus(c.status)), c.span);
  }
}

TEST(TraceHeaderTest, ParentHeadersGiveTheirPositionAndSampling) {
  const std::string trace = "0123456789abcdef0123456789abcdef";
  const std::string span = "0123456789abcdef";
  struct Case {
    std::string header;
    std::optional<Sentry::SampleDecision> sampled;  // none: no parent
  };
  for (const auto& c : {Case{trace + "-" + span + "-1", Sentry::SampleDecision::yes},
                        Case{trace + "-" + span + "-0", Sentry::SampleDecision::no},
                        Case{trace + "-" + span, Sentry::SampleDecision::undecided},
                        Case{trace + "--" + span, Sentry::SampleDecision::undecided},
                        Case{trace + "-" + span + "-1-extra", Sentry::SampleDecision::undecided},
                        Case{"nothex-" + span + "-1", std::nullopt}, Case{trace + "-short-1", std::nullopt},
                        Case{trace, std::nullopt}, Case{"", std::nullopt}}) {
    auto parent = parseTraceHeader(c.header);
    EXPECT_EQ(parent.has_value(), c.sampled.has_value()) << c.header;
    if (!parent || !c.sampled) continue;
    EXPECT_EQ(parent->sampled, *c.sampled) << c.header;
    EXPECT_EQ(parent->traceId.sentryIdString(), trace);
    EXPECT_EQ(parent->spanId.sentrySpanIdString(), span);
  }
}

TEST_F(TraceTest, AParentSetBeforeTheBeginIsContinued) {
  configureReporter();
  const std::string parentHeader = "0123456789abcdef0123456789abcdef-fedcba9876543210-1";
  auto state = Log::logger::beginTrace(kDomain, "Child", currentAbsoluteTime(), "child", Exclusivity::unique(),
                                       Log::Submission(true), [&](Event& event) {
                                         event.parentTrace() = DistributedMetadata{parentHeader, "ignored"};
                                       });
  auto context = logging_.crashReporter().transactions().at(0)->record().context;
  EXPECT_EQ(context.traceId, Sentry::SentryId::fromUUIDString("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(context.parentSpanId, Sentry::SpanId::fromString("fedcba9876543210"));
  EXPECT_EQ(context.parentSampled, Sentry::SampleDecision::yes);
  ASSERT_TRUE(state.distributedMetadata());
  EXPECT_TRUE(state.distributedMetadata()->traceId.starts_with("0123456789abcdef0123456789abcdef-"));
  std::move(state).end(Status::ok);
}

TEST_F(TraceTest, SingleEventsAreSignpostsOnlyWhenEnabled) {
  Log::logger::event(kDomain, "Tick", "tick", Exclusivity::exclusive());
  logging_.signposts().setEnabled(false);
  Log::logger::event(kDomain, "Tock", "tock", Exclusivity::exclusive());
  auto records = logging_.signposts().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].phase, SignpostPhase::event);
  EXPECT_EQ(records[0].name, "tick");
  EXPECT_EQ(records[0].text, "Tick");
}

TEST_F(TraceTest, TheAsynchronousFormReturnsOnTheCallersExecutor) {
  Log::setSystemLogs(Log::SystemSettings(false, true));
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(
      context,
      Log::logger::traceAsync(kDomain, "Fetch", "fetch", Exclusivity::unique(), Log::Submission(false),
                              [](Event& event) -> boost::asio::awaitable<int> {
                                event.tags().set("phase", "fetch");
                                co_return 7;
                              }),
      boost::asio::use_future);
  context.run();
  EXPECT_EQ(future.get(), 7);
  EXPECT_EQ(logging_.systemLog().texts(), Records{"Fetch\n\tphase: fetch\n\tTrace duration: 0.00 ms"});
}

TEST(CacheTest, MakesItsValueOnce) {
  Log::Cache<int> cache;
  int calls = 0;
  EXPECT_EQ(cache.set([&] { return ++calls; }), 1);
  EXPECT_EQ(cache.set([&] { return ++calls; }), 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvane::Trace
