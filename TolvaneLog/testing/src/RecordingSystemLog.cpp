/*
 * Records system log entries in memory and swaps the logger's process-wide outputs for recorders
 * while a LoggingScope lives. A write stores its entry under the mutex and then calls the
 * observer, and readers get copies. The scope's constructor and destructor run the same reset,
 * both times with the recording crash reporter installed.
 */
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/Signposts.hpp"

namespace tolvane::testing {

namespace {

int rank(Log::SystemLogType type) { return static_cast<int>(type); }

void resetLogging() {
  Log::setProcessesSinksAsynchronously(false);
  // Records already queued finish against the settings they found.
  Log::sinkQueue().sync([] {});
  Log::setSystemLogs(std::nullopt);
  Log::setFileLogs(nullptr);
  Log::setBufferLogs(std::nullopt);
  Log::setSentryLogs(std::nullopt);
}

}  // namespace

RecordingSystemLog::RecordingSystemLog(Log::SystemLogType minimumType) : minimumType_(minimumType) {}

std::vector<RecordingSystemLog::Record> RecordingSystemLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> RecordingSystemLog::texts() const {
  std::vector<std::string> texts;
  // records() takes the lock itself and returns a copy, so this method must not hold the mutex,
  // which isn't recursive.
  for (const auto& record : records()) texts.push_back(record.text);
  return texts;
}

void RecordingSystemLog::setObserver(std::function<void(const Record&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

bool RecordingSystemLog::isEnabled(const Log::SystemLogger&, Log::SystemLogType type) const {
  return rank(type) >= rank(minimumType_);
}

void RecordingSystemLog::write(const Log::SystemLogger& logger, Log::SystemLogType type, std::string_view text) {
  Record record{logger, type, std::string(text), std::this_thread::get_id()};
  std::function<void(const Record&)> observer;
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
    // The observer is copied under the lock and called after it is released, so it can call
    // records() without deadlocking, and setObserver may replace it meanwhile.
    observer = observer_;
  }
  if (observer) observer(record);
}

LoggingScope::LoggingScope()
    : systemLog_(std::make_shared<RecordingSystemLog>()),
      crashReporter_(std::make_shared<Sentry::testing::RecordingCrashReporter>()),
      signposts_(std::make_shared<OSLog::testing::RecordingSignposts>()) {
  Log::setSignpostWriter(signposts_);
  // The recording reporter first, so that clearing the settings never makes
  // the default reporter's outbox.
  Log::setCrashReporter(crashReporter_);
  resetLogging();
  Log::setSystemLogWriter(systemLog_);
}

LoggingScope::~LoggingScope() {
  // Clears the settings while the recorders are still in place, so whatever the clearing calls
  // reaches them and not the defaults.
  resetLogging();
  Log::setSystemLogWriter(nullptr);
  Log::setCrashReporter(nullptr);
  Log::setSignpostWriter(nullptr);
}

}  // namespace tolvane::testing
