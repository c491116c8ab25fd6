#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane::Log {
namespace {

struct Inputs {
  std::string dsn = "https://key@reports.example/1";
  std::string user = "user-1";
  std::optional<double> hangTimeout = 2;
  double samplingRate = 0.5;
  double tracesSamplingRate = 0.5;
};

SentrySettings make(const Inputs& in) {
  return SentrySettings(in.dsn, in.user, "1.2.3", "production", std::nullopt, in.hangTimeout, false, in.samplingRate,
                        in.tracesSamplingRate, true, false, {{"edition", "free"}}, false, false);
}

TEST(SentrySettingsTest, KeepsRatesAndHangTimeoutWithinTheirBounds) {
  struct Case {
    double rate;
    double storedRate;
  };
  for (const auto& c : {Case{1.5, 1}, Case{-0.2, 0}, Case{0.25, 0.25}, Case{0, 0}, Case{1, 1}}) {
    auto settings = make({.samplingRate = c.rate, .tracesSamplingRate = c.rate});
    EXPECT_EQ(settings.samplingRate(), c.storedRate) << c.rate;
    EXPECT_EQ(settings.tracesSamplingRate(), c.storedRate) << c.rate;
  }
  struct HangCase {
    std::optional<double> given;
    std::optional<double> stored;
  };
  for (const auto& c : {HangCase{0.05, 0.2}, HangCase{600, 180}, HangCase{2.5, 2.5}, HangCase{0.2, 0.2},
                        HangCase{180, 180}, HangCase{std::nullopt, std::nullopt}}) {
    EXPECT_EQ(make({.hangTimeout = c.given}).hangTimeout(), c.stored) << c.given.value_or(-1);
  }
}

TEST(SentrySettingsTest, EmptyAddressOrUserIsRefusedAddressFirst) {
  struct Case {
    std::string dsn;
    std::string user;
    std::optional<std::string> reason;
  };
  for (const auto& c :
       {Case{"", "", "The Sentry engine needs a DSN value"}, Case{"", "user-1", "The Sentry engine needs a DSN value"},
        Case{"https://key@reports.example/1", "", "The Sentry engine needs a user identifier"},
        Case{" ", " ", std::nullopt}}) {
    std::optional<std::string> thrown;
    try {
      make({.dsn = c.dsn, .user = c.user});
    } catch (const Error& error) {
      thrown = error.failureReasonMessage().unredacted();
      EXPECT_EQ(error.location().file.text(), "TolvaneLog/SentrySettings.cpp");
      EXPECT_FALSE(error.helpAnchorMessage());
      EXPECT_FALSE(error.recoverySuggestionMessage());
      EXPECT_FALSE(error.underlyingError());
      EXPECT_TRUE(error.attachments().empty());
    }
    EXPECT_EQ(thrown, c.reason) << "dsn '" << c.dsn << "' user '" << c.user << "'";
  }
}

TEST(SentrySettingsTest, StoresEveryFieldInItsPlace) {
  SentrySettings settings("dsn", "user-7", "2.0", "beta", "arm64", std::nullopt, true, 0.1, 0.2, false, true,
                          {{"a", "1"}}, true, true);
  EXPECT_EQ(settings.dsn(), "dsn");
  EXPECT_EQ(settings.userId(), "user-7");
  EXPECT_EQ(settings.releaseName(), "2.0");
  EXPECT_EQ(settings.environment(), "beta");
  EXPECT_EQ(settings.dist(), "arm64");
  EXPECT_FALSE(settings.hangTimeout());
  EXPECT_TRUE(settings.metricKitEnabled());
  EXPECT_EQ(settings.samplingRate(), 0.1);
  EXPECT_EQ(settings.tracesSamplingRate(), 0.2);
  EXPECT_FALSE(settings.submitErrorsByDefault());
  EXPECT_TRUE(settings.autoSessionTrackingEnabled());
  EXPECT_EQ(settings.tags(), (SentrySettings::Tags{{"a", "1"}}));
  EXPECT_TRUE(settings.debugLoggingEnabled());
  EXPECT_TRUE(settings.spotlightEnabled());
}

TEST(SentrySettingsDeathTest, AnEmptyReleaseOrEnvironmentStopsTheProcess) {
  EXPECT_DEATH(SentrySettings("dsn", "user", "", "beta", std::nullopt, std::nullopt, false, 1, 1, false, false, {},
                              false, false),
               "release name");
  EXPECT_DEATH(
      SentrySettings("dsn", "user", "1.0", "", std::nullopt, std::nullopt, false, 1, 1, false, false, {}, false, false),
      "environment");
}

}  // namespace
}  // namespace tolvane::Log
