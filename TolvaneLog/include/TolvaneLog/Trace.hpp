#pragma once

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Error.hpp"
#include "OSLog/OSSignposter.hpp"
#include "Sentry/Transaction.hpp"
#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Level.hpp"
#include "TolvaneLog/Measurements.hpp"
#include "TolvaneLog/Message.hpp"
#include "TolvaneLog/MessageEvent.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"
#include "TolvaneLog/Submission.hpp"
#include "TolvaneLog/Tags.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {
class Clock;
}

namespace tolvane::Log {

// A cell made once per trace end: empty, or holding the value that the
// first `set` made, so that both back-ends share one serialisation.
template <class T>
class Cache {
 public:
  // Returns the held value; makes it with `make` (called once) when empty.
  template <class Make>
  const T& set(Make&& make) {
    if (!value_) value_.emplace(std::forward<Make>(make)());
    return *value_;
  }
  bool isEmpty() const { return !value_; }

 private:
  std::optional<T> value_;
};

}  // namespace tolvane::Log

namespace tolvane::Trace {

// Seconds since 1 January 2001, 00:00 UTC: the time of traces.
double currentAbsoluteTime();
// Makes `currentAbsoluteTime` read `clock` (its time since origin); none
// puts the system's clock back.
void setClockForTesting(std::shared_ptr<const Clock> clock);

// How a trace ended.
enum class Status {
  ok,
  cancelled,
  aborted,
  error,
  deadlineExceeded,
  invalidInput,
  unauthenticated,
  permissionDenied,
  notFound,
};

// "OK", "Cancelled", …, "Content not found".
std::string_view debugDescription(Status status);
// The crash reporter's status of a finished transaction.
Sentry::SpanStatus spanStatus(Status status);

// A running trace handed to another component to continue it.
struct DistributedMetadata {
  // The crash reporter's trace-propagation header.
  std::string traceId;
  // The crash reporter's baggage header.
  std::string baggage;
  bool operator==(const DistributedMetadata&) const = default;
};

// How a trace's signpost interval is told apart from others of its name.
class Exclusivity {
 public:
  // Only one interval of the name runs at a time.
  static Exclusivity exclusive() { return Exclusivity(Kind::exclusive, nullptr); }
  // Every trace gets a fresh identifier.
  static Exclusivity unique() { return Exclusivity(Kind::unique, nullptr); }
  // The identifier follows the object's identity; the object is held.
  static Exclusivity object(std::shared_ptr<const void> object) { return Exclusivity(Kind::object, std::move(object)); }

  OSLog::OSSignpostID systemSignpostID(const OSLog::OSSignposter& signposter) const;

 private:
  enum class Kind { exclusive, unique, object };
  Exclusivity(Kind kind, std::shared_ptr<const void> object) : kind_(kind), object_(std::move(object)) {}
  Kind kind_;
  std::shared_ptr<const void> object_;
};

// The description of one trace and what is collected while it runs. The
// identifier, message, domain, location and submission are fixed; metadata,
// measurements, tags and the parent may change. A plain value.
class Event {
 public:
  // `id` is a text fixed at the call site (a literal), kept by pointer.
  Event(std::shared_ptr<const Log::Domain> domain, const char* id, Log::Message message, Log::Submission submission,
        Log::SourceCodeLocation location)
      : traceId_(id),
        message_(std::move(message)),
        domain_(std::move(domain)),
        location_(location),
        submission_(std::move(submission)) {}

  std::string_view traceId() const { return traceId_; }
  const Log::Message& message() const { return message_; }
  const Log::Domain& domain() const { return *domain_; }
  const Log::SourceCodeLocation& location() const { return location_; }
  const Log::Submission& submission() const { return submission_; }

  const Log::Metadata& metadata() const { return metadata_; }
  Log::Metadata& metadata() { return metadata_; }
  const Log::Measurements& measurements() const { return measurements_; }
  Log::Measurements& measurements() { return measurements_; }
  const Log::Tags& tags() const { return tags_; }
  Log::Tags& tags() { return tags_; }
  const std::optional<DistributedMetadata>& parentTrace() const { return parentTrace_; }
  std::optional<DistributedMetadata>& parentTrace() { return parentTrace_; }

