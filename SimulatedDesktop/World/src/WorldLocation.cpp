/*
 * Simulates the position and geocoding answers that processes in the world receive. The state is
 * either a fix or a failure code, a list of known places, and at most one error waiting for the
 * next geocoding call. Reading the position depends on the asking process's permission, whereas
 * geocoding searches the places without regard to it. Seeds are checked by functions that return
 * the first fault, and are loaded by a separate step through the same setters. The requests at the
 * end forward to the single WorldLocation that the world creates on first use.
 */
#include "SimulatedDesktop/WorldLocation.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Unicode case folding, so that "LEEDS" and "leeds" name one place.
icu::UnicodeString foldedText(std::string_view text) {
  // The length is passed explicitly because a string_view need not end in a null character.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))).foldCase();
}

// The great-circle distance in metres (the haversine formula on a sphere of
// the earth's mean radius).
double metresBetween(double latitude, double longitude, double otherLatitude, double otherLongitude) {
  constexpr double kEarthRadius = 6'371'000;
  constexpr double kRadians = M_PI / 180;
  double deltaLatitude = (otherLatitude - latitude) * kRadians;
  double deltaLongitude = (otherLongitude - longitude) * kRadians;
  // The sum runs from 0 for equal points to 1 for opposite ones. One degree along a meridian comes
  // out at about 111,195 m.
  double sum = std::sin(deltaLatitude / 2) * std::sin(deltaLatitude / 2) +
               std::cos(latitude * kRadians) * std::cos(otherLatitude * kRadians) * std::sin(deltaLongitude / 2) *
                   std::sin(deltaLongitude / 2);
  // Rounding can lift the root slightly above 1, where asin would return NaN, hence the cap.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(sum)));
}

bool onTheEarth(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
         std::fabs(longitude) <= 180;
}

bool knownTimeZone(const std::string& identifier) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(identifier))));
  icu::UnicodeString read;
  zone->getID(read);
  // ICU answers an identifier it does not know with a zone named "Etc/Unknown" instead of null, so
  // the name is what tells. That name itself is refused too.
  return read != icu::UnicodeString(u"Etc/Unknown");
}

bool locationReadable(const World& world, pid_t pid) {
  auto status = world.permissions().status(PermissionKey{pid, PermissionKind::location});
  // Authorized always (3) or when in use (4).
  return status == 3 || status == 4;
}

}  // namespace

WorldLocation& World::location() {
  checkOnQueue();
  // Created after the queue check, so the lazy creation needs no lock.
  if (!location_) location_ = std::make_unique<WorldLocation>(*this);
  return *location_;
}

void WorldLocation::checkOnQueue() const { World::Access(world_).checkOnQueue(); }

void WorldLocation::setFix(LocationFixRecord fix) {
  checkOnQueue();
  fix_ = fix;
  // A fix and a failure code exclude each other: setting a fix clears the code, and fail drops the
  // fix.
  failureCode_ = 0;
}

void WorldLocation::fail(std::int64_t code) {
  checkOnQueue();
  fix_.reset();
  failureCode_ = code;
}

void WorldLocation::addPlace(PlaceRecord place) {
  checkOnQueue();
  places_.push_back(std::move(place));
}

// The error strikes one call, forward or reverse, whichever comes first. A second error set before
// then replaces the first, and 0 cancels it.
void WorldLocation::failNextGeocoding(std::int64_t code) {
  checkOnQueue();
  nextGeocodingError_ = code;
}

std::optional<std::int64_t> WorldLocation::takeGeocodingError() {
  if (nextGeocodingError_ == 0) return std::nullopt;
  return std::exchange(nextGeocodingError_, 0);
}

LocationReading WorldLocation::read(pid_t pid) const {
  checkOnQueue();
  // Permission is tested first, so a process without it gets code 1 whether or not a fix exists.
  if (!locationReadable(world_, pid)) return LocationReading{std::nullopt, 1};
  if (!fix_) return LocationReading{std::nullopt, failureCode_};
  return LocationReading{fix_, 0};
}

