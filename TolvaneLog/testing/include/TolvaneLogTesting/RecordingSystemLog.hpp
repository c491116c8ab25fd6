#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OSLogTesting/RecordingSignposts.hpp"
#include "SentryTesting/RecordingCrashReporter.hpp"
#include "TolvaneLog/SystemLog.hpp"

namespace tolvane::testing {

// A system log that keeps its entries for tests to read. Every type is
// enabled unless a minimum is given. Safe from any thread.
class RecordingSystemLog final : public Log::SystemLogWriter {
 public:
  struct Record {
    Log::SystemLogger logger;
    Log::SystemLogType type;
    std::string text;
    std::thread::id thread;
  };

  explicit RecordingSystemLog(Log::SystemLogType minimumType = Log::SystemLogType::debug);

  // Returns the entries written so far, in order.
  std::vector<Record> records() const;
  // Returns the texts of the entries written so far, in order.
  std::vector<std::string> texts() const;

  // Calls `observer` with each entry as it is written, on the writing thread
  // and outside the recorder's lock.
  void setObserver(std::function<void(const Record&)> observer);

  bool isEnabled(const Log::SystemLogger& logger, Log::SystemLogType type) const override;
  void write(const Log::SystemLogger& logger, Log::SystemLogType type, std::string_view text) override;

 private:
  Log::SystemLogType minimumType_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::function<void(const Record&)> observer_;
};

// Puts the logger in a known state for one test: a recording system log,
// crash reporter and signpost writer, every sink setting cleared, sinks inline; and again when it
// ends (after the sink queue has drained), with the journal back as the
// system log and the default crash reporter and signposts back.
class LoggingScope {
 public:
  LoggingScope();
  ~LoggingScope();
  LoggingScope(const LoggingScope&) = delete;
  LoggingScope& operator=(const LoggingScope&) = delete;

  RecordingSystemLog& systemLog() const { return *systemLog_; }
  Sentry::testing::RecordingCrashReporter& crashReporter() const { return *crashReporter_; }
  OSLog::testing::RecordingSignposts& signposts() const { return *signposts_; }

 private:
  std::shared_ptr<RecordingSystemLog> systemLog_;
  std::shared_ptr<Sentry::testing::RecordingCrashReporter> crashReporter_;
  std::shared_ptr<OSLog::testing::RecordingSignposts> signposts_;
};

}  // namespace tolvane::testing
