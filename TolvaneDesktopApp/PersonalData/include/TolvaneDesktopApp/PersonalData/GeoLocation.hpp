#pragma once

#include <boost/describe/class.hpp>

#include <optional>

#include "TolvaneKit/Coding/Codable.hpp"

// A measured geographic position, as the calendar location records carry
// it: read and written as JSON.
namespace tolvane::PersonalData {

struct GeoLocationCoordinates {
  // Horizontal accuracy in metres.
  std::optional<double> accuracy;
  std::optional<double> altitude;
  std::optional<double> altitudeAccuracy;
  double latitude = 0;
  double longitude = 0;
  // Metres per second.
  std::optional<double> speed;
  // Course in degrees.
  std::optional<double> heading;
  bool operator==(const GeoLocationCoordinates&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeoLocationCoordinates, (),
                      (accuracy, altitude, altitudeAccuracy, latitude, longitude, speed, heading))

struct GeoLocation {
  GeoLocationCoordinates coords;
  // Milliseconds since 1970-01-01T00:00:00Z.
  double timestamp = 0;
  bool operator==(const GeoLocation&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeoLocation, (), (coords, timestamp))

constexpr TypeNameDeclaration codingTypeName(Tag<GeoLocationCoordinates>) {
  return {"TolvaneDesktopApp", "GeoLocationCoordinates"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<GeoLocation>) { return {"TolvaneDesktopApp", "GeoLocation"}; }

}  // namespace tolvane::PersonalData
