/*
 * Turns Sentry crash reporting on, off or over to new settings for the whole process. A
 * SentrySettings object clamps and checks its values on construction; setSentryLogs maps it to
 * reporter options, starts the reporter and then publishes the settings in a shared slot that the
 * rest of the logger reads. The reporter sits in a second slot and is created on first use. When
 * automatic session tracking is off, startProcessSession and endProcessSession keep one manual
 * session under a lock, and settings must be stored before it can start.
 */
#include "TolvaneLog/SentrySettings.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/OSAllocatedUnfairLock.hpp"
#include "PrivateFolder.hpp"
#include "Sentry/OutboxCrashReporter.hpp"
#include "SentryState.hpp"
#include "TolvaneKit/Values/Clamp.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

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
  // Out-of-range numbers are pulled to the nearest bound rather than refused: a sampling rate of
  // 1.5 becomes 1 and -0.2 becomes 0. A missing hang timeout stays missing, which later switches
  // hang tracking off.
  if (hangTimeout_) {
    hangTimeout_ = clamped(*hangTimeout_, ClosedRange<double>(kMinimumHangTimeout, kMaximumHangTimeout));
  }
  const ClosedRange<double> rates(0, 1);
  samplingRate_ = clamped(samplingRate_, rates);
  tracesSamplingRate_ = clamped(tracesSamplingRate_, rates);
  // The checks read the members because the parameters have been moved from. An empty DSN or user
  // throws an error the caller can handle, while a release name and an environment are
  // preconditions of the call.
  if (dsn_.empty()) throw Error("The Sentry engine needs a DSN value");
  if (userId_.empty()) throw Error("The Sentry engine needs a user identifier");
  Foundation::precondition(!releaseName_.empty(), "The Sentry engine needs a release name");
  Foundation::precondition(!environment_.empty(), "The Sentry engine needs an environment");
}

SettingSlot<const SentrySettings>& sentrySettingsSlot() {
  static SettingSlot<const SentrySettings> slot;
  return slot;
}

namespace {

// The manual process session: whether one was started and the token of its
// termination observer.
struct ProcessSession {
  bool started = false;
  std::optional<Foundation::NotificationCenter::ObserverToken> observer;
};

os::OSAllocatedUnfairLock<ProcessSession>& processSession() {
  // Never destroyed, like the rest of the logger's state: pool threads may
  // still log during exit.
  static Foundation::NoDestructor<os::OSAllocatedUnfairLock<ProcessSession>> lock;
  return *lock;
}

// Ends the session, when one was started; runs under the session lock.
void endProcessSession(ProcessSession& session) {
  if (!session.started) return;
  session.started = false;
  // The observer goes too, so a session started later registers a fresh one and termination is not
  // handled twice.
  if (session.observer) {
    Foundation::NotificationCenter::defaultCenter()->removeObserver(*session.observer);
    session.observer.reset();
  }
  crashReporter()->endSession();
}

SettingSlot<Sentry::CrashReporter>& reporterSlot() {
  static Foundation::NoDestructor<SettingSlot<Sentry::CrashReporter>> slot;
  return *slot;
}

std::shared_ptr<Sentry::CrashReporter> makeDefaultReporter() {
  int folder = -1;
  try {
    folder = openPrivateFolder(crashReportsDirectory().path(), 2);
  } catch (const std::exception&) {
    // Without a private outbox the reporter keeps nothing; logging goes on.
  }
  return std::make_shared<Sentry::OutboxCrashReporter>(folder);
}

}  // namespace

// Returns the installed reporter, or creates the default one on first use. After
// setCrashReporter(null) the slot is empty, so the next call creates a default again.
std::shared_ptr<Sentry::CrashReporter> crashReporter() {
  if (auto reporter = reporterSlot().load()) return reporter;
  static std::mutex creation;
  std::lock_guard lock(creation);
  // Another thread may have filled the slot while this one waited for the mutex; without the
  // second look two reporters would be made.
  if (auto reporter = reporterSlot().load()) return reporter;
  auto reporter = makeDefaultReporter();
  reporterSlot().store(reporter);
  return reporter;
}

void setCrashReporter(std::shared_ptr<Sentry::CrashReporter> reporter) { reporterSlot().store(std::move(reporter)); }

Foundation::URL crashReportsDirectory() {
  return Foundation::URL::fileURL(stateHomeFolder(), true)
      .appendingPathComponent(currentBundleIdentifier(), true)
      .appendingPathComponent("CrashReports", true);
}

