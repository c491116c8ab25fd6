/*
 * Checks what a log record turns into at the crash reporter: an event, a breadcrumb or nothing.
 * The fixture's LoggingScope provides a recording reporter, setSentryLogs turns reporting on, a
 * logger call makes a record, and the test then reads the captures or breadcrumbs. The settings
 * have to come before the logger call, since nothing is reported without them. The last test puts
 * an OutboxCrashReporter in place of the recorder and reads back the file it writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PipelineSupport.hpp"
#include "Sentry/OutboxCrashReporter.hpp"
#include "TestSupport.hpp"
#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Log {
namespace {

using CoreFoundation::PropertyList;
using Tags = std::map<std::string, std::string>;

// Its id is what the tests expect as an event's "domain" tag and as a breadcrumb's category.
const Domains::Logger kSentryLogDomain{};

// Keeps the settings equal between tests except for submitErrorsByDefault, which decides about an
// error logged without a submission of its own.
SentrySettings sentryLogSettings(bool submitErrorsByDefault) {
  return SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt, std::nullopt,
                        false, 1, 1, submitErrorsByDefault, true, {}, false, false);
}

class SentryLogTest : public ::testing::Test {
 protected:
  Sentry::testing::RecordingCrashReporter& reporter() { return logging_.crashReporter(); }

  // Members are built in this order and destroyed in reverse, so the redaction setting is undone
  // while the logging scope still exists.
  tolvane::testing::LoggingScope logging_;
  // Redaction is off here so that texts can be compared as they were written; the outbox test
  // turns it on for itself.
  test::RedactionScope redaction_{false};
};

TEST_F(SentryLogTest, EachRecordBecomesAnEventOrABreadcrumbNeverBoth) {
  struct Case {
    const char* name;
    Level level;
    // With nullopt the level and the default decide, while false asks for a breadcrumb even for an
    // error or a fault. Ids ask for an event at a level that would otherwise give a breadcrumb,
    // such as info.
    std::optional<Submission> submission;
    bool submitErrorsByDefault;
    // An event with this fingerprint (none inside: no fingerprint), or none
    // for a breadcrumb of `breadcrumbType`.
    std::optional<std::optional<std::vector<std::string>>> event;
    Sentry::SentryLevel sentryLevel;
    // Empty in the rows that expect an event, where it is not compared.
    const char* breadcrumbType;
  };
  const std::vector<std::string> twoIds{"id1", "id2"};
  // In the event column, std::optional<std::vector<std::string>>() fills the outer optional with
  // an empty inner one, meaning an event without a fingerprint. A plain std::nullopt leaves the
  // outer one empty, meaning a breadcrumb. The row with the id "" shows that an empty id still
  // sends an event but adds no fingerprint.
  const Case cases[] = {
      {"error by default", Level::error, std::nullopt, true, std::optional<std::vector<std::string>>(),
       Sentry::SentryLevel::error, ""},
      {"error, no default", Level::error, std::nullopt, false, std::nullopt, Sentry::SentryLevel::error, "error"},
      {"warning", Level::warning, std::nullopt, true, std::nullopt, Sentry::SentryLevel::warning, "default"},
      {"debug", Level::debug, std::nullopt, true, std::nullopt, Sentry::SentryLevel::debug, "debug"},
      {"info", Level::info, std::nullopt, true, std::nullopt, Sentry::SentryLevel::info, "info"},
      {"error, false", Level::error, Submission(false), true, std::nullopt, Sentry::SentryLevel::error, "error"},
      {"info, two ids", Level::info, Submission{"id1", "id2"}, false, std::optional(twoIds), Sentry::SentryLevel::info,
       ""},
      {"warning, empty id", Level::warning, Submission{""}, false, std::optional<std::vector<std::string>>(),
       Sentry::SentryLevel::warning, ""},
      {"fault by default", Level::fault, std::nullopt, true, std::optional<std::vector<std::string>>(),
       Sentry::SentryLevel::fatal, ""},
      {"fault, false", Level::fault, Submission(false), true, std::nullopt, Sentry::SentryLevel::fatal, "fatal"},
  };
  for (const auto& c : cases) {
    // A new scope for each row starts with an empty recorder, so the counts below concern this
    // row's record alone.
    tolvane::testing::LoggingScope scope;
    setSentryLogs(sentryLogSettings(c.submitErrorsByDefault));
    logger::log(kSentryLogDomain, c.level, "Something happened", nullptr, c.submission);
    auto captures = scope.crashReporter().captures();
    auto breadcrumbs = scope.crashReporter().breadcrumbs();
    if (c.event) {
      // An assertion and not an expectation, because the lines below index the first capture. A
      // failure ends the test, and the remaining rows do not run.
      ASSERT_EQ(captures.size(), 1u) << c.name;
      EXPECT_TRUE(breadcrumbs.empty()) << c.name;
      EXPECT_EQ(captures[0].event.level, c.sentryLevel) << c.name;
      EXPECT_EQ(captures[0].event.fingerprint, *c.event) << c.name;
    } else {
      ASSERT_EQ(breadcrumbs.size(), 1u) << c.name;
      EXPECT_TRUE(captures.empty()) << c.name;
      EXPECT_EQ(breadcrumbs[0].level, c.sentryLevel) << c.name;
      EXPECT_EQ(breadcrumbs[0].type, c.breadcrumbType) << c.name;
    }
  }
}

TEST_F(SentryLogTest, AnEventCarriesTagsErrorDataAndAttachmentsInOrder) {
  setSentryLogs(sentryLogSettings(true));
  auto error = std::make_shared<const Foundation::NSError>(
      "TestDomain", 7, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "It broke"}});
  auto first = Attachment::text("first.txt", "one");
  // The file need not exist: the reporter is expected to get its path, while the text attachment
  // arrives as bytes.
  auto second = Attachment::file("log", Foundation::URL::fileURL("/var/log/app.log"), Attachment::ContentType::plain);
  logger::error(kSentryLogDomain, "Saving failed", error, std::nullopt, [&](MessageEvent& event) {
    // Tries to replace the domain tag. The logger's own domain id must win, while the "area" tag
    // is kept.
    event.tags().set("domain", "not the domain");
    event.tags().set("area", "storage");
    event.metadata().set("count", MetadataValue(std::int64_t{3}));
    event.attachments() = {first, second};
    // A fixed time set by the closure replaces the time of logging, so the event's timestamp can
    // be compared exactly.
    event.setTimestamp(Foundation::Date::fromTimeIntervalSinceReferenceDate(1000));
  });
  auto captures = reporter().captures();
  ASSERT_EQ(captures.size(), 1u);
  const auto& event = captures[0].event;
  EXPECT_EQ(event.message->formatted, "Saving failed");
  EXPECT_EQ(event.timestamp, Foundation::Date::fromTimeIntervalSinceReferenceDate(1000));
  EXPECT_EQ(event.tags, (Tags{{"area", "storage"},
                              {"domain", std::string(kSentryLogDomain.id())},
                              {"tolvane.message_redacted", "true"}}));
  EXPECT_EQ(event.error, *error);
  ASSERT_TRUE(event.extra);
  EXPECT_EQ(event.extra->at("count"), PropertyList(CoreFoundation::Number::int64(3)));
  // The error adds this entry beside the record's own metadata, so both have to fit in the same
  // dictionary.
  EXPECT_TRUE(event.extra->contains("Underlying"));
  ASSERT_EQ(captures[0].attachments.size(), 2u);
  EXPECT_EQ(captures[0].attachments[0],
            (Sentry::Attachment{Foundation::Data::fromString("one"), "first.txt", "text/plain"}));
  EXPECT_EQ(captures[0].attachments[1], (Sentry::Attachment{std::string("/var/log/app.log"), "log", "text/plain"}));
}

TEST_F(SentryLogTest, ABreadcrumbCarriesTheDomainMessageAndDataOnly) {
  setSentryLogs(sentryLogSettings(false));
  // The false asks for a breadcrumb whatever the level and the default are.
  logger::warning(kSentryLogDomain, "Slow answer", nullptr, false, [](MessageEvent& event) {
    event.metadata().set("count", MetadataValue(std::int64_t{3}));
    event.tags().set("area", "network");
  });
  auto breadcrumbs = reporter().breadcrumbs();
  ASSERT_EQ(breadcrumbs.size(), 1u);
  EXPECT_EQ(breadcrumbs[0].category, kSentryLogDomain.id());
  EXPECT_EQ(breadcrumbs[0].message, "Slow answer");
  // Comparing the whole dictionary shows that the "area" tag set above has not slipped into the
  // data.
  EXPECT_EQ(breadcrumbs[0].data, (PropertyList::Dictionary{{"count", PropertyList(CoreFoundation::Number::int64(3))}}));
}

TEST_F(SentryLogTest, NothingReachesAReporterThatIsNotConfigured) {
  // Submission(true) asks for an event outright, and even that must not get through before
  // setSentryLogs is called.
  logger::error(kSentryLogDomain, "Lost", nullptr, Submission(true));
  logger::info(kSentryLogDomain, "Lost too");
  EXPECT_TRUE(reporter().captures().empty());
  EXPECT_TRUE(reporter().breadcrumbs().empty());
}

TEST_F(SentryLogTest, AQueuedRecordReportsItsErrorThroughTheSnapshot) {
  setSentryLogs(sentryLogSettings(true));
  setProcessesSinksAsynchronously(true);
  auto error = std::make_shared<const Foundation::NSError>(
      "TestDomain", 7, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "It broke"}});
  logger::error(kSentryLogDomain, "Failed", error);
  // Waits for an empty block placed behind the queued record. Without this wait the captures could
  // be read before the record is handled.
  sinkQueue().sync([] {});
  auto captures = reporter().captures();
  ASSERT_EQ(captures.size(), 1u);
  ASSERT_TRUE(captures[0].event.error);
  // Compares domain and code one by one, where the direct case above compares the whole error.
  EXPECT_EQ(captures[0].event.error->domain(), "TestDomain");
  EXPECT_EQ(captures[0].event.error->code(), 7);
}

// With redaction on, the user's name reaches the outbox through none of the
// texts the reporter stores.
TEST_F(SentryLogTest, TheOutboxHoldsNoUserNameWhenRedacting) {
  // Overrides the fixture's setting for this test and fixes the name, so the result does not
  // depend on the account that runs it.
  test::RedactionScope redaction(true, "alice");
  tolvane::testing::TemporaryFolder folder;
  auto outbox = folder / "CrashReports";
  // The folder has to exist first, because opening it with O_DIRECTORY does not create it.
  std::filesystem::create_directory(outbox);
  setCrashReporter(std::make_shared<Sentry::OutboxCrashReporter>(
      ::open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), [] { return 0.0; }));
  setSentryLogs(sentryLogSettings(true));

  // Submitted as false, this record becomes a breadcrumb and writes no file of its own. It reaches
  // the outbox inside the event of the error logged next.
  logger::info(kSentryLogDomain, message("Opened /home/alice/notes"), nullptr, false,
               [](MessageEvent& event) { event.metadata().set("owner", MetadataValue(std::string("alice"))); });
  auto error = std::make_shared<const Foundation::NSError>(
      "TestDomain", 7, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "No such file for alice"}});
  logger::error(kSentryLogDomain, message("Saving for alice failed"), error, std::nullopt,
                [](MessageEvent& event) { event.metadata().set("path", MetadataValue(std::string("/home/alice"))); });
  setSentryLogs(std::nullopt);

  std::vector<std::string> envelopes;
  for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    envelopes.push_back(text.str());
  }
  // Two records give one envelope: the event, with the earlier breadcrumb in its payload.
  ASSERT_EQ(envelopes.size(), 1u);
  auto envelope = boost::json::parse(envelopes[0]);
  // A reference into the envelope, so the erase below also changes what is serialized for the
  // search.
  auto& payload = envelope.at("items").at(0).at("payload").as_object();
  // The platform error's own description stays as the error report gives it.
  EXPECT_EQ(payload.at("extra").at("Underlying").at("Description"), "No such file for alice");
  // This one text is expected to keep the name, so it is taken out before the search; otherwise
  // the search would find it.
  payload.at("extra").at("Underlying").as_object().erase("Description");
  std::string stored = boost::json::serialize(envelope);
  // Searches the whole serialized envelope, which also covers places not checked by name, such as
  // the "owner" and "path" metadata.
  EXPECT_EQ(stored.find("alice"), std::string::npos) << stored;
  EXPECT_EQ(payload.at("message").at("formatted"), "Saving for <redacted_username> failed");
  // The same description that stayed plain under "Underlying" must be redacted here, where it
  // follows the error's code.
  EXPECT_EQ(payload.at("exception").at("values").at(0).at("value"), "Code: 7. No such file for <redacted_username>");
  EXPECT_EQ(payload.at("breadcrumbs").at("values").at(0).at("message"), "Opened /home/<redacted_username>/notes");
}

}  // namespace
}  // namespace tolvane::Log
