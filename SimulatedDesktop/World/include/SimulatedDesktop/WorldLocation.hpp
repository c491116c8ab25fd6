#pragma once

// The Mac's position and a small gazetteer: the fix a location request
// gets (or the failure it ends with), the places reverse and forward
// geocoding find, and a scripted geocoder error; with their requests of the
// world (see `WorldRequest.hpp`). No network geocoder exists here.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

class World;

// A position: degrees, and the accuracy in metres.
struct LocationFixRecord {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> horizontalAccuracy;
  bool operator==(const LocationFixRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(LocationFixRecord, (), (latitude, longitude, horizontalAccuracy))

// The seed's "location": a fix, or the Core Location error code a request
// fails with ("failureCode": 0 unknown, 1 denied, others kept).
struct SeedLocation {
  std::optional<LocationFixRecord> fix;
  std::optional<std::int64_t> failureCode;
};
BOOST_DESCRIBE_STRUCT(SeedLocation, (), (fix, failureCode))

// A place of the gazetteer ("places"): its name, city, region (the
// country), the city's context ("England"), its coordinates and the
// identifier of its time zone (one ICU knows).
struct PlaceRecord {
  std::string name;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> context;
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> timeZone;
  bool operator==(const PlaceRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlaceRecord, (), (name, city, region, context, latitude, longitude, timeZone))

// What a location request reads: the fix, or the error code with none;
// error 1 (denied) for a process without location access.
struct LocationReading {
  std::optional<LocationFixRecord> fix;
  std::int64_t errorCode = 0;
  bool operator==(const LocationReading&) const = default;
};
BOOST_DESCRIBE_STRUCT(LocationReading, (), (fix, errorCode))

// What a geocoding request finds: the places, or the scripted geocoder
// error code (MKErrorDomain) with none.
struct GeocodingAnswer {
  std::vector<PlaceRecord> places;
  std::int64_t errorCode = 0;
  bool operator==(const GeocodingAnswer&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeocodingAnswer, (), (places, errorCode))

// The world's position and gazetteer. Part of the `World`, on its queue
// (checked); reached through `World::location`, made at first use with no
// fix (a request then fails with code 0) and no place.
class WorldLocation {
 public:
  // Reverse geocoding finds the nearest place within this distance.
  static constexpr double kReverseGeocodingMetres = 50'000;

  explicit WorldLocation(World& world) : world_(world) {}
  WorldLocation(const WorldLocation&) = delete;
  WorldLocation& operator=(const WorldLocation&) = delete;

  // The steps: a new fix, or the failure every request ends with (journal
  // "setLocation" / "failLocation", with the code only: never a position).
  void setFix(LocationFixRecord fix);
  void fail(std::int64_t code);
  void addPlace(PlaceRecord place);
  // The next geocoding request fails with `code`.
  void failNextGeocoding(std::int64_t code);

  LocationReading read(pid_t pid) const;
  // The nearest place within 50 km of the position, else none.
  GeocodingAnswer reverseGeocode(double latitude, double longitude);
  // The places whose city or name equals the text, case folded.
  GeocodingAnswer geocode(std::string_view text);

 private:
  void checkOnQueue() const;
  std::optional<std::int64_t> takeGeocodingError();

  World& world_;
  std::optional<LocationFixRecord> fix_;
  std::int64_t failureCode_ = 0;
  std::vector<PlaceRecord> places_;
  std::int64_t nextGeocodingError_ = 0;
};

// What is wrong with the seed's location or places: the field and why.
struct LocationSeedFault {
  std::string where;
  std::string what;
};
std::optional<LocationSeedFault> locationSeedFault(const SeedLocation& location);
std::optional<LocationSeedFault> placesSeedFault(const std::vector<PlaceRecord>& places);
// Applies them (checked first); on the world's queue.
void applyLocationSeed(World& world, const std::optional<SeedLocation>& location,
                       const std::optional<std::vector<PlaceRecord>>& places);

// --- The requests --------------------------------------------------------------

struct ReadLocationFix {
  static constexpr std::string_view kName = "readLocationFix";
  using Reply = LocationReading;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReadLocationFix, (), (pid))

struct ReverseGeocode {
  static constexpr std::string_view kName = "reverseGeocode";
  using Reply = GeocodingAnswer;
  pid_t pid = 0;
  double latitude = 0;
  double longitude = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReverseGeocode, (), (pid, latitude, longitude))

struct ForwardGeocode {
  static constexpr std::string_view kName = "forwardGeocode";
  using Reply = GeocodingAnswer;
  pid_t pid = 0;
  std::string text;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ForwardGeocode, (), (pid, text))

void addLocationRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
