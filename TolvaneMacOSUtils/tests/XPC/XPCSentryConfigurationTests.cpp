/*
 * Checks how Sentry settings pass from one process to another as a SentryConfiguration. One test
 * reads the record from the program's own settings with current, the next applies a record as a
 * receiving process would and compares the settings that result. The last one spoils one field at
 * a time and expects a log line and no reporting. Each test works inside a LoggingScope, because
 * the settings are read and set through free functions and not through an object the test owns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"

namespace {

using tolvane::Log::SentrySettings;
using tolvane::XPC::SentryConfiguration;

// A record that apply accepts. The tests below change one field of it at a time, so a different
// outcome can be put down to that field.
SentryConfiguration handedOver() {
  return {"https://key@example.invalid/1", "user-1", "0.71.5", "Production", "dist-7", 0.25, true, true};
}

bool logged(const tolvane::testing::LoggingScope& logging, const std::string& text) {
  auto texts = logging.systemLog().texts();
  // Looks for the text anywhere in a line, so whatever else the message contains doesn't matter.
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != line.npos; });
}

TEST(XPCSentryConfigurationTest, CurrentCopiesTheProgramsOwnSettingsAndIsAbsentWhenReportingIsOff) {
  tolvane::testing::LoggingScope logging;
  // No Sentry settings have been set at this point, and that must give an empty optional, not a
  // record of blanks.
  EXPECT_FALSE(SentryConfiguration::current());

  // The numbers 4.0, 0.5 and 0.75 all differ, so picking the wrong one would show. Only 0.5 may
  // reach the record.
  tolvane::Log::setSentryLogs(SentrySettings("https://key@example.invalid/1", "user-1", "0.71.5", "Production",
                                             std::nullopt, 4.0, true, 0.5, 0.75, false, true, {{"a", "b"}}, true,
                                             true));
  auto configuration = SentryConfiguration::current();
  ASSERT_TRUE(configuration);
  // The error sampling rate travels, not the traces' one; the debug switch
  // under its own name.
  EXPECT_EQ(*configuration, (SentryConfiguration{"https://key@example.invalid/1", "user-1", "0.71.5", "Production",
                                                 std::nullopt, 0.5, false, true}));
}

TEST(XPCSentryConfigurationTest, ApplyStartsReportingTaggedWithTheProcessAndTheFirstRecordWins) {
  tolvane::testing::LoggingScope logging;
  handedOver().apply("accessibility");

  auto settings = tolvane::Log::sentryLogs();
  ASSERT_TRUE(settings);
  // The record's 0.25 becomes the error sampling rate while the traces' rate is 0.0, and the name
  // given to apply becomes the process tag.
  EXPECT_EQ(*settings,
            SentrySettings("https://key@example.invalid/1", "user-1", "0.71.5", "Production", "dist-7", std::nullopt,
                           false, 0.25, 0.0, true, false, {{"process", "accessibility"}}, true, false));

  auto other = handedOver();
  // The second record is valid but differs in user and process name, so unchanged settings prove
  // that it was ignored.
  other.userId = "user-2";
  other.apply("pasteboard");
  EXPECT_EQ(tolvane::Log::sentryLogs(), settings);
}

TEST(XPCSentryConfigurationTest, RefusedRecordsAreLoggedAndLeaveReportingOff) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(SentryConfiguration&);
  };
  for (const auto& [name, spoil] : std::vector<Case>{
           {"empty address", [](SentryConfiguration& record) { record.dsn.clear(); }},
           {"empty user", [](SentryConfiguration& record) { record.userId.clear(); }},
           // The settings themselves would stop the process on these.
           {"empty release", [](SentryConfiguration& record) { record.releaseName.clear(); }},
           {"empty environment", [](SentryConfiguration& record) { record.environment.clear(); }},
       }) {
    // The scope is made anew in each round, so a line logged for one case can't satisfy the check
    // of the next.
    tolvane::testing::LoggingScope logging;
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    auto record = handedOver();
    spoil(record);
    record.apply("updater");
    EXPECT_FALSE(tolvane::Log::sentryLogs()) << name;
    EXPECT_TRUE(logged(logging, "Sentry reporting couldn't be set up")) << name;
  }
}

}  // namespace
