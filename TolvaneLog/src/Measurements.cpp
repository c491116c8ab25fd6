/*
 * Converts typed measurements to and from the forms that logs and the crash reporter use. Each
 * unit family has a text symbol, a matching reporter unit and a parser that leads from the symbol
 * back to the unit. The factory functions pair a number with its unit: durations and fractions
 * carry a double, byte counts a 64-bit integer. A set of named measurements can then be turned
 * into a property-list dictionary of described values.
 */
#include "TolvaneLog/Measurements.hpp"

#include "TolvaneLog/MetadataSerializable.hpp"

namespace tolvane::Log {

// The test has two outcomes, so a further enumerator would be shown as milliseconds until it gets
// a branch of its own; the other unit functions share this pattern.
std::string_view symbol(DurationMeasurementUnit unit) { return unit == DurationMeasurementUnit::seconds ? "s" : "ms"; }

std::string_view symbol(FractionMeasurementUnit unit) { return unit == FractionMeasurementUnit::ratio ? "" : "%"; }

std::string_view symbol(InformationMeasurementUnit unit) {
  return unit == InformationMeasurementUnit::bytes ? "B" : "KB";
}

Sentry::MeasurementUnit reporterUnit(DurationMeasurementUnit unit) {
  return unit == DurationMeasurementUnit::seconds ? Sentry::MeasurementUnit::second()
                                                  : Sentry::MeasurementUnit::millisecond();
}

Sentry::MeasurementUnit reporterUnit(FractionMeasurementUnit unit) {
  return unit == FractionMeasurementUnit::ratio ? Sentry::MeasurementUnit::ratio() : Sentry::MeasurementUnit::percent();
}

Sentry::MeasurementUnit reporterUnit(InformationMeasurementUnit unit) {
  return unit == InformationMeasurementUnit::bytes ? Sentry::MeasurementUnit::byte()
                                                   : Sentry::MeasurementUnit::kilobyte();
}

namespace {

// Compares the text with the symbol of each listed unit, exactly and with letter case: "ms" gives
// milliseconds, "MS" gives nothing. Because it reuses symbol(), printing and parsing cannot drift
// apart, but a unit that the caller leaves out of `cases` is never recognized.
template <class Unit>
std::optional<Unit> fromSymbol(std::string_view text, std::initializer_list<Unit> cases) {
  for (Unit unit : cases) {
    if (symbol(unit) == text) return unit;
  }
  return std::nullopt;
}

}  // namespace

template <>
std::optional<DurationMeasurementUnit> measurementUnitFromRawValue<DurationMeasurementUnit>(std::string_view text) {
  return fromSymbol(text, {DurationMeasurementUnit::seconds, DurationMeasurementUnit::milliseconds});
}

template <>
std::optional<FractionMeasurementUnit> measurementUnitFromRawValue<FractionMeasurementUnit>(std::string_view text) {
  return fromSymbol(text, {FractionMeasurementUnit::ratio, FractionMeasurementUnit::percent});
}

template <>
std::optional<InformationMeasurementUnit> measurementUnitFromRawValue<InformationMeasurementUnit>(
    std::string_view text) {
  return fromSymbol(text, {InformationMeasurementUnit::bytes, InformationMeasurementUnit::kilobytes});
}

std::string measurementValueText(double value) { return shortestDescription(value); }

// This overload keeps whole counts free of a decimal part: the integer 5 becomes "5", while the
// double 5 becomes "5.0".
std::string measurementValueText(std::int64_t value) { return std::to_string(value); }

MeasurementBox<DurationMeasurementUnit> Measurement::seconds(double value) {
  return {DurationMeasurementUnit::seconds, value};
}

MeasurementBox<DurationMeasurementUnit> Measurement::milliseconds(double value) {
  return {DurationMeasurementUnit::milliseconds, value};
}

MeasurementBox<FractionMeasurementUnit> Measurement::ratio(double value) {
  return {FractionMeasurementUnit::ratio, value};
}

MeasurementBox<FractionMeasurementUnit> Measurement::percent(double value) {
  return {FractionMeasurementUnit::percent, value};
}

MeasurementBox<InformationMeasurementUnit> Measurement::bytes(std::int64_t value) {
  return {InformationMeasurementUnit::bytes, value};
}

MeasurementBox<InformationMeasurementUnit> Measurement::kilobytes(std::int64_t value) {
  return {InformationMeasurementUnit::kilobytes, value};
}

std::optional<CoreFoundation::PropertyList::Dictionary> Measurements::asDictionary() const {
  if (storage_.empty()) return std::nullopt;
  CoreFoundation::PropertyList::Dictionary dictionary;
  for (const auto& [name, measurement] : storage_) {
    // Stored as description text, so the value is a string in the dictionary, not a number.
    dictionary.insert_or_assign(name, CoreFoundation::PropertyList(measurement->description()));
  }
  return dictionary;
}

}  // namespace tolvane::Log
