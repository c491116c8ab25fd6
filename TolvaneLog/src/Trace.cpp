/*
 * Times a traced operation and reports it as a system signpost interval, an optional log entry and
 * a Sentry transaction. Separate begin functions decide whether each side takes part, and a State
 * holds their results with the event and start time. The trace ends through end or endWith, or as
 * aborted in the destructor when neither finished it; both sides then get the same times and share
 * one metadata cache. Single signposts without a duration go through a function of their own.
 */
#include "TolvaneLog/Trace.hpp"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "Foundation/Date.hpp"
#include "SentryState.hpp"
#include "SettingSlot.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/Signposts.hpp"
#include "TolvaneLog/SystemLog.hpp"

namespace tolvane::Trace {

namespace {

Log::SettingSlot<const Clock>& clockSlot() {
  static Log::SettingSlot<const Clock> slot;
  return slot;
}

}  // namespace

// Seconds as a plain number. A set clock counts from its own origin and the system date from the
// reference date, so a start and an end are comparable only when both come from the same source.
double currentAbsoluteTime() {
  if (auto clock = clockSlot().load()) {
    return std::chrono::duration<double>(clock->now().sinceOrigin).count();
  }
  return Foundation::Date::now().timeIntervalSinceReferenceDate();
}

void setClockForTesting(std::shared_ptr<const Clock> clock) { clockSlot().store(std::move(clock)); }

std::string_view debugDescription(Status status) {
  switch (status) {
    case Status::ok:
      return "OK";
    case Status::cancelled:
      return "Cancelled";
    case Status::aborted:
      return "Aborted";
    case Status::error:
      return "Error";
    case Status::deadlineExceeded:
      return "Deadline exceeded";
    case Status::invalidInput:
      return "Invalid input";
    case Status::unauthenticated:
      return "Unauthenticated";
    case Status::permissionDenied:
      return "Permission denied";
    case Status::notFound:
      return "Content not found";
  }
  return "Error";
}

Sentry::SpanStatus spanStatus(Status status) {
  switch (status) {
    case Status::ok:
      return Sentry::SpanStatus::ok;
    case Status::cancelled:
      return Sentry::SpanStatus::cancelled;
    case Status::aborted:
      return Sentry::SpanStatus::aborted;
    case Status::error:
      return Sentry::SpanStatus::unknownError;
    case Status::deadlineExceeded:
      return Sentry::SpanStatus::deadlineExceeded;
    case Status::invalidInput:
      return Sentry::SpanStatus::invalidArgument;
    case Status::unauthenticated:
      return Sentry::SpanStatus::unauthenticated;
    case Status::permissionDenied:
      return Sentry::SpanStatus::permissionDenied;
    case Status::notFound:
      return Sentry::SpanStatus::notFound;
  }
  return Sentry::SpanStatus::unknownError;
}

OSLog::OSSignpostID Exclusivity::systemSignpostID(const OSLog::OSSignposter& signposter) const {
  switch (kind_) {
    case Kind::exclusive:
      return OSLog::OSSignpostID::exclusive();
    case Kind::unique:
      return signposter.makeSignpostID();
    case Kind::object:
      // Derives the id from the object's pointer, while the unique kind asks the signposter for an
      // id without one.
      return signposter.makeSignpostID(object_.get());
  }
  return signposter.makeSignpostID();
}

BeginInterval beginIntervalOperation() {
  return [](const OSLog::OSSignposter& poster, std::string_view name, OSLog::OSSignpostID id,
            std::string_view message) { return poster.beginInterval(name, id, message); };
}

EndInterval endIntervalOperation() {
  return [](const OSLog::OSSignposter& poster, std::string_view name, OSLog::OSSignpostIntervalState& state,
            std::string_view text) { poster.endInterval(name, state, text); };
}

// The writer is looked up when the operation runs, not when it is made, so a replacement takes
// effect for traces already begun. Asking isEnabled first spares the writer lines it would not
// keep.
LogOperation logOperation(Log::SystemLogType type) {
  return [type](const Log::SystemLogger& logger, std::string_view text) {
    auto writer = Log::systemLogWriter();
    if (writer->isEnabled(logger, type)) writer->write(logger, type, text);
  };
}

const std::optional<CoreFoundation::PropertyList::Dictionary>& metadataDictionary(const Event& event,
                                                                                  MetadataCache& cache) {
  // Redaction is decided inside the closure, when the dictionary is made, not when the trace
  // began.
  return cache.set([&event] { return event.metadata().asDictionary(Log::shouldRedactData()); });
}

std::optional<SystemState> SystemState::begin(const Event& event, const Exclusivity& exclusivity,
                                              const BeginInterval& tracer) {
  auto settings = Log::systemLogs();
  if (!settings) return std::nullopt;
  // Copied at the start, so a change of settings during the trace does not alter how it ends.
  ExtraLogs extralogs{settings->areTracesEnabled, settings->areEmojiDisplayed};
  auto poster = Log::signposter(event.domain().logger());
  // Rendered here and kept: the end reuses this text even if the event has changed by then.
  std::string message = event.message().formatted(Log::shouldRedactData());
  auto id = exclusivity.systemSignpostID(poster);
  auto state = tracer(poster, event.traceId(), id, message);
  return SystemState(std::move(poster), std::move(state), std::move(message), extralogs);
}

void SystemState::end(const Event& event, Status status, double duration, MetadataCache& cache,
                      const EndInterval& tracer, const LogOperation& logger) const {
  const auto& metadata = metadataDictionary(event, cache);
  std::string text = message_;
  // Metadata, measurements and tags follow the message in this order, each starting on a new line;
  // an absent dictionary adds nothing.
  for (const auto& dictionary : {metadata, event.measurements().asDictionary(), event.tags().asDictionary()}) {
    if (!dictionary) continue;
    if (auto lines = Log::describeMetadata(*dictionary, 1)) {
      text.push_back('\n');
      text.append(*lines);
    }
  }
  // Ends the interval before the print check, so the signpost closes even when trace logging is
  // off. Its text lacks the emoji, status and duration that only the log line gets.
  tracer(poster_, event.traceId(), *state_, text);
  if (!extralogs_.print) return;
  if (extralogs_.emoji) text = std::string(event.domain().emoji()) + " " + text;
  if (status != Status::ok) {
    text.append("\n\tTrace status: ");
    text.append(debugDescription(status));
  }
  // The duration comes in seconds: 0.01234 prints as 12.34 ms.
  text.append(fmt::format("\n\tTrace duration: {:0.2f} ms", duration * 1000));
  logger(event.domain().logger(), text);
}

std::optional<ParentTrace> parseTraceHeader(std::string_view header) {
  std::vector<std::string_view> pieces;
  // Splits at dashes and drops empty pieces: "aa--bb-1" gives "aa", "bb" and "1". The end of the
  // text closes the last piece, and start then moves past the size, which stops the loop.
  for (std::size_t start = 0; start <= header.size();) {
    std::size_t dash = header.find('-', start);
    std::size_t end = dash == std::string_view::npos ? header.size() : dash;
    if (end > start) pieces.push_back(header.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  ParentTrace parent;
  parent.traceId = Sentry::SentryId::fromUUIDString(pieces[0]);
  parent.spanId = Sentry::SpanId::fromString(pieces[1]);
  if (parent.traceId == Sentry::SentryId::empty() || parent.spanId == Sentry::SpanId::empty()) return std::nullopt;
  // With exactly three pieces the last one carries the sampling choice: "1" means yes, other text
  // means no. Otherwise sampled keeps its default.
  if (pieces.size() == 3) {
    parent.sampled = pieces[2] == "1" ? Sentry::SampleDecision::yes : Sentry::SampleDecision::no;
  }
  return parent;
}

std::optional<SentriState> SentriState::begin(const Event& event) {
  const auto& ids = event.submission().ids;
  // An absent id list keeps the trace out of Sentry, while an empty one is sent as "default"; ids
  // "a" and "b" become "a-b".
  if (!ids || !Log::sentrySettingsSlot().isSet()) return std::nullopt;
  Sentry::TransactionContext context;
  context.name = std::string(event.traceId());
  if (ids->empty()) {
    context.operation = "default";
  } else {
    for (std::size_t i = 0; i < ids->size(); ++i) {
      if (i > 0) context.operation.push_back('-');
      context.operation.append((*ids)[i]);
    }
  }
  if (event.parentTrace()) {
    // The transaction joins the caller's trace: same trace id, a new span id, and the caller's
    // span as parent. A header that cannot be parsed leaves the context untouched, so no parent is
    // set.
    if (auto parent = parseTraceHeader(event.parentTrace()->traceId)) {
      context.traceId = parent->traceId;
      context.spanId = Sentry::SpanId::random();
      context.parentSpanId = parent->spanId;
      context.parentSampled = parent->sampled;
    }
  }
  return SentriState(Log::crashReporter()->startTransaction(std::move(context)));
}

void SentriState::end(const Event& event, Status status, double start, double stop, MetadataCache& cache) const {
  for (const auto& [name, measurement] : event.measurements()) {
    // A measurement without a Sentry unit is left out of the transaction.
    if (auto unit = measurement->sentryUnit()) transaction_->setMeasurement(name, measurement->nsNumber(), *unit);
  }
  for (const auto& [key, value] : event.tags()) transaction_->setTag(key, value);
  if (const auto& metadata = metadataDictionary(event, cache)) {
    for (const auto& [key, value] : *metadata) transaction_->setData(key, value);
  }
  // The times of the State are set explicitly, so Sentry and the log line agree on the duration.
  // finish comes last because the data must be attached by then.
  transaction_->setStartTimestamp(Foundation::Date::fromTimeIntervalSinceReferenceDate(start));
  transaction_->setTimestamp(Foundation::Date::fromTimeIntervalSinceReferenceDate(stop));
  transaction_->finish(spanStatus(status));
}

std::optional<DistributedMetadata> SentriState::distributedMetadata() const {
  auto baggage = transaction_->baggageHeader();
  if (!baggage) return std::nullopt;
  return DistributedMetadata{transaction_->traceHeader(), std::move(*baggage)};
}

State::State(Event event, double start, std::optional<SystemState> system, std::optional<SentriState> sentry,
             Log::SourceCodeLocation location)
    : event_(std::move(event)),
      systemState_(std::move(system)),
      sentryState_(std::move(sentry)),
      location_(location),
      start_(start) {
  // Reads the member, since the parameter has been moved from.
  if (sentryState_) distributedMetadata_ = sentryState_->distributedMetadata();
}

// Moved-from optionals still count as set, so the flag is what keeps the old object's destructor
// from ending the trace a second time.
State::State(State&& other) noexcept
    : event_(std::move(other.event_)),
      systemState_(std::move(other.systemState_)),
      sentryState_(std::move(other.sentryState_)),
      location_(other.location_),
      start_(other.start_),
      distributedMetadata_(std::move(other.distributedMetadata_)),
      shouldRunDeinit_(std::exchange(other.shouldRunDeinit_, false)) {}

// Covers a trace dropped without an end, for example when an exception unwinds the scope: it is
// closed as aborted and logged as an error instead of a debug entry.
State::~State() {
  if (!shouldRunDeinit_) return;
  double now = currentAbsoluteTime();
  MetadataCache cache;
  if (systemState_) {
    systemState_->end(event_, Status::aborted, now - start_, cache, endIntervalOperation(),
                      logOperation(Log::SystemLogType::error));
  }
  if (sentryState_) sentryState_->end(event_, Status::aborted, start_, now, cache);
}

void State::end(Status status, const std::function<void(Event&)>& change) && { endWith(status, std::nullopt, change); }

void State::endWith(Status status, std::optional<Log::MetadataValue> error, const std::function<void(Event&)>& change) {
  // The time is read first so that the change callback does not count towards the duration. The
  // error is added before the callback, which therefore sees an event that already holds it.
  double now = currentAbsoluteTime();
  if (error) event_.metadata().set("Trace error", std::move(*error));
  if (change) change(event_);
  MetadataCache cache;
  if (systemState_) {
    systemState_->end(event_, status, now - start_, cache, endIntervalOperation(),
                      logOperation(Log::SystemLogType::debug));
  }
  if (sentryState_) sentryState_->end(event_, status, start_, now, cache);
  // Cleared last: if the change callback throws, the destructor still closes the trace as aborted.
  shouldRunDeinit_ = false;
}

}  // namespace tolvane::Trace

namespace tolvane::Log::logger {

// Emits a single signpost: id serves as its name, while exclusivity chooses the numeric id that
// goes with it.
void event(const Domain& domain, const Message& message, const char* id, const Trace::Exclusivity& exclusivity) {
  auto poster = signposter(domain.logger());
  auto signpostId = exclusivity.systemSignpostID(poster);
  // Formatted only for a writer that keeps signposts.
  if (!poster.isSignpostsEnabled()) return;
  poster.emitEvent(id, signpostId, message.formatted(shouldRedactData()));
}

}  // namespace tolvane::Log::logger
