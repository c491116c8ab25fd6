#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::Log {
class File;
}

namespace tolvane {

// The performance log of one run: a file of its own, apart from the
// application's log, with one line per measured event, "[HH:mm:ss.SSS]
// [source] text". Sources are "host" (native timings), "backend" and the
// pages' raw identifiers; backend and page lines may bring their own
// timestamp text. It exists only when performance logs were switched on at
// launch, so writers skip their line when there is none.
//
// Any thread may write: each call builds its line on the caller's thread and
// hands it to the file's serial queue, so lines never interleave and appear
// in the order in which they reached it. Durations are measured on the
// injected monotonic clock, so a change of the wall clock cannot bend them.
// Shared by the application context and every request in flight.
class PerformanceLogger {
 public:
  // The file's name before the start time.
  static constexpr std::string_view kFileName = "tolvane-m-performance";

  // Returns the logger of a run started at `startTime`: none when
  // `enablePerformanceLogs` is off (no file is made), or when the file
  // cannot be made (one error record, "🔥 Performance logging couldn't be
  // set up."). The file lies in the program's logs folder, 0600 in a 0700
  // folder, and begins, after its header, with the line "[now] [host] ---
  // Initialization".
  static std::shared_ptr<PerformanceLogger> make(Foundation::Date startTime, bool enablePerformanceLogs);
  // The same with the file in `directory` and durations on `clock` (tests,
  // benchmarks).
  static std::shared_ptr<PerformanceLogger> make(Foundation::Date startTime, bool enablePerformanceLogs,
                                                 const Foundation::URL& directory, std::shared_ptr<const Clock> clock);

  PerformanceLogger(std::unique_ptr<Log::File> file, std::shared_ptr<const Clock> clock);
  ~PerformanceLogger();
  PerformanceLogger(const PerformanceLogger&) = delete;
  PerformanceLogger& operator=(const PerformanceLogger&) = delete;

  // Writes one line: "[", `timestamp` (the current time of day when none),
  // "] [", `source`, "] ", `text`.
  void log(std::string_view source, std::string_view text,
           const std::optional<std::string>& timestamp = std::nullopt) const;

  // Returns the instant from which `logDuration` measures.
  ClockInstant now() const { return clock_->now(); }

  // Writes the "host" line `label` "took" (or "failed in") and the
  // milliseconds since `start` with two decimals and "ms" directly after
  // them: "ipc.request backend.auth.getUser took 12.35ms".
  void logDuration(std::string_view label, bool succeeded, ClockInstant start) const;

  // Runs `operation` (a callable returning an `Async<T>`) and writes its
  // duration line under the request's label ("ipc.request ", the
  // destination's text, ".", the method); returns its result or rethrows its
  // error unchanged. The caller keeps the logger alive until it returns
  // (`runTimedRequest` holds it).
  template <class F>
  auto measure(std::string destination, std::string method, F operation) const
      -> Async<typename std::invoke_result_t<F&>::value_type>;

  // The label of a request: "ipc.request " + destination + "." + method.
  static std::string requestLabel(std::string_view destination, std::string_view method);

  // Waits until every line written so far is on disk (tests, benchmarks).
  void flush() const;
  // The log file's location.
  const Foundation::URL& url() const;

 private:
  std::unique_ptr<Log::File> file_;
  std::shared_ptr<const Clock> clock_;
};

template <class F>
auto PerformanceLogger::measure(std::string destination, std::string method, F operation) const
    -> Async<typename std::invoke_result_t<F&>::value_type> {
  using T = typename std::invoke_result_t<F&>::value_type;
  const auto label = requestLabel(destination, method);
  const auto start = clock_->now();
  std::exception_ptr failure;
  try {
    auto awaitable = operation();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(awaitable);
      logDuration(label, true, start);
      co_return;
    } else {
      auto result = co_await std::move(awaitable);
      logDuration(label, true, start);
      co_return result;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  logDuration(label, false, start);
  std::rethrow_exception(failure);
}

// Runs one outgoing request's `operation`: through `logger->measure` when
// the performance log is on, directly (no clock read, no label built) when
// `logger` is none. Returns its result or rethrows its error unchanged.
template <class F>
auto runTimedRequest(std::shared_ptr<PerformanceLogger> logger, std::string destination, std::string method,
                     F operation) -> Async<typename std::invoke_result_t<F&>::value_type> {
  if (!logger) {
    auto awaitable = operation();
    co_return co_await std::move(awaitable);
  }
  // `logger` lives in this frame until the measured operation has ended.
  auto measured = logger->measure(std::move(destination), std::move(method), std::move(operation));
  co_return co_await std::move(measured);
}

}  // namespace tolvane
