#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CoreFoundation/PropertyList.hpp"
#include "Sentry/Transaction.hpp"
#include "TolvaneKit/Values/OrderedDictionary.hpp"

namespace tolvane::Log {

// The platform number of a measurement's value.
inline CoreFoundation::Number asNSNumber(double value) { return CoreFoundation::Number::float64(value); }
inline CoreFoundation::Number asNSNumber(std::int64_t value) { return CoreFoundation::Number::int64(value); }

// The units of measurements. Each case's raw text is its symbol; building
// one from a raw text accepts exactly those texts (case-sensitive).
enum class DurationMeasurementUnit { seconds, milliseconds };
enum class FractionMeasurementUnit { ratio, percent };
enum class InformationMeasurementUnit { bytes, kilobytes };

// "s", "ms".
std::string_view symbol(DurationMeasurementUnit unit);
// "" (a ratio has no symbol), "%".
std::string_view symbol(FractionMeasurementUnit unit);
// "B", "KB".
std::string_view symbol(InformationMeasurementUnit unit);

// The crash reporter's unit of the same meaning.
Sentry::MeasurementUnit reporterUnit(DurationMeasurementUnit unit);
Sentry::MeasurementUnit reporterUnit(FractionMeasurementUnit unit);
Sentry::MeasurementUnit reporterUnit(InformationMeasurementUnit unit);

// What a unit's measurements hold: a 64-bit float for durations and
// fractions, a 64-bit integer for information.
template <class Unit>
struct MeasurementUnitTraits;
template <>
struct MeasurementUnitTraits<DurationMeasurementUnit> {
  using Value = double;
};
template <>
struct MeasurementUnitTraits<FractionMeasurementUnit> {
  using Value = double;
};
template <>
struct MeasurementUnitTraits<InformationMeasurementUnit> {
  using Value = std::int64_t;
};

template <class Unit>
concept MeasurementUnit = requires(Unit unit) {
  { symbol(unit) } -> std::convertible_to<std::string_view>;
  typename MeasurementUnitTraits<Unit>::Value;
};

// A unit that the crash reporter knows.
template <class Unit>
concept MeasurementUnitSentryConvertible = MeasurementUnit<Unit> && requires(Unit unit) {
  { reporterUnit(unit) } -> std::same_as<Sentry::MeasurementUnit>;
};

// Returns the unit whose raw text is `text`, or none.
template <MeasurementUnit Unit>
std::optional<Unit> measurementUnitFromRawValue(std::string_view text);
template <>
std::optional<DurationMeasurementUnit> measurementUnitFromRawValue<DurationMeasurementUnit>(std::string_view text);
template <>
std::optional<FractionMeasurementUnit> measurementUnitFromRawValue<FractionMeasurementUnit>(std::string_view text);
template <>
std::optional<InformationMeasurementUnit> measurementUnitFromRawValue<InformationMeasurementUnit>(
    std::string_view text);

template <MeasurementUnit Unit>
class MeasurementBox;

// A number with its unit; the dynamic face of `MeasurementBox`, which is the
// only kind. Immutable. No conversion ever takes place: a measurement keeps
// the number and the unit it was made with.
class Measurement {
 public:
  virtual ~Measurement() = default;

  // The value's text, one space, the unit's symbol: "12.5 ms", "2 KB".
  virtual std::string description() const = 0;
  virtual CoreFoundation::Number nsNumber() const = 0;
  // The crash reporter's unit, or none for a unit it does not know.
  virtual std::optional<Sentry::MeasurementUnit> sentryUnit() const = 0;
  virtual bool isEqual(const Measurement& other) const = 0;
  virtual std::size_t hashValue() const = 0;

