/*
 * Writes bracketed, timestamped lines to a performance log file, and yields a null logger when
 * logging is switched off or the file can't be opened. Both `make` overloads go through
 * `makeLogger`, which differs only in the directory and clock it is given. Durations and free text
 * alike end in `log`, the one place that formats a line and appends it.
 */
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

std::shared_ptr<PerformanceLogger> makeLogger(Foundation::Date startTime, bool enablePerformanceLogs,
                                              const std::optional<Foundation::URL>& directory,
                                              std::shared_ptr<const Clock> clock) {
  // Returns before a file is created, so switching logs off leaves nothing on disk. Callers have
  // to check the pointer.
  if (!enablePerformanceLogs) return nullptr;
  std::unique_ptr<Log::File> file;
  try {
    file = directory ? std::make_unique<Log::File>(PerformanceLogger::kFileName, *directory, startTime)
                     : std::make_unique<Log::File>(PerformanceLogger::kFileName, ReverseDNS::current(), startTime);
  } catch (...) {
    // A failed setup is reported to the app log and not rethrown: the caller goes on with a null
    // logger, just as if logging were disabled.
    Log::logger::error(Log::Domains::App{}, "\U0001F525 Performance logging couldn't be set up.",
                       Foundation::currentError());
    return nullptr;
  }
  auto logger = std::make_shared<PerformanceLogger>(std::move(file), std::move(clock));
  logger->log("host", "--- Initialization");
  return logger;
}

}  // namespace

std::shared_ptr<PerformanceLogger> PerformanceLogger::make(Foundation::Date startTime, bool enablePerformanceLogs) {
  return makeLogger(startTime, enablePerformanceLogs, std::nullopt, suspendingClock());
}

std::shared_ptr<PerformanceLogger> PerformanceLogger::make(Foundation::Date startTime, bool enablePerformanceLogs,
                                                           const Foundation::URL& directory,
                                                           std::shared_ptr<const Clock> clock) {
  return makeLogger(startTime, enablePerformanceLogs, directory, std::move(clock));
}

PerformanceLogger::PerformanceLogger(std::unique_ptr<Log::File> file, std::shared_ptr<const Clock> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

PerformanceLogger::~PerformanceLogger() = default;

void PerformanceLogger::log(std::string_view source, std::string_view text,
                            const std::optional<std::string>& timestamp) const {
  // A given timestamp is written as it stands; only without one is the current time formatted.
  auto time = timestamp ? *timestamp : Log::timeFormatter().string(Foundation::Date::now());
  file_->append(fmt::format("[{}] [{}] {}", time, source, text));
}

// `start` must come from the same clock as `clock_`, or the difference means nothing. With label
// "load" and 1500 microseconds elapsed, the text is "load took 1.50ms", or "load failed in
// 1.50ms".
void PerformanceLogger::logDuration(std::string_view label, bool succeeded, ClockInstant start) const {
  const auto elapsed = std::chrono::duration<double, std::milli>(clock_->now() - start).count();
  log("host", fmt::format("{} {} {:.2f}ms", label, succeeded ? "took" : "failed in", elapsed));
}

// "main" and "ai.attachFiles" give "ipc.request main.ai.attachFiles".
std::string PerformanceLogger::requestLabel(std::string_view destination, std::string_view method) {
  std::string label = "ipc.request ";
  label.append(destination).append(".").append(method);
  return label;
}

void PerformanceLogger::flush() const { file_->flush(); }

const Foundation::URL& PerformanceLogger::url() const { return file_->url(); }

}  // namespace tolvane
