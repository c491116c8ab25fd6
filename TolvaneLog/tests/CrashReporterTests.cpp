/*
 * Checks how the Sentry settings drive the crash reporter and how outgoing events are edited
 * before sending. A LoggingScope installs a recording reporter, so the tests can compare the exact
 * order of calls it received. Assigning settings starts the reporter and sets its user,
 * startProcessSession then opens a manual session with a termination observer, and ending the
 * session or assigning none undoes this. The hook tests need no reporter: they call the function
 * from sentryBeforeSend directly with a built event.
 */
#include "TolvaneLog/CrashReporter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "TestSupport.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Log {
namespace {

using Call = Sentry::testing::RecordingCrashReporter::Call;
using Tags = std::map<std::string, std::string>;

// The three values the tests vary are parameters and the rest are fixed. The constructor's
// arguments are positional, so the two rates differ, 0.25 for sampling and 0.75 for traces, to
// tell a swap apart.
SentrySettings crashReporterSettings(bool autoSessionTracking = false, std::optional<double> hangTimeout = std::nullopt,
                                     SentrySettings::Tags tags = {}) {
  return SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", "arm64", hangTimeout, true,
                        0.25, 0.75, true, autoSessionTracking, std::move(tags), true, false);
}

TEST(CrashReporterTest, AssigningSettingsStartsTheReporterWithTheirOptionsAndUser) {
  testing::LoggingScope scope;
  auto& reporter = scope.crashReporter();
  setSentryLogs(crashReporterSettings(false, 5));
  // The scope's own reset assigned none to this recorder beforehand, so a list that begins with
  // start also shows that clearing unset settings records no call.
  EXPECT_EQ(reporter.calls(), (std::vector<Call>{Call::start, Call::setUser}));
  EXPECT_EQ(reporter.user(), Sentry::User{"user-1"});
  EXPECT_EQ(sentryLogs(), crashReporterSettings(false, 5));

  auto options = reporter.options().value();
  EXPECT_EQ(options.dsn, "https://key@reports.example/1");
  EXPECT_EQ(options.releaseName, "1.2.3");
  EXPECT_EQ(options.environment, "production");
  EXPECT_EQ(options.dist, "arm64");
  EXPECT_TRUE(options.enableMetricKit);
  EXPECT_TRUE(options.debug);
  EXPECT_FALSE(options.enableSpotlight);
  EXPECT_FALSE(options.enableAutoSessionTracking);
  EXPECT_EQ(options.maxBreadcrumbs, 100u);
  for (bool feature :
       {options.enableAutoPerformanceTracing, options.enableCaptureFailedRequests, options.enableCoreDataTracing,
        options.enableFileIOTracing, options.enableNetworkBreadcrumbs, options.enableNetworkTracking,
        options.enableSwizzling, options.enableWatchdogTerminationTracking}) {
    EXPECT_FALSE(feature);
  }
  // A hang timeout of 5 both switches hang tracking on and becomes its interval.
  EXPECT_TRUE(options.enableAppHangTracking);
  EXPECT_EQ(options.appHangTimeoutInterval, 5);
  EXPECT_EQ(options.sampleRate, 0.25);
  EXPECT_EQ(options.tracesSampleRate, 0.75);
  EXPECT_TRUE(options.beforeSend);

  // Without a hang timeout, hang tracking is off; a running reporter starts
  // again with the new options.
  setSentryLogs(crashReporterSettings(false, std::nullopt));
  EXPECT_FALSE(reporter.options()->enableAppHangTracking);
  EXPECT_EQ(reporter.calls().size(), 4u);
}

TEST(CrashReporterTest, AssigningNoneEndsTheManualSessionRemovesTheObserverThenCloses) {
  testing::LoggingScope scope;
  auto& reporter = scope.crashReporter();
  auto center = Foundation::NotificationCenter::defaultCenter();
  // The notification center is shared by the process, so counts are compared with this starting
  // value and not with zero.
  const auto observersBefore = center->observerCount();

  setSentryLogs(crashReporterSettings());
  startProcessSession();
  // The second start finds a session open and adds neither a call nor an observer.
  startProcessSession();
  EXPECT_EQ(center->observerCount(), observersBefore + 1);
  setSentryLogs(std::nullopt);
  // The session must end before the reporter closes; unlike termination, this path records no
  // flush.
  EXPECT_EQ(reporter.calls(),
            (std::vector<Call>{Call::start, Call::setUser, Call::startSession, Call::endSession, Call::close}));
  EXPECT_EQ(center->observerCount(), observersBefore);
  EXPECT_FALSE(sentryLogs());

  // Assigning none again finds the reporter closed and closes nothing.
  setSentryLogs(std::nullopt);
  EXPECT_EQ(reporter.calls().size(), 5u);
}

