#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Date.hpp"

namespace Sentry {

// A trace's identifier: 16 bytes, written as 32 lower-case hex digits. All
// zero is the empty identifier.
class SentryId {
 public:
  SentryId() = default;
  explicit SentryId(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  // Returns a new random identifier.
  static SentryId random();
  // Reads 32 hex digits, or a UUID text with its hyphens; anything else
  // gives the empty identifier.
  static SentryId fromUUIDString(std::string_view text);
  static SentryId empty() { return SentryId(); }

  std::string sentryIdString() const;
  bool operator==(const SentryId&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// A span's identifier: 8 bytes, written as 16 lower-case hex digits. All
// zero is the empty identifier.
class SpanId {
 public:
  SpanId() = default;
  explicit SpanId(const std::array<std::uint8_t, 8>& bytes) : bytes_(bytes) {}
  static SpanId random();
  // Reads 16 hex digits; anything else gives the empty identifier.
  static SpanId fromString(std::string_view text);
  static SpanId empty() { return SpanId(); }

  std::string sentrySpanIdString() const;
  bool operator==(const SpanId&) const = default;

 private:
  std::array<std::uint8_t, 8> bytes_{};
};

// Whether a trace is sent: decided yes or no, or left to the reporter.
enum class SampleDecision { undecided, yes, no };

// How a transaction ended, with the names the service knows.
enum class SpanStatus {
  undefined,
  ok,
  cancelled,
  aborted,
  unknownError,
  deadlineExceeded,
  invalidArgument,
  unauthenticated,
  permissionDenied,
  notFound,
};

// Returns the status's name on the wire ("unknown_error").
std::string_view spanStatusName(SpanStatus status);

// The unit of a span measurement, by its name on the wire ("millisecond").
struct MeasurementUnit {
  std::string unit;
  static MeasurementUnit second() { return {"second"}; }
  static MeasurementUnit millisecond() { return {"millisecond"}; }
  static MeasurementUnit ratio() { return {"ratio"}; }
  static MeasurementUnit percent() { return {"percent"}; }
  static MeasurementUnit byte() { return {"byte"}; }
  static MeasurementUnit kilobyte() { return {"kilobyte"}; }
  bool operator==(const MeasurementUnit&) const = default;
};

// What a transaction starts from: its name and operation and, when it
// continues a trace begun elsewhere, that trace's position.
struct TransactionContext {
  std::string name;
  std::string operation;
  std::optional<SentryId> traceId;
  std::optional<SpanId> spanId;
  std::optional<SpanId> parentSpanId;
  SampleDecision parentSampled = SampleDecision::undecided;
  bool operator==(const TransactionContext&) const = default;
};

// A transaction: one timed piece of work with its measurements, tags and
// data, sent when it finishes. Safe from any thread; finishing twice does
// nothing the second time. Owned by `std::shared_ptr`.
class Transaction {
 public:
  struct Measurement {
    std::string name;
    CoreFoundation::Number value;
    MeasurementUnit unit;
    bool operator==(const Measurement&) const = default;
  };
  // Everything the transaction holds; what the reporter stores on finish.
  struct Record {
    TransactionContext context;
    SentryId traceId;
    SpanId spanId;
    bool sampled = false;
    std::vector<Measurement> measurements;
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::pair<std::string, CoreFoundation::PropertyList>> data;
    std::optional<Foundation::Date> startTimestamp;
    std::optional<Foundation::Date> timestamp;
    std::optional<SpanStatus> status;
    std::optional<std::string> baggage;
  };
  using FinishHandler = std::function<void(const Record&)>;

  // `baggage` is the baggage header that a continuation elsewhere receives;
  // `onFinish` runs once, when the transaction finishes.
  Transaction(TransactionContext context, SentryId traceId, SpanId spanId, bool sampled,
              std::optional<std::string> baggage, FinishHandler onFinish);

  // Replaces a measurement of the same name, else appends one.
  void setMeasurement(const std::string& name, CoreFoundation::Number value, MeasurementUnit unit);
  // Replaces a tag of the same key, else appends one.
  void setTag(const std::string& key, std::string value);
  // Replaces a data value of the same key, else appends one.
  void setData(const std::string& key, CoreFoundation::PropertyList value);
  void setStartTimestamp(Foundation::Date date);
  void setTimestamp(Foundation::Date date);
  void finish(SpanStatus status);

  // The trace-propagation header: trace id, span id and "1" or "0" for the
  // sampled decision, joined by "-".
  std::string traceHeader() const;
  std::optional<std::string> baggageHeader() const;
  Record record() const;
  bool isFinished() const;

 private:
  mutable std::mutex mutex_;
  Record record_;
  FinishHandler onFinish_;
  bool finished_ = false;
};

}  // namespace Sentry