GeocodingAnswer WorldLocation::reverseGeocode(double latitude, double longitude) {
  checkOnQueue();
  // Taken before the coordinates are looked at, so even a call with an impossible position uses up
  // the pending error.
  if (auto error = takeGeocodingError()) return GeocodingAnswer{{}, *error};
  GeocodingAnswer answer;
  if (!onTheEarth(latitude, longitude)) return answer;
  const PlaceRecord* nearest = nullptr;
  // Starting at the limit makes it the search radius: a place farther away can never become the
  // nearest.
  double nearestMetres = kReverseGeocodingMetres;
  for (const auto& place : places_) {
    auto metres = metresBetween(latitude, longitude, place.latitude, place.longitude);
    // A place exactly at the limit counts, and of two equally near places the one added later
    // wins.
    if (metres <= nearestMetres) {
      nearest = &place;
      nearestMetres = metres;
    }
  }
  if (nearest) answer.places.push_back(*nearest);
  return answer;
}

GeocodingAnswer WorldLocation::geocode(std::string_view text) {
  checkOnQueue();
  if (auto error = takeGeocodingError()) return GeocodingAnswer{{}, *error};
  GeocodingAnswer answer;
  auto wanted = foldedText(text);
  for (const auto& place : places_) {
    // The whole name has to match, not a part of it. Every matching place is returned in the order
    // added, and one whose city and name both match appears once.
    if ((place.city && foldedText(*place.city) == wanted) || foldedText(place.name) == wanted) {
      answer.places.push_back(place);
    }
  }
  return answer;
}

std::optional<LocationSeedFault> locationSeedFault(const SeedLocation& location) {
  // Applied together, the failure would win, since applyLocationSeed calls fail after setFix and
  // fail discards the fix.
  if (location.fix && location.failureCode) return LocationSeedFault{"", "both a fix and a failure code"};
  if (location.fix && !onTheEarth(location.fix->latitude, location.fix->longitude)) {
    return LocationSeedFault{".fix", "not a position on the earth"};
  }
  if (location.failureCode && *location.failureCode < 0) return LocationSeedFault{".failureCode", "negative"};
  return std::nullopt;
}

std::optional<LocationSeedFault> placesSeedFault(const std::vector<PlaceRecord>& places) {
  for (std::size_t index = 0; index < places.size(); ++index) {
    std::string where = "[" + std::to_string(index) + "]";
    const auto& place = places[index];
    if (place.name.empty()) return LocationSeedFault{where + ".name", "empty"};
    if (!onTheEarth(place.latitude, place.longitude)) return LocationSeedFault{where, "not a position on the earth"};
    if (place.timeZone && !knownTimeZone(*place.timeZone)) {
      return LocationSeedFault{where + ".timeZone", "not a time zone ICU knows"};
    }
  }
  return std::nullopt;
}

void applyLocationSeed(World& world, const std::optional<SeedLocation>& location,
                       const std::optional<std::vector<PlaceRecord>>& places) {
  auto& part = world.location();
  if (location && location->fix) part.setFix(*location->fix);
  if (location && location->failureCode) part.fail(*location->failureCode);
  // Places are appended to those already there, so applying the same seed twice makes geocode
  // return each match twice.
  for (const auto& place : places.value_or(std::vector<PlaceRecord>{})) part.addPlace(place);
}

// The handlers hold no state and check nothing themselves; location() enforces that they run on
// the world's queue.
ReadLocationFix::Reply ReadLocationFix::handle(World& world) const { return world.location().read(pid); }

ReverseGeocode::Reply ReverseGeocode::handle(World& world) const {
  return world.location().reverseGeocode(latitude, longitude);
}

ForwardGeocode::Reply ForwardGeocode::handle(World& world) const { return world.location().geocode(text); }

void addLocationRequests(WorldRequestTable& table) {
  table.add<ReadLocationFix>();
  table.add<ReverseGeocode>();
  table.add<ForwardGeocode>();
}

}  // namespace SimulatedDesktop