 private:
  const char* traceId_;
  Log::Message message_;
  std::shared_ptr<const Log::Domain> domain_;
  Log::SourceCodeLocation location_;
  Log::Submission submission_;
  Log::Metadata metadata_;
  Log::Measurements measurements_;
  Log::Tags tags_;
  std::optional<DistributedMetadata> parentTrace_;
};

// The metadata dictionary shared by the two back-ends of one end.
using MetadataCache = Log::Cache<std::optional<CoreFoundation::PropertyList::Dictionary>>;

// Begins an interval: signposter, interval name, identifier, message text.
using BeginInterval = std::function<std::shared_ptr<OSLog::OSSignpostIntervalState>(
    const OSLog::OSSignposter&, std::string_view, OSLog::OSSignpostID, std::string_view)>;
// Ends an interval: signposter, interval name, interval state, text.
using EndInterval = std::function<void(const OSLog::OSSignposter&, std::string_view, OSLog::OSSignpostIntervalState&,
                                       std::string_view)>;
// Writes one log line: the domain's system logger and the text.
using LogOperation = std::function<void(const Log::SystemLogger&, std::string_view)>;

// The operations the entry points use: the signposter's own begin and end,
// and a system-log line of `type` when the writer keeps that type.
BeginInterval beginIntervalOperation();
EndInterval endIntervalOperation();
LogOperation logOperation(Log::SystemLogType type);

// The signpost back-end of one trace: the open interval and what its end
// needs. Made only while `Log::systemLogs()` is set.
class SystemState {
 public:
  // Returns the open interval, or none when `systemLogs()` is unset.
  static std::optional<SystemState> begin(const Event& event, const Exclusivity& exclusivity,
                                          const BeginInterval& tracer);

  // Ends the interval with the message and the metadata, measurement and
  // tag lines; then, when traces are enabled in the settings, writes the
  // extra line with the optional emoji, the status (unless ok) and the
  // duration.
  void end(const Event& event, Status status, double duration, MetadataCache& cache, const EndInterval& tracer,
           const LogOperation& logger) const;

  const OSLog::OSSignposter& poster() const { return poster_; }
  const std::shared_ptr<OSLog::OSSignpostIntervalState>& state() const { return state_; }
  const std::string& message() const { return message_; }

 private:
  // Whether the end writes the extra line, and with the emoji.
  struct ExtraLogs {
    bool print = false;
    bool emoji = false;
  };
  SystemState(OSLog::OSSignposter poster, std::shared_ptr<OSLog::OSSignpostIntervalState> state, std::string message,
              ExtraLogs extralogs)
      : poster_(std::move(poster)), state_(std::move(state)), message_(std::move(message)), extralogs_(extralogs) {}

  OSLog::OSSignposter poster_;
  std::shared_ptr<OSLog::OSSignpostIntervalState> state_;
  std::string message_;
  ExtraLogs extralogs_;
};

// The position in a distributed trace that a propagation header names.
struct ParentTrace {
  Sentry::SentryId traceId;
  Sentry::SpanId spanId;
  Sentry::SampleDecision sampled = Sentry::SampleDecision::undecided;
  bool operator==(const ParentTrace&) const = default;
};

// Reads a trace-propagation header: trace id, span id and an optional
// sampled flag, joined by "-" (empty pieces dropped). None for fewer than two
// pieces or an invalid identifier. Three pieces decide the sampling ("1"
// sampled, anything else not); two or more than three leave it undecided.
std::optional<ParentTrace> parseTraceHeader(std::string_view header);

// The crash-reporter back-end of one trace: its transaction. Made only for a
// submitted trace while the crash reporter is configured.
class SentriState {
 public:
  static std::optional<SentriState> begin(const Event& event);

  // Hands measurements, tags and metadata to the transaction, sets its start
  // and end and finishes it with the mapped status.
  void end(const Event& event, Status status, double start, double stop, MetadataCache& cache) const;

