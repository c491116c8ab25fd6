#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"

#include <mutex>

#include "Foundation/Error.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::XPC {

std::optional<SentryConfiguration> SentryConfiguration::current() {
  auto settings = Log::sentryLogs();
  if (!settings) return std::nullopt;
  return SentryConfiguration{
      settings->dsn(),  settings->userId(),       settings->releaseName(),           settings->environment(),
      settings->dist(), settings->samplingRate(), settings->submitErrorsByDefault(), settings->debugLoggingEnabled()};
}

void SentryConfiguration::apply(std::string_view process) const {
  // Two sessions may hand over their records at once; the check and the
  // start go together so that the first one wins.
  static std::mutex applying;
  std::lock_guard lock(applying);
  if (Log::sentryLogs()) return;
  // The settings stop the process on an empty release or environment, which
  // a peer's record must not be able to do: that record is refused instead.
  if (releaseName.empty() || environment.empty()) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Sentry reporting couldn't be set up");
    return;
  }
  std::optional<Log::SentrySettings> settings;
  try {
    settings.emplace(dsn, userId, releaseName, environment, dist, std::nullopt, false, samplingRate, 0.0,
                     submitErrorsByDefault, false, Log::SentrySettings::Tags{{"process", std::string(process)}},
                     debugLogging, false);
  } catch (const std::exception&) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Sentry reporting couldn't be set up", Foundation::currentError());
    return;
  }
  Log::setSentryLogs(std::move(settings));
}

}  // namespace tolvane::XPC
