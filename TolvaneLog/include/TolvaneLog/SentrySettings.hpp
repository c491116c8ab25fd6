#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tolvane::Log {

// The validated settings of the crash reporter: the service address, the
// reporting user, the release and the switches. Immutable; a plain value.
// Sampling rates are kept within 0…1 and a hang timeout within 0.2…180
// seconds; the service address and the user are never empty.
class SentrySettings {
 public:
  using Tags = std::map<std::string, std::string>;

  // Clamps `hangTimeout` (when present) into 0.2…180 seconds, then both
  // rates into 0…1. Throws `Log::Error` "The Sentry engine needs a DSN
  // value" for an empty `dsn`, then "The Sentry engine needs a user
  // identifier" for an empty `user` (white space counts as content). An
  // empty `releaseName` or `environment` stops the process: callers pass the
  // build's version and environment name.
  SentrySettings(std::string dsn, std::string user, std::string releaseName, std::string environment,
                 std::optional<std::string> dist, std::optional<double> hangTimeout, bool metricKitEnabled,
                 double samplingRate, double tracesSamplingRate, bool submitErrorsByDefault, bool autoSessionTracking,
                 Tags tags, bool debugLogging, bool spotlightEnabled);

  // The crash-report service's data-source name (address and public key).
  const std::string& dsn() const { return dsn_; }
  // The anonymous identifier of the reporting user.
  const std::string& userId() const { return userId_; }
  const std::string& releaseName() const { return releaseName_; }
  const std::string& environment() const { return environment_; }
  const std::optional<std::string>& dist() const { return dist_; }
  // The application-hang threshold in seconds; none turns hang tracking off.
  std::optional<double> hangTimeout() const { return hangTimeout_; }
  bool metricKitEnabled() const { return metricKitEnabled_; }
  // The share of error events sent.
  double samplingRate() const { return samplingRate_; }
  // The share of traces sent.
  double tracesSamplingRate() const { return tracesSamplingRate_; }
  // Error and fault records without a submission become events.
  bool submitErrorsByDefault() const { return submitErrorsByDefault_; }
  // The reporter tracks sessions itself; otherwise `startProcessSession`
  // opens one for the process.
  bool autoSessionTrackingEnabled() const { return autoSessionTrackingEnabled_; }
  // Added to every event that is sent (an event's own tag wins).
  const Tags& tags() const { return tags_; }
  bool debugLoggingEnabled() const { return debugLoggingEnabled_; }
  // The reporter forwards events to a local debugging viewer.
  bool spotlightEnabled() const { return spotlightEnabled_; }

  bool operator==(const SentrySettings&) const = default;

  // The bounds of the hang timeout, in seconds.
  static constexpr double kMinimumHangTimeout = 0.2;
  static constexpr double kMaximumHangTimeout = 180;

 private:
  std::string dsn_;
  std::string userId_;
  std::string releaseName_;
  std::string environment_;
  std::optional<std::string> dist_;
  std::optional<double> hangTimeout_;
  bool metricKitEnabled_;
  double samplingRate_;
  double tracesSamplingRate_;
  bool submitErrorsByDefault_;
  bool autoSessionTrackingEnabled_;
  Tags tags_;
  bool debugLoggingEnabled_;
  bool spotlightEnabled_;
};

// The process-wide crash-reporter settings: none at the start. Assigning
// settings starts the crash reporter with them (again, when it was running)
// and sets its user; assigning none ends the process session, if one was
// started, and closes the reporter. Readers on any thread see either the old
// or the new value, never a half-made one.
std::optional<SentrySettings> sentryLogs();
void setSentryLogs(std::optional<SentrySettings> settings);
// Reads the setting, lets `change` modify it and assigns the result as
// `setSentryLogs` does (not atomic as a whole: meant for start-up code).
void modifySentryLogs(const std::function<void(std::optional<SentrySettings>&)>& change);

// Opens one manual crash-reporter session for the life of the process, when
// settings are assigned and the reporter does not track sessions itself.
// A second call while the session is open does nothing; the session ends
// when the application will terminate (then pending events are flushed for
// up to 2 seconds) or when the settings are set to none.
void startProcessSession();
// Ends the manual session now, when one is open, and flushes pending events
// for up to 2 seconds; the will-terminate notification then finds it ended.
// Nothing when no session is open.
void endProcessSession();

}  // namespace tolvane::Log