  const std::shared_ptr<Sentry::Transaction>& transaction() const { return transaction_; }
  // The header pair another component continues this trace with, when the
  // transaction gives a baggage header.
  std::optional<DistributedMetadata> distributedMetadata() const;

 private:
  explicit SentriState(std::shared_ptr<Sentry::Transaction> transaction) : transaction_(std::move(transaction)) {}
  std::shared_ptr<Sentry::Transaction> transaction_;
};

// The metadata dictionary of the event, redacted as the switch says; made
// once per end through `cache`.
const std::optional<CoreFoundation::PropertyList::Dictionary>& metadataDictionary(const Event& event,
                                                                                  MetadataCache& cache);

// What running a piece of work produced: its value or its error, the
// status and the times around it.
template <class T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  std::variant<Value, std::exception_ptr> result;
  Status status = Status::ok;
  double start = 0;
  double stop = 0;

  double duration() const { return stop - start; }

  // Runs `work` on `event` and records how it went: `cancelled` for the
  // task-cancellation error, `error` for any other.
  template <class Work>
  static Outcome run(Event& event, Work&& work) {
    Outcome outcome;
    outcome.start = currentAbsoluteTime();
    try {
      if constexpr (std::is_void_v<T>) {
        std::forward<Work>(work)(event);
        outcome.result.template emplace<0>();
      } else {
        outcome.result.template emplace<0>(std::forward<Work>(work)(event));
      }
      outcome.stop = currentAbsoluteTime();
      outcome.status = Status::ok;
    } catch (...) {
      outcome.stop = currentAbsoluteTime();
      outcome.status = statusOfCurrentError();
      outcome.result.template emplace<1>(std::current_exception());
    }
    return outcome;
  }

  // The same around an awaited work; the caller's coroutine resumes on its
  // own executor before the times are taken.
  template <class Work>
  static boost::asio::awaitable<Outcome> runAsync(Event& event, Work work) {
    Outcome outcome;
    outcome.start = currentAbsoluteTime();
    try {
      if constexpr (std::is_void_v<T>) {
        co_await work(event);
        outcome.result.template emplace<0>();
      } else {
        outcome.result.template emplace<0>(co_await work(event));
      }
      outcome.stop = currentAbsoluteTime();
      outcome.status = Status::ok;
    } catch (...) {
      outcome.stop = currentAbsoluteTime();
      outcome.status = statusOfCurrentError();
      outcome.result.template emplace<1>(std::current_exception());
    }
    co_return outcome;
  }

  // Returns the value, or throws the work's own error unchanged.
  T get() && {
    if (result.index() == 1) std::rethrow_exception(std::get<1>(result));
    if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(result));
  }

  // `cancelled` when the error in flight is the task-cancellation error.
  static Status statusOfCurrentError() {
    try {
      throw;
    } catch (const Foundation::CancellationError&) {
      return Status::cancelled;
    } catch (...) {
      return Status::error;
    }
  }
};

// An open trace made by `logger::beginTrace`. It has one owner (it moves,
// never copies); ending it consumes it. Dropped without an end, it ends
// `aborted`, its extra line at the error type.
class State {
 public:
  State(Event event, double start, std::optional<SystemState> system, std::optional<SentriState> sentry,
        Log::SourceCodeLocation location);
  ~State();
  State(State&& other) noexcept;
  State& operator=(State&&) = delete;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Event& event() { return event_; }
  const Event& event() const { return event_; }
  const std::optional<SystemState>& systemState() const { return systemState_; }
  const std::optional<SentriState>& sentryState() const { return sentryState_; }
  const Log::SourceCodeLocation& location() const { return location_; }
  double start() const { return start_; }
  const std::optional<DistributedMetadata>& distributedMetadata() const { return distributedMetadata_; }

  // Ends the trace with `status`; `change` may touch the event a last time.
  void end(Status status, const std::function<void(Event&)>& change = nullptr) &&;
  // The same, recording `error` in the metadata under "Trace error"; the
  // status stays as given.
  template <class E>
  requires std::derived_from<E, TolvaneError>
  void end(Status status, const E& error, const std::function<void(Event&)>& change = nullptr) && {
    endWith(status, Log::MetadataValue(E(error)), change);
  }

