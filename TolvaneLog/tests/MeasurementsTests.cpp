/*
 * Pins down how single measurements are described, compared, hashed and passed on to the reporter,
 * and how the ordered Measurements collection reacts when names are added, replaced or removed. A
 * unit belongs to the identity of a value and nothing is scaled between units. Iterating the
 * collection follows insertion order, while asDictionary gives the same description texts by name.
 */
#include "TolvaneLog/Measurements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::Log {
namespace {

using CoreFoundation::PropertyList;

TEST(MeasurementTest, DescriptionsAreTheValueASpaceAndTheSymbol) {
  struct Case {
    std::shared_ptr<const Measurement> measurement;
    std::string description;
  };
  // Durations and fractions print a decimal even for whole numbers, so 2 becomes "2.0 s";
  // information sizes are integers, so 2 stays "2 KB". A ratio keeps the separating space at its
  // end.
  for (const auto& c :
       {Case{measure(Measurement::milliseconds(12.5)), "12.5 ms"}, Case{measure(Measurement::seconds(2)), "2.0 s"},
        Case{measure(Measurement::kilobytes(2)), "2 KB"}, Case{measure(Measurement::bytes(-7)), "-7 B"},
        Case{measure(Measurement::percent(50)), "50.0 %"}, Case{measure(Measurement::ratio(0.25)), "0.25 "}}) {
    EXPECT_EQ(c.measurement->description(), c.description);
  }
}

TEST(MeasurementTest, UnitsAreBuiltOnlyFromTheirExactSymbols) {
  EXPECT_EQ(measurementUnitFromRawValue<InformationMeasurementUnit>("KB"), InformationMeasurementUnit::kilobytes);
  // Matching is case-sensitive, and an unknown symbol gives nullopt rather than a default unit.
  EXPECT_EQ(measurementUnitFromRawValue<InformationMeasurementUnit>("kb"), std::nullopt);
  EXPECT_EQ(measurementUnitFromRawValue<FractionMeasurementUnit>(""), FractionMeasurementUnit::ratio);
  EXPECT_EQ(measurementUnitFromRawValue<DurationMeasurementUnit>("ms"), DurationMeasurementUnit::milliseconds);
  EXPECT_EQ(measurementUnitFromRawValue<DurationMeasurementUnit>("sec"), std::nullopt);
  EXPECT_EQ(measurementUnitFromRawValue<DurationMeasurementUnit>(""), std::nullopt);
}

TEST(MeasurementTest, NoConversionTakesPlace) {
  EXPECT_FALSE(Measurement::seconds(1) == Measurement::milliseconds(1000));
  EXPECT_FALSE(Measurement::seconds(1).isEqual(Measurement::milliseconds(1000)));
  EXPECT_TRUE(Measurement::seconds(1).isEqual(Measurement::seconds(1)));
  EXPECT_FALSE(Measurement::ratio(0.5).isEqual(Measurement::percent(0.5)));
  // The number is 0.5 on both sides, so the hashes can differ only through the unit.
  EXPECT_NE(Measurement::ratio(0.5).hashValue(), Measurement::percent(0.5).hashValue());
  // 50 % stays 50 and reaches the reporter as such.
  auto percent = Measurement::percent(50);
  EXPECT_EQ(percent.value(), 50);
  EXPECT_EQ(percent.nsNumber(), CoreFoundation::Number::float64(50));
  EXPECT_EQ(percent.sentryUnit(), Sentry::MeasurementUnit::percent());
  EXPECT_EQ(Measurement::kilobytes(3).nsNumber(), CoreFoundation::Number::int64(3));
}

TEST(MeasurementsTest, KeepInsertionOrderAndPositionsOfReplacedNames) {
  Measurements measurements{{"a", measure(Measurement::seconds(1))}, {"b", measure(Measurement::bytes(2))}};
  measurements.set("c", Measurement::percent(3));
  measurements.set("a", Measurement::seconds(4));
  // A null measurement removes the name. Setting b again appends it, so a, b, c becomes a, c, b,
  // whereas a was replaced in place. Removing an absent name does nothing.
  measurements.set("b", nullptr);
  measurements.set("b", Measurement::bytes(5));
  measurements.set("missing", nullptr);
  std::vector<std::string> order;
  for (const auto& [name, measurement] : measurements) order.push_back(name + "=" + measurement->description());
  EXPECT_EQ(order, (std::vector<std::string>{"a=4.0 s", "c=3.0 %", "b=5 B"}));
  EXPECT_EQ(measurements.count(), 3);
  EXPECT_EQ(measurements["missing"], nullptr);
  EXPECT_EQ(measurements.asDictionary(),
            (PropertyList::Dictionary{
                {"a", PropertyList("4.0 s")}, {"b", PropertyList("5 B")}, {"c", PropertyList("3.0 %")}}));
  EXPECT_EQ(Measurements().asDictionary(), std::nullopt);
  // A negative argument is accepted and gives an empty collection.
  EXPECT_TRUE(Measurements(-3).isEmpty());
}

}  // namespace
}  // namespace tolvane::Log
