#include "TolvaneLog/SentrySettings.hpp"

#include <memory>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "SentryState.hpp"
#include "TolvaneKit/Values/Clamp.hpp"
#include "TolvaneLog/LogError.hpp"

namespace tolvane::Log {

SentrySettings::SentrySettings(std::string dsn, std::string user, std::string releaseName, std::string environment,
                               std::optional<std::string> dist, std::optional<double> hangTimeout,
                               bool metricKitEnabled, double samplingRate, double tracesSamplingRate,
                               bool submitErrorsByDefault, bool autoSessionTracking, Tags tags, bool debugLogging,
                               bool spotlightEnabled)
    : dsn_(std::move(dsn)),
      userId_(std::move(user)),
      releaseName_(std::move(releaseName)),
      environment_(std::move(environment)),
      dist_(std::move(dist)),
      hangTimeout_(hangTimeout),
      metricKitEnabled_(metricKitEnabled),
      samplingRate_(samplingRate),
      tracesSamplingRate_(tracesSamplingRate),
      submitErrorsByDefault_(submitErrorsByDefault),
      autoSessionTrackingEnabled_(autoSessionTracking),
      tags_(std::move(tags)),
      debugLoggingEnabled_(debugLogging),
      spotlightEnabled_(spotlightEnabled) {
  if (hangTimeout_) {
    hangTimeout_ = clamped(*hangTimeout_, ClosedRange<double>(kMinimumHangTimeout, kMaximumHangTimeout));
  }
  const ClosedRange<double> rates(0, 1);
  samplingRate_ = clamped(samplingRate_, rates);
  tracesSamplingRate_ = clamped(tracesSamplingRate_, rates);
  if (dsn_.empty()) throw Error("The Sentry engine needs a DSN value");
  if (userId_.empty()) throw Error("The Sentry engine needs a user identifier");
  Foundation::precondition(!releaseName_.empty(), "The Sentry engine needs a release name");
  Foundation::precondition(!environment_.empty(), "The Sentry engine needs an environment");
}

SettingSlot<const SentrySettings>& sentrySettingsSlot() {
  static SettingSlot<const SentrySettings> slot;
  return slot;
}

std::optional<SentrySettings> sentryLogs() {
  if (auto settings = sentrySettingsSlot().load()) return *settings;
  return std::nullopt;
}

void setSentryLogs(std::optional<SentrySettings> settings) {
  // TODO(issue 14): start and close the crash reporter.
  sentrySettingsSlot().store(settings ? std::make_shared<const SentrySettings>(std::move(*settings)) : nullptr);
}

void modifySentryLogs(const std::function<void(std::optional<SentrySettings>&)>& change) {
  auto settings = sentryLogs();
  change(settings);
  setSentryLogs(std::move(settings));
}

void startProcessSession() {
  // TODO(issue 14): the manual session.
}

}  // namespace tolvane::Log