 private:
  void endWith(Status status, std::optional<Log::MetadataValue> error, const std::function<void(Event&)>& change);

  Event event_;
  std::optional<SystemState> systemState_;
  std::optional<SentriState> sentryState_;
  Log::SourceCodeLocation location_;
  double start_;
  std::optional<DistributedMetadata> distributedMetadata_;
  bool shouldRunDeinit_ = true;
};

}  // namespace tolvane::Trace

namespace tolvane::Log::logger {

// Runs `work` as a trace named `id` in the domain: the crash-reporter
// back-end begins, then the signpost back-end; the work runs on the event;
// both back-ends end (signposts first) with the outcome's status. Returns
// the work's value or rethrows its error unchanged.
template <class D, class Work>
requires std::derived_from<D, Domain> && std::invocable<Work&, Trace::Event&>
auto trace(const D& domain, Message message, const char* id, Trace::Exclusivity exclusivity, Submission submit,
           Work&& work, SourceCodeLocation location = SourceCodeLocation::current())
    -> std::invoke_result_t<Work&, Trace::Event&> {
  using T = std::invoke_result_t<Work&, Trace::Event&>;
  Trace::Event event(sharedDomain(domain), id, std::move(message), std::move(submit), location);
  auto sentry = Trace::SentriState::begin(event);
  auto system = Trace::SystemState::begin(event, exclusivity, Trace::beginIntervalOperation());
  auto outcome = Trace::Outcome<T>::run(event, work);
  Trace::MetadataCache cache;
  if (system) {
    system->end(event, outcome.status, outcome.duration(), cache, Trace::endIntervalOperation(),
                Trace::logOperation(SystemLogType::debug));
  }
  if (sentry) sentry->end(event, outcome.status, outcome.start, outcome.stop, cache);
  return std::move(outcome).get();
}

// The asynchronous form: `work` returns an awaitable; the trace ends on the
// caller's executor after the work.
template <class D, class Work, class T = typename std::invoke_result_t<Work&, Trace::Event&>::value_type>
requires std::derived_from<D, Domain> boost::asio::awaitable<T> traceAsync(
    const D& domain, Message message, const char* id, Trace::Exclusivity exclusivity, Submission submit, Work work,
    SourceCodeLocation location = SourceCodeLocation::current()) {
  Trace::Event event(sharedDomain(domain), id, std::move(message), std::move(submit), location);
  auto sentry = Trace::SentriState::begin(event);
  auto system = Trace::SystemState::begin(event, exclusivity, Trace::beginIntervalOperation());
  auto outcome = co_await Trace::Outcome<T>::runAsync(event, std::move(work));
  Trace::MetadataCache cache;
  if (system) {
    system->end(event, outcome.status, outcome.duration(), cache, Trace::endIntervalOperation(),
                Trace::logOperation(SystemLogType::debug));
  }
  if (sentry) sentry->end(event, outcome.status, outcome.start, outcome.stop, cache);
  co_return std::move(outcome).get();
}

// Opens a trace that began at `start` (absolute time); `change` may set the
// parent, metadata, measurements or tags before the back-ends begin.
template <class D>
requires std::derived_from<D, Domain> Trace::State beginTrace(
    const D& domain, Message message, double start, const char* id, Trace::Exclusivity exclusivity, Submission submit,
    const std::function<void(Trace::Event&)>& change = nullptr,
    SourceCodeLocation location = SourceCodeLocation::current()) {
  Trace::Event event(sharedDomain(domain), id, std::move(message), std::move(submit), location);
  if (change) change(event);
  auto sentry = Trace::SentriState::begin(event);
  auto system = Trace::SystemState::begin(event, exclusivity, Trace::beginIntervalOperation());
  return Trace::State(std::move(event), start, std::move(system), std::move(sentry), location);
}

// Emits one signpost event named `id` with the message; depends on no
// logging setting but the redaction switch.
void event(const Domain& domain, const Message& message, const char* id, const Trace::Exclusivity& exclusivity);

}  // namespace tolvane::Log::logger
