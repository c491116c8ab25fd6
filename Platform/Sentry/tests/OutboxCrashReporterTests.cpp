/*
 * Runs the outbox reporter against a real directory in a temporary folder and checks what it
 * leaves on disk. A test makes a reporter through the fixture, captures events, then reads the
 * envelopes back as JSON in file name order. Between them the tests cover the content of
 * envelopes, the caps on count and size, leftover temporary files, concurrent writers,
 * attachments, sampling, breadcrumbs, sessions, transactions and nesting depth. The last test
 * covers reading identifiers from text and needs no outbox.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sentry/OutboxCrashReporter.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace Sentry {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using tolvane::testing::TemporaryFolder;

// GoogleTest builds a new fixture for each test, so each one begins with an empty folder. A test
// may make several reporters, and they all share the one outbox directory.
class OutboxTest : public ::testing::Test {
 protected:
  // A reporter over a fresh outbox, started with `configure` applied after
  // a service address, a release and an environment.
  std::unique_ptr<OutboxCrashReporter> makeReporter(std::function<void(Options&)> configure = nullptr,
                                                    OutboxCrashReporter::RandomSource random = nullptr) {
    // Does nothing when the directory exists, which lets a second reporter join the same outbox.
    fs::create_directory(outboxPath_);
    fs::permissions(outboxPath_, fs::perms::owner_all);
    // Each reporter gets a descriptor of its own. The flags make the open fail on anything but a
    // directory and keep the descriptor out of programs started by exec.
    int descriptor = ::open(outboxPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto reporter = std::make_unique<OutboxCrashReporter>(descriptor, std::move(random));
    reporter->start([&](Options& options) {
      options.dsn = "https://key@reports.example/1";
      options.releaseName = "1.2.3";
      options.environment = "production";
      // Runs last, so a test can override the defaults above as well as add to them.
      if (configure) configure(options);
    });
    return reporter;
  }

  // The envelopes in the outbox, oldest first.
  std::vector<json::object> envelopes() const {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(outboxPath_)) paths.push_back(entry.path());
    // Directory iteration has no set order. Sorting gives oldest first only because the file names
    // sort in the order of writing, which the tests on dropped envelopes rely on.
    std::sort(paths.begin(), paths.end());
    std::vector<json::object> result;
    for (const auto& path : paths) {
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      json::parse_options options;
      // Boost.JSON stops at a depth of 32 by default, which would reject the 255 nested arrays of
      // the nesting test.
      options.max_depth = 1024;
      result.push_back(json::parse(text.str(), {}, options).as_object());
    }
    return result;
  }

  // Item 0 is the event, session or transaction itself; attachments follow from item 1. A missing
  // key or index throws and so fails the test.
  static json::object payload(const json::object& envelope, std::size_t index = 0) {
    return envelope.at("items").as_array().at(index).as_object().at("payload").as_object();
  }

  // All these events carry the same time, so the order tests cannot pass by sorting on the event's
  // own timestamp.
  static Event errorEvent(std::string text) {
    Event event;
    event.level = SentryLevel::error;
    event.message = SentryMessage{std::move(text)};
    event.timestamp = Foundation::Date::fromTimeIntervalSince1970(1700000000);
    return event;
  }

  // Must stay above the path, which is built from it: members are initialised in the order of
  // declaration.
  TemporaryFolder folder_;
  fs::path outboxPath_ = folder_ / "CrashReports";
};

// Sets the user and adds the breadcrumb before capturing, because the first envelope must include
// both. The second capture shows what does not carry over.
TEST_F(OutboxTest, WritesOneWholePrivateEnvelopePerEventWithTheBreadcrumbsBeforeIt) {
  auto reporter = makeReporter();
  reporter->setUser(User{"user-1"});
  reporter->addBreadcrumb(Breadcrumb{SentryLevel::info, "kit", "opened", Foundation::Date(), "info", std::nullopt});
  Event event = errorEvent("It failed");
  event.tags = std::map<std::string, std::string>{{"domain", "kit"}};
  event.fingerprint = std::vector<std::string>{"a", "b"};
  event.error = Foundation::NSError("NSPOSIXErrorDomain", 2, {{Foundation::NSLocalizedDescriptionKey, "No file"}});
  event.extra = CoreFoundation::PropertyList::Dictionary{{"count", CoreFoundation::Number::int64(3)}};
  EXPECT_NE(reporter->capture(event, nullptr), SentryId::empty());
  reporter->capture(errorEvent("Second"), nullptr);

  auto written = envelopes();
  // Stops the test here on a wrong count, since the lines below index into the result.
  ASSERT_EQ(written.size(), 2u);
  auto first = payload(written[0]);
  EXPECT_EQ(first.at("level"), "error");
  EXPECT_EQ(first.at("message").at("formatted"), "It failed");
  EXPECT_EQ(first.at("tags").at("domain"), "kit");
  EXPECT_EQ(first.at("fingerprint"), (json::array{"a", "b"}));
  EXPECT_EQ(first.at("extra").at("count"), 3);
  EXPECT_EQ(first.at("user").at("id"), "user-1");
  EXPECT_EQ(first.at("release"), "1.2.3");
  auto exception = first.at("exception").at("values").as_array().at(0);
  EXPECT_EQ(exception.at("type"), "NSPOSIXErrorDomain");
  // The value joins the error's code and its localized description, while the domain becomes the
  // type.
  EXPECT_EQ(exception.at("value"), "Code: 2. No file");
  EXPECT_EQ(first.at("breadcrumbs").at("values").as_array().size(), 1u);
  // Breadcrumbs travel with one event only.
  EXPECT_FALSE(payload(written[1]).contains("breadcrumbs"));

  for (const auto& entry : fs::directory_iterator(outboxPath_)) {
    // Looks at the entry itself, not at a link's target, and expects mode 0600: read and write for
    // the owner, nothing for anyone else.
    EXPECT_EQ(entry.symlink_status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary file stayed behind";
  }
}

// With 105 events and room for 100, events 0 to 4 go, which leaves 5 as the oldest and 104 as the
// newest.
TEST_F(OutboxTest, KeepsAtMostOneHundredEnvelopesDroppingTheOldest) {
  auto reporter = makeReporter();
  for (int i = 0; i < 105; ++i) reporter->capture(errorEvent("event " + std::to_string(i)), nullptr);
  auto written = envelopes();
  ASSERT_EQ(written.size(), 100u);
  EXPECT_EQ(payload(written.front()).at("message").at("formatted"), "event 5");
  EXPECT_EQ(payload(written.back()).at("message").at("formatted"), "event 104");
}

// Attachments are stored as base64, so 4 MiB grows to about 5.3 MiB. Three envelopes take about 16
// MiB and a fourth would pass 20, so the size cap acts long before the count cap. The checks ask
// only that some were dropped and that the newest stayed.
TEST_F(OutboxTest, KeepsAtMostTwentyMebibytesDroppingTheOldest) {
  auto reporter = makeReporter();
  // Each envelope carries 4 MiB of bytes, a little more once encoded.
  Foundation::Data bytes(std::vector<std::uint8_t>(std::size_t{4} * 1024 * 1024, 0x41));
  for (int i = 0; i < 6; ++i) {
    reporter->capture(errorEvent("big " + std::to_string(i)), [&](Scope& scope) {
      scope.addAttachment(Attachment{bytes, "blob.bin", "application/octet-stream"});
    });
  }
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(outboxPath_)) total += entry.file_size();
  EXPECT_LE(total, OutboxCrashReporter::kMaxOutboxBytes);
  auto written = envelopes();
  ASSERT_FALSE(written.empty());
  EXPECT_LT(written.size(), 6u);
  EXPECT_EQ(payload(written.back()).at("message").at("formatted"), "big 5");
}

TEST_F(OutboxTest, AnEnvelopeAboveTheCapLeavesOutItsLargestAttachmentsNeverTheWaitingReports) {
  auto reporter = makeReporter();
  for (int i = 0; i < 5; ++i) reporter->capture(errorEvent("waiting " + std::to_string(i)), nullptr);
  // Three attachments each within the 5 MiB allowed: together, once
  // encoded, above the outbox's 20 MiB.
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  auto blob = [](std::size_t size) { return Foundation::Data(std::vector<std::uint8_t>(size, 0x41)); };
  reporter->capture(errorEvent("three attachments"), [&](Scope& scope) {
    scope.addAttachment(Attachment{blob(5 * kMiB - 3), "first.bin", "application/octet-stream"});
    // The largest sits in the middle, so leaving out the first or the last would fail the test.
    // Encoded, the three take 6990504, 6990508 and 6990500 bytes, 20971512 together. That is 8
    // bytes under 20 MiB, and the JSON around them tips it over. Without the largest, about 13.3
    // MiB remain, which fit beside the five small reports.
    scope.addAttachment(Attachment{blob(5 * kMiB), "largest.bin", "application/octet-stream"});
    scope.addAttachment(Attachment{blob(5 * kMiB - 6), "third.bin", "application/octet-stream"});
  });

  auto written = envelopes();
  ASSERT_EQ(written.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(payload(written[i]).at("message").at("formatted"), json::string("waiting " + std::to_string(i)));
  }
  const auto& newest = written.back();
  EXPECT_EQ(payload(newest).at("message").at("formatted"), "three attachments");
  const auto& items = newest.at("items").as_array();
  // The event and two attachments: the omitted one leaves no empty item behind, only the entry in
  // the header.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].at("filename"), "first.bin");
  EXPECT_EQ(items[2].at("filename"), "third.bin");
  EXPECT_EQ(newest.at("header").at("omitted_attachments"),
            (json::array{json::object{{"filename", "largest.bin"},
                                      {"content_type", "application/octet-stream"},
                                      {"length", 5 * kMiB},
                                      {"reason", "too large for the outbox"}}}));
  // An envelope without an omission says nothing about one.
  EXPECT_FALSE(written.front().at("header").as_object().contains("omitted_attachments"));

  // An envelope too large even without attachments is refused: nothing
  // waiting goes for it.
  reporter->capture(errorEvent(std::string(21 * kMiB, 'x')), [&](Scope& scope) {
    scope.addAttachment(Attachment{blob(10), "small.bin", "application/octet-stream"});
  });
  written = envelopes();
  ASSERT_EQ(written.size(), 6u);
  EXPECT_EQ(payload(written.front()).at("message").at("formatted"), "waiting 0");
  EXPECT_EQ(payload(written.back()).at("message").at("formatted"), "three attachments");
}

// Three hidden files are left beforehand, differing in age and in name. Only the one that is both
// old and named like an outbox temporary may disappear.
TEST_F(OutboxTest, TemporariesLeftByDeadWritersGoAfterAMinuteAndCountAgainstNoCap) {
  auto reporter = makeReporter();
  // Left by writers killed mid-write: one two minutes ago, one just now
  // (a writer still at work). Together far above the 20 MiB cap.
  auto leave = [&](const std::string& name, std::chrono::seconds age) {
    { std::ofstream(outboxPath_ / name) << std::string(std::size_t{15} * 1024 * 1024, 'x'); }
    auto when = std::chrono::system_clock::now() - age;
    auto since = when.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Entry 0 is the access time and entry 1 the modification time. Each needs whole seconds plus
    // the remaining nanoseconds, hence the subtraction.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds.count();
    times[0].tv_nsec = times[1].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    ASSERT_EQ(::utimensat(AT_FDCWD, (outboxPath_ / name).c_str(), times, 0), 0);
  };
  leave(".00000000000000000001-0000000001-A.json.tmp", std::chrono::minutes(2));
  leave(".00000000000000000002-0000000001-B.json.tmp", std::chrono::seconds(0));
  // Not an outbox temporary: never ours to remove.
  leave(".someone-else.tmp", std::chrono::minutes(2));

  // Two more than the count cap, so exactly 100 should stay. If the 15 MiB files counted towards
  // the size cap, envelopes would have to go and fewer would be left.
  for (int i = 0; i < 102; ++i) reporter->capture(errorEvent("event " + std::to_string(i)), nullptr);

  std::set<std::string> hidden;
  std::size_t visible = 0;
  for (const auto& entry : fs::directory_iterator(outboxPath_)) {
    auto name = entry.path().filename().string();
    if (name.starts_with(".")) {
      hidden.insert(name);
    } else {
      ++visible;
    }
  }
  EXPECT_EQ(hidden, (std::set<std::string>{".00000000000000000002-0000000001-B.json.tmp", ".someone-else.tmp"}));
  // The count cap alone decided: the temporaries took no envelope's place.
  EXPECT_EQ(visible, 100u);
}

// The writers produce 4 × 60 = 240 envelopes, so 140 must be dropped while others are being
// written. A count below 100 would mean that writers removed too many between them, one above that
// they missed some.
TEST_F(OutboxTest, FourWritersOfSixtyEventsKeepExactlyOneHundredEnvelopes) {
  // Four reporters, each with its own descriptor and lock, as four programs
  // over one outbox would be.
  std::vector<std::unique_ptr<OutboxCrashReporter>> reporters;
  for (int i = 0; i < 4; ++i) reporters.push_back(makeReporter());
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    // The reporter is bound by reference to the object the vector owns, but the index is copied
    // because the loop goes on changing it.
    writers.emplace_back([&reporter = *reporters[i], i] {
      for (int event = 0; event < 60; ++event) {
        reporter.capture(errorEvent("writer " + std::to_string(i) + " event " + std::to_string(event)), nullptr);
      }
    });
  }
  // All writers must be done before counting, or the directory could still change and hold
  // temporary files.
  for (auto& writer : writers) writer.join();
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(outboxPath_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    ++count;
  }
  EXPECT_EQ(count, 100u);
}

// A link, an oversized file and a missing file are each skipped without losing the event or the
// attachments after them.
TEST_F(OutboxTest, ReadsOnlyRegularAttachmentFilesWithinTheCapWithoutFollowingLinks) {
  auto reporter = makeReporter();
  {
    std::ofstream(folder_ / "note.txt") << "hello";
    // A named stream, closed at the end of this block. The capture comes after it, so the reporter
    // sees the file at its full length.
    std::ofstream large(folder_ / "large.bin");
    // One byte over the limit, the smallest size that must be refused.
    large << std::string(OutboxCrashReporter::kMaxAttachmentBytes + 1, 'x');
  }
  fs::create_symlink(folder_ / "note.txt", folder_ / "link.txt");
  reporter->capture(errorEvent("with files"), [&](Scope& scope) {
    scope.addAttachment(Attachment{(folder_ / "link.txt").string(), "link.txt", "text/plain"});
    scope.addAttachment(Attachment{(folder_ / "large.bin").string(), "large.bin", "application/octet-stream"});
    scope.addAttachment(Attachment{(folder_ / "missing.txt").string(), "missing.txt", "text/plain"});
    scope.addAttachment(Attachment{(folder_ / "note.txt").string(), "note.txt", "text/plain"});
    scope.addAttachment(Attachment{Foundation::Data({1, 2}), "data.bin", "application/octet-stream"});
  });
  auto items = envelopes().at(0).at("items").as_array();
  // One event plus the two accepted attachments, in the order they were added.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].at("filename"), "note.txt");
  // Base64 of the five bytes of "hello": eight characters, the last one padding.
  EXPECT_EQ(items[1].at("data"), "aGVsbG8=");
  EXPECT_EQ(items[2].at("filename"), "data.bin");
}

TEST_F(OutboxTest, SamplesErrorEventsAndLetsTheHookChangeOrDrop) {
  // Read by the random source at each draw, so it is declared before the reporter and outlives it.
  double next = 0;
  auto reporter = makeReporter(
      [](Options& options) {
        options.sampleRate = 0.5;
        options.beforeSend = [](Event event) -> std::optional<Event> {
          if (event.message && event.message->formatted == "drop") return std::nullopt;
          event.tags = std::map<std::string, std::string>{{"seen", "yes"}};
          return event;
        };
      },
      [&] { return next; });
  struct Case {
    double draw;
    std::string text;
    bool kept;
  };
  // An event is kept when the draw is below the rate: 0.49 passes a rate of 0.5, and 0.5 itself
  // does not. The third draw, 0.1, passes sampling, so there it is the hook that drops the event.
  for (const auto& c : {Case{0.49, "kept", true}, Case{0.5, "sampled out", false}, Case{0.1, "drop", false}}) {
    next = c.draw;
    // Both ways of losing an event show up to the caller as the empty identifier.
    EXPECT_EQ(reporter->capture(errorEvent(c.text), nullptr) != SentryId::empty(), c.kept) << c.text;
  }
  auto written = envelopes();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(payload(written[0]).at("tags").at("seen"), "yes");
}

TEST_F(OutboxTest, KeepsTheNewestBreadcrumbsUpToTheLimitAndNothingWhileStopped) {
  auto reporter = makeReporter([](Options& options) { options.maxBreadcrumbs = 3; });
  for (int i = 0; i < 5; ++i) {
    reporter->addBreadcrumb(Breadcrumb{SentryLevel::info, "kit", std::to_string(i), Foundation::Date(), {}, {}});
  }
  auto kept = reporter->breadcrumbs();
  // Five were added with a limit of three, so "0" and "1" are gone and "2" is now the oldest.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.front().message, "2");
  EXPECT_EQ(kept.back().message, "4");

  reporter->close();
  EXPECT_FALSE(reporter->isEnabled());
  // Three breadcrumbs were held before closing, so the empty list below shows that they were
  // cleared and that this one was not taken.
  reporter->addBreadcrumb(Breadcrumb{});
  EXPECT_EQ(reporter->capture(errorEvent("after close"), nullptr), SentryId::empty());
  EXPECT_TRUE(reporter->breadcrumbs().empty());
  EXPECT_TRUE(envelopes().empty());
}

// Sets no trace identifier and no parent decision, which leaves sampling to the reporter's rate
// and random source.
TransactionContext context(std::string name, std::string operation) {
  TransactionContext context;
  context.name = std::move(name);
  context.operation = std::move(operation);
  return context;
}

TEST_F(OutboxTest, WritesSessionsAndSampledTransactions) {
  double next = 0.9;
  auto reporter = makeReporter([](Options& options) { options.tracesSampleRate = 0.5; }, [&] { return next; });
  reporter->startSession();
  // Writes nothing, as a session is already open: the three envelopes expected below are one
  // session start, one session end and one transaction.
  reporter->startSession();
  reporter->endSession();

  // The draw of 0.9 is not below the rate of 0.5, so this transaction writes no envelope when
  // finished, though it still gives a trace header ending in "-0".
  auto unsampled = reporter->startTransaction(context("load", "default"));
  unsampled->finish(SpanStatus::ok);
  // Changed before the next transaction starts, so that its draw of 0.1 falls below the rate.
  next = 0.1;
  auto sampled = reporter->startTransaction(context("load", "a-b"));
  sampled->setMeasurement("size", CoreFoundation::Number::int64(2), MeasurementUnit::kilobyte());
  sampled->setTag("kind", "x");
  sampled->setData("count", CoreFoundation::Number::int64(4));
  sampled->finish(SpanStatus::unknownError);
  // A second finish must change nothing: the status stays "unknown_error" and no fourth envelope
  // appears.
  sampled->finish(SpanStatus::ok);

  auto written = envelopes();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(payload(written[0]).at("status"), "ok");
  EXPECT_EQ(payload(written[0]).at("init"), true);
  EXPECT_EQ(payload(written[1]).at("status"), "exited");
  auto transaction = payload(written[2]);
  EXPECT_EQ(transaction.at("transaction"), "load");
  EXPECT_EQ(transaction.at("contexts").at("trace").at("op"), "a-b");
  EXPECT_EQ(transaction.at("contexts").at("trace").at("status"), "unknown_error");
  EXPECT_EQ(transaction.at("measurements").at("size"), (json::object{{"value", 2}, {"unit", "kilobyte"}}));
  EXPECT_EQ(transaction.at("tags").at("kind"), "x");
  EXPECT_EQ(transaction.at("extra").at("count"), 4);
  EXPECT_TRUE(sampled->traceHeader().ends_with("-1"));
  EXPECT_TRUE(unsampled->traceHeader().ends_with("-0"));
  EXPECT_TRUE(sampled->baggageHeader()->find("sentry-release=1.2.3") != std::string::npos);
}

TEST_F(OutboxTest, DeeplyNestedDataIsCutAtTheNestingLimit) {
  auto reporter = makeReporter();
  CoreFoundation::PropertyList value("leaf");
  // Wraps the leaf in 300 arrays, well past the limit, so the leaf itself can never reach the
  // envelope.
  for (int i = 0; i < 300; ++i) value = CoreFoundation::PropertyList(CoreFoundation::PropertyList::Array{value});
  Event event = errorEvent("deep");
  event.extra = CoreFoundation::PropertyList::Dictionary{{"deep", value}};
  reporter->capture(event, nullptr);
  // Holds its own copy of the payload, which keeps the pointer below valid while it walks down.
  auto written = payload(envelopes().at(0));
  const json::value* node = &written.at("extra").at("deep");
  // Starts at one for the extra dictionary, then adds one for each array passed.
  int depth = 1;
  while (node->is_array()) {
    node = &node->as_array().at(0);
    ++depth;
  }
  // "deep" sits in the extra dictionary: 1 + 255 arrays around the cut.
  EXPECT_EQ(depth, 256);
  EXPECT_EQ(*node, "…");
}

// The accepted forms are 32 digits in mixed case and the dashed form; 31 digits, other text and
// empty text give the empty identifier.
TEST(SentryIdTest, ReadsIdentifiersOrGivesTheEmptyOne) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const auto& c :
       {Case{"0123456789abcdef0123456789ABCDEF", true}, Case{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        Case{"0123456789abcdef0123456789abcde", false}, Case{"xyz", false}, Case{"", false}}) {
    EXPECT_EQ(SentryId::fromUUIDString(c.text) != SentryId::empty(), c.valid) << c.text;
  }
  EXPECT_EQ(SentryId::fromUUIDString("0123456789abcdef0123456789ABCDEF").sentryIdString(),
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(SpanId::fromString("0123456789abcdef").sentrySpanIdString(), "0123456789abcdef");
  // Fifteen digits, one short, fail on length alone.
  EXPECT_EQ(SpanId::fromString("0123456789abcde"), SpanId::empty());
  // The length is right but the last character is no hex digit. Seven bytes have been read by
  // then, and the result must still be the empty identifier, not a partly filled one.
  EXPECT_EQ(SpanId::fromString("0123456789abcdeg"), SpanId::empty());
}

}  // namespace
}  // namespace Sentry