Sentry::Options sentryOptions(const SentrySettings& settings) {
  Sentry::Options options;
  options.dsn = settings.dsn();
  options.releaseName = settings.releaseName();
  options.environment = settings.environment();
  options.dist = settings.dist();
  options.enableSpotlight = settings.spotlightEnabled();
  options.enableAutoSessionTracking = settings.autoSessionTrackingEnabled();
  options.debug = settings.debugLoggingEnabled();
  options.enableMetricKit = settings.metricKitEnabled();
  options.maxBreadcrumbs = 100;
  options.enableAutoPerformanceTracing = false;
  options.enableCaptureFailedRequests = false;
  options.enableCoreDataTracing = false;
  options.enableFileIOTracing = false;
  options.enableNetworkBreadcrumbs = false;
  options.enableNetworkTracking = false;
  options.enableSwizzling = false;
  options.enableWatchdogTerminationTracking = false;
  options.enableAppHangTracking = settings.hangTimeout().has_value();
  // Without a timeout the interval keeps the default of Options.
  if (settings.hangTimeout()) options.appHangTimeoutInterval = *settings.hangTimeout();
  options.sampleRate = settings.samplingRate();
  options.tracesSampleRate = settings.tracesSamplingRate();
  options.beforeSend = sentryBeforeSend(settings);
  return options;
}

// The closure owns a copy of the settings, so later changes reach events only through a new
// setSentryLogs call. Whether to redact is asked anew for each event.
std::function<std::optional<Sentry::Event>(Sentry::Event)> sentryBeforeSend(SentrySettings settings) {
  return [settings = std::move(settings)](Sentry::Event event) -> std::optional<Sentry::Event> {
    if (!settings.tags().empty()) {
      // Tags of the event win over those of the settings: settings {team: a, app: x} and event
      // {team: b} give {team: b, app: x}.
      std::map<std::string, std::string> tags = settings.tags();
      if (event.tags) {
        for (auto& [key, value] : *event.tags) tags.insert_or_assign(key, std::move(value));
      }
      event.tags = std::move(tags);
    }
    if (shouldRedactData()) {
      // An event with this tag keeps its message as it is; exception values are redacted in either
      // case.
      bool messageRendered = event.tags && event.tags->contains(kMessageRedactedTag);
      if (!messageRendered && event.message) {
        event.message = Sentry::SentryMessage{SensitiveDataRedactor::redactShared(event.message->formatted)};
      }
      for (auto& exception : event.exceptions) {
        if (exception.value) exception.value = SensitiveDataRedactor::redactShared(*exception.value);
      }
    }
    return event;
  };
}

std::optional<SentrySettings> sentryLogs() {
  if (auto settings = sentrySettingsSlot().load()) return *settings;
  return std::nullopt;
}

void setSentryLogs(std::optional<SentrySettings> settings) {
  auto reporter = crashReporter();
  if (!settings) {
    if (reporter->isEnabled()) {
      // The session ends before close(), while the reporter is still enabled and can take the end.
      processSession().withLock([](ProcessSession& session) { endProcessSession(session); });
      reporter->close();
    }
    sentrySettingsSlot().store(nullptr);
    return;
  }
  // Options are built first, since the settings are moved away below. The slot is filled last, so
  // on first enabling, a thread that sees the settings finds a reporter that was started and has
  // its user.
  auto options = sentryOptions(*settings);
  reporter->start([&options](Sentry::Options& started) { started = options; });
  reporter->setUser(Sentry::User{settings->userId()});
  sentrySettingsSlot().store(std::make_shared<const SentrySettings>(std::move(*settings)));
}

// Works on a copy and hands it back through setSentryLogs, so settings that the callback leaves
// unchanged still start the reporter again; resetting the optional turns Sentry off.
void modifySentryLogs(const std::function<void(std::optional<SentrySettings>&)>& change) {
  auto settings = sentryLogs();
  change(settings);
  setSentryLogs(std::move(settings));
}

void startProcessSession() {
  auto settings = sentrySettingsSlot().load();
  if (!settings || settings->autoSessionTrackingEnabled()) return;
  // The observer token is stored under the same lock that the termination callback takes, so the
  // callback cannot end the session before its observer is recorded.
  processSession().withLock([](ProcessSession& session) {
    if (session.started) return;
    session.started = true;
    crashReporter()->startSession();
    // Delivered on the posting thread, from any sender.
    session.observer = Foundation::NotificationCenter::defaultCenter()->addObserver(
        applicationWillTerminateNotification, nullptr, [](const Foundation::Notification&) {
          processSession().withLock([](ProcessSession& ended) { endProcessSession(ended); });
          // Outside the lock: the flush may take its time.
          crashReporter()->flush(2);
        });
  });
}

void endProcessSession() {
  bool ended = false;
  processSession().withLock([&ended](ProcessSession& session) {
    // Read before the call below clears the flag; without a session there is nothing to flush.
    ended = session.started;
    endProcessSession(session);
  });
  // Outside the lock: the flush may take its time.
  if (ended) crashReporter()->flush(2);
}

}  // namespace tolvane::Log
