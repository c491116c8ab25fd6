/*
 * Converts event and span identifiers to and from hex text, and gathers the record of one
 * transaction until it is finished. The readers fall back to a default-constructed identifier
 * instead of reporting an error. A transaction's setters and getters share one record behind one
 * mutex. The first finish closes it, copies the record under the lock and passes the copy to the
 * handler after the lock is released.
 */
#include "Sentry/Transaction.hpp"

#include <algorithm>

#include "Foundation/UUID.hpp"

namespace Sentry {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes digits of either case: 'b' and 'B' both give 11. Any other character gives -1, which no
// digit can, so callers test for a negative value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly 2 × N hex digits into `bytes`; returns whether it could.
template <std::size_t N>
bool readHex(std::string_view text, std::array<std::uint8_t, N>& bytes) {
  // Checked before the loop, since the loop reads up to index 2 × N - 1 without looking at the
  // length again.
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    int high = hexValue(text[2 * i]);
    int low = hexValue(text[2 * i + 1]);
    // Bytes before the bad pair are already written here, so a caller must not use the array after
    // a false result.
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "4A" gives 4 × 16 + 10 = 74.
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// Writes two lower-case digits per byte, leading zeros included, so 0x0A becomes "0a" and the
// length is always 2 × N. Text read in upper case therefore comes back in lower case.
template <std::size_t N>
std::string writeHex(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  text.reserve(2 * N);
  for (auto byte : bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0xF]);
  }
  return text;
}

// Keeps keys unique in a list of pairs by a linear search. A replaced value stays at its key's
// first position; a new key goes to the end. It takes no lock, so the caller must hold the one
// that guards the list.
template <class Pairs, class Value>
void replaceOrAppend(Pairs& pairs, const std::string& key, Value value) {
  auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
  if (found != pairs.end()) {
    found->second = std::move(value);
  } else {
    pairs.emplace_back(key, std::move(value));
  }
}

}  // namespace

SentryId SentryId::random() { return SentryId(Foundation::UUID().bytes()); }

// Tries 32 plain hex digits first, then leaves other forms, such as the dashed one, to the UUID
// parser. Text that neither accepts gives the default identifier.
SentryId SentryId::fromUUIDString(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  if (readHex(text, bytes)) return SentryId(bytes);
  if (auto uuid = Foundation::UUID::fromString(text)) return SentryId(uuid->bytes());
  return SentryId();
}

std::string SentryId::sentryIdString() const { return writeHex(bytes_); }

// A span identifier is half as long as a UUID, so only the first 8 of the 16 bytes are used.
SpanId SpanId::random() {
  auto uuid = Foundation::UUID().bytes();
  std::array<std::uint8_t, 8> bytes{};
  std::copy_n(uuid.begin(), bytes.size(), bytes.begin());
  return SpanId(bytes);
}

// Accepts exactly 16 hex digits. There is no second form to try, unlike for the longer identifier.
SpanId SpanId::fromString(std::string_view text) {
  std::array<std::uint8_t, 8> bytes{};
  if (readHex(text, bytes)) return SpanId(bytes);
  return SpanId();
}

std::string SpanId::sentrySpanIdString() const { return writeHex(bytes_); }

// These names end up in written reports, so changing one changes the output. The switch has no
// default, which lets a compiler warn about an unhandled status; the last return serves values
// outside the enumeration.
std::string_view spanStatusName(SpanStatus status) {
  switch (status) {
    case SpanStatus::undefined:
      return "undefined";
    case SpanStatus::ok:
      return "ok";
    case SpanStatus::cancelled:
      return "cancelled";
    case SpanStatus::aborted:
      return "aborted";
    case SpanStatus::unknownError:
      return "unknown_error";
    case SpanStatus::deadlineExceeded:
      return "deadline_exceeded";
    case SpanStatus::invalidArgument:
      return "invalid_argument";
    case SpanStatus::unauthenticated:
      return "unauthenticated";
    case SpanStatus::permissionDenied:
      return "permission_denied";
    case SpanStatus::notFound:
      return "not_found";
  }
  return "undefined";
}

// Needs no lock, as no other thread can hold the object yet. The handler may be null, in which
// case finishing only closes the record.
Transaction::Transaction(TransactionContext context, SentryId traceId, SpanId spanId, bool sampled,
                         std::optional<std::string> baggage, FinishHandler onFinish)
    : onFinish_(std::move(onFinish)) {
  record_.context = std::move(context);
  record_.traceId = traceId;
  record_.spanId = spanId;
  record_.sampled = sampled;
  record_.baggage = std::move(baggage);
}

// Setting a name again replaces both value and unit in place, so each name appears once and the
// order of first use is kept.
void Transaction::setMeasurement(const std::string& name, CoreFoundation::Number value, MeasurementUnit unit) {
  std::lock_guard lock(mutex_);
  auto& measurements = record_.measurements;
  auto found = std::find_if(measurements.begin(), measurements.end(), [&](const auto& m) { return m.name == name; });
  if (found != measurements.end()) {
    *found = Measurement{name, value, std::move(unit)};
  } else {
    measurements.push_back(Measurement{name, value, std::move(unit)});
  }
}

void Transaction::setTag(const std::string& key, std::string value) {
  std::lock_guard lock(mutex_);
  replaceOrAppend(record_.tags, key, std::move(value));
}

void Transaction::setData(const std::string& key, CoreFoundation::PropertyList value) {
  std::lock_guard lock(mutex_);
  replaceOrAppend(record_.data, key, std::move(value));
}

void Transaction::setStartTimestamp(Foundation::Date date) {
  std::lock_guard lock(mutex_);
  record_.startTimestamp = date;
}

// An end time set here before finishing is kept by finish, which fills in the current time only
// when there is none.
void Transaction::setTimestamp(Foundation::Date date) {
  std::lock_guard lock(mutex_);
  record_.timestamp = date;
}

// Only the first call has an effect; a later one returns early and cannot change the status or run
// the handler again. The handler may call this object's getters, which would deadlock on the mutex
// if it were still held.
void Transaction::finish(SpanStatus status) {
  Record finished;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    record_.status = status;
    if (!record_.timestamp) record_.timestamp = Foundation::Date::now();
    // Copied, not moved, so that record() and the headers still work after finishing.
    finished = record_;
  }
  // The handler stores the record; it runs outside the lock.
  if (onFinish_) onFinish_(finished);
}

// Joins 32 digits, a dash, 16 digits and the sampling flag, 51 characters in all. The identifier
// writers take no lock, so calling them under this one is fine.
std::string Transaction::traceHeader() const {
  std::lock_guard lock(mutex_);
  return record_.traceId.sentryIdString() + "-" + record_.spanId.sentrySpanIdString() + (record_.sampled ? "-1" : "-0");
}

std::optional<std::string> Transaction::baggageHeader() const {
  std::lock_guard lock(mutex_);
  return record_.baggage;
}

Transaction::Record Transaction::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool Transaction::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace Sentry