  static MeasurementBox<DurationMeasurementUnit> seconds(double value);
  static MeasurementBox<DurationMeasurementUnit> milliseconds(double value);
  static MeasurementBox<FractionMeasurementUnit> ratio(double value);
  static MeasurementBox<FractionMeasurementUnit> percent(double value);
  static MeasurementBox<InformationMeasurementUnit> bytes(std::int64_t value);
  static MeasurementBox<InformationMeasurementUnit> kilobytes(std::int64_t value);
};

// Writes a measurement's value: the shortest round-trip form of a float
// (with ".0" after an integral one), an integer in plain decimal.
std::string measurementValueText(double value);
std::string measurementValueText(std::int64_t value);

// One measurement in one unit.
template <MeasurementUnit Unit>
class MeasurementBox final : public Measurement {
 public:
  using Value = typename MeasurementUnitTraits<Unit>::Value;

  MeasurementBox(Unit unit, Value value) : unit_(unit), value_(value) {}

  Unit unit() const { return unit_; }
  Value value() const { return value_; }

  std::string description() const override { return measurementValueText(value_) + " " + std::string(symbol(unit_)); }
  CoreFoundation::Number nsNumber() const override { return asNSNumber(value_); }
  std::optional<Sentry::MeasurementUnit> sentryUnit() const override {
    if constexpr (MeasurementUnitSentryConvertible<Unit>) {
      return reporterUnit(unit_);
    } else {
      return std::nullopt;
    }
  }
  bool isEqual(const Measurement& other) const override {
    const auto* box = dynamic_cast<const MeasurementBox*>(&other);
    return box && *box == *this;
  }
  // Feeds the unit's raw text, then the value.
  std::size_t hashValue() const override {
    std::size_t seed = std::hash<std::string_view>{}(symbol(unit_));
    return seed ^ (std::hash<Value>{}(value_) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  }

  bool operator==(const MeasurementBox& other) const { return unit_ == other.unit_ && value_ == other.value_; }

 private:
  Unit unit_;
  Value value_;
};

// Named measurements of a trace, in the order their names were first
// inserted; setting a present name keeps its position. A plain value: copies
// are independent. Not a metadata value.
class Measurements {
 public:
  using Storage = OrderedDictionary<std::string, std::shared_ptr<const Measurement>>;

  Measurements() = default;
  // Room for that many (none for a negative number).
  explicit Measurements(std::int64_t minimumCapacity) {
    if (minimumCapacity > 0) storage_.reserve(static_cast<std::size_t>(minimumCapacity));
  }
  // The literal's pairs in written order; a literal must not repeat a name.
  Measurements(std::initializer_list<std::pair<std::string, std::shared_ptr<const Measurement>>> entries) {
    storage_.reserve(entries.size());
    for (const auto& [name, measurement] : entries) storage_.insertOrAssign(name, measurement);
  }

  // Returns the measurement of that name, or null.
  const Measurement* operator[](const std::string& name) const {
    const auto* found = storage_.find(name);
    return found ? found->get() : nullptr;
  }
  // Replaces a present measurement in place, appends a new one, or removes
  // the entry for none.
  void set(const std::string& name, std::shared_ptr<const Measurement> measurement) {
    if (measurement) {
      storage_.insertOrAssign(name, std::move(measurement));
    } else {
      storage_.erase(name);
    }
  }
  template <MeasurementUnit Unit>
  void set(const std::string& name, MeasurementBox<Unit> measurement) {
    set(name, std::make_shared<const MeasurementBox<Unit>>(std::move(measurement)));
  }

  std::int64_t count() const { return static_cast<std::int64_t>(storage_.size()); }
  bool isEmpty() const { return storage_.empty(); }
  auto begin() const { return storage_.begin(); }
  auto end() const { return storage_.end(); }

  // Each name to its measurement's description; none when empty.
  std::optional<CoreFoundation::PropertyList::Dictionary> asDictionary() const;

 private:
  Storage storage_;
};

// Shorthand for a literal's value: `{"load", measure(Measurement::seconds(1.5))}`.
template <MeasurementUnit Unit>
std::shared_ptr<const Measurement> measure(MeasurementBox<Unit> measurement) {
  return std::make_shared<const MeasurementBox<Unit>>(std::move(measurement));
}

}  // namespace tolvane::Log