TEST(CrashReporterTest, TheSessionEndsAndFlushesWhenTheApplicationWillTerminate) {
  testing::LoggingScope scope;
  auto& reporter = scope.crashReporter();
  setSentryLogs(crashReporterSettings());
  startProcessSession();
  // Stands in for the application's exit. The observer runs before post returns, so the calls can
  // be compared at once.
  Foundation::NotificationCenter::defaultCenter()->post(applicationWillTerminateNotification);
  EXPECT_EQ(reporter.calls(),
            (std::vector<Call>{Call::start, Call::setUser, Call::startSession, Call::endSession, Call::flush}));
  EXPECT_EQ(reporter.flushTimeouts(), std::vector<double>{2});

  // An ended session may start again.
  startProcessSession();
  EXPECT_EQ(reporter.calls().back(), Call::startSession);
}

TEST(CrashReporterTest, EndingTheSessionEndsAndFlushesOnceAndTheNotificationFindsItEnded) {
  testing::LoggingScope scope;
  auto& reporter = scope.crashReporter();
  auto center = Foundation::NotificationCenter::defaultCenter();
  const auto observersBefore = center->observerCount();
  // No session is open yet, so this records nothing; the second of the two calls further down is
  // likewise without effect.
  endProcessSession();
  setSentryLogs(crashReporterSettings());
  startProcessSession();
  endProcessSession();
  endProcessSession();
  EXPECT_EQ(center->observerCount(), observersBefore);
  // The observer was removed with the session, so the notification brings no second endSession or
  // flush.
  center->post(applicationWillTerminateNotification);
  EXPECT_EQ(reporter.calls(),
            (std::vector<Call>{Call::start, Call::setUser, Call::startSession, Call::endSession, Call::flush}));
  EXPECT_EQ(reporter.flushTimeouts(), std::vector<double>{2});
}

TEST(CrashReporterTest, NoManualSessionWithoutSettingsOrWithAutomaticTracking) {
  testing::LoggingScope scope;
  auto& reporter = scope.crashReporter();
  // Without settings no session is started; with automatic tracking on, as set next, the manual
  // start is skipped too, so startSession is missing from the calls.
  startProcessSession();
  setSentryLogs(crashReporterSettings(true));
  startProcessSession();
  EXPECT_EQ(reporter.calls(), (std::vector<Call>{Call::start, Call::setUser}));
}

Sentry::Event event(std::optional<Tags> tags, std::string message = "Copied for alice",
                    std::optional<std::string> exceptionValue = "No file in /home/alice") {
  Sentry::Event event;
  event.tags = std::move(tags);
  event.message = Sentry::SentryMessage{std::move(message)};
  event.exceptions.push_back(Sentry::SentryException{"NSPOSIXErrorDomain", std::move(exceptionValue)});
  return event;
}

TEST(CrashReporterTest, TheHookLaysTheEventsTagsOverTheSettingsTags) {
  test::RedactionScope redaction(false);
  struct Case {
    SentrySettings::Tags settingsTags;
    std::optional<Tags> eventTags;
    std::optional<Tags> sent;
  };
  // In the first case the event's A of 2 wins over the settings' 1 and B is added. In the last
  // case neither side has tags, and the result stays unset rather than becoming an empty map.
  for (const auto& c : {Case{{{"A", "1"}}, Tags{{"A", "2"}, {"B", "3"}}, Tags{{"A", "2"}, {"B", "3"}}},
                        Case{{{"A", "1"}}, std::nullopt, Tags{{"A", "1"}}},
                        Case{{}, Tags{{"B", "3"}}, Tags{{"B", "3"}}}, Case{{}, std::nullopt, std::nullopt}}) {
    auto hook = sentryBeforeSend(crashReporterSettings(false, std::nullopt, c.settingsTags));
    auto sent = hook(event(c.eventTags));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->tags, c.sent);
  }
}

TEST(CrashReporterTest, TheHookRedactsExceptionsAndMessagesNotRenderedYet) {
  struct Case {
    bool redact;
    std::optional<Tags> tags;
    std::string message;
    std::string exceptionValue;
  };
  // With the tag present the message is left as it is even with redaction on, while the exception
  // value is redacted with or without the tag.
  for (const auto& c :
       {Case{true, Tags{{kMessageRedactedTag, "true"}}, "Copied for alice", "No file in /home/<redacted_username>"},
        Case{true, std::nullopt, "Copied for <redacted_username>", "No file in /home/<redacted_username>"},
        Case{false, std::nullopt, "Copied for alice", "No file in /home/alice"}}) {
    test::RedactionScope redaction(c.redact);
    auto sent = sentryBeforeSend(crashReporterSettings())(event(c.tags));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->message->formatted, c.message);
    EXPECT_EQ(sent->exceptions.at(0).value, c.exceptionValue);
  }
  // An exception without a value must stay without one instead of gaining an empty text.
  test::RedactionScope redaction(true);
  EXPECT_EQ(sentryBeforeSend(crashReporterSettings())(event(std::nullopt, "x", std::nullopt))->exceptions.at(0).value,
            std::nullopt);
}

TEST(CrashReporterTest, TheOutboxIsUnderTheStateFolderAndTheBundleIdentifier) {
  tolvane::testing::ScopedEnvironment state("XDG_STATE_HOME", "/var/state");
  EXPECT_EQ(crashReportsDirectory().path(), "/var/state/" + currentBundleIdentifier() + "/CrashReports/");
}

}  // namespace
}  // namespace tolvane::Log
