#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLLocation.hpp"
#include "Foundation/Error.hpp"

namespace MapKit {

// The styles of a city named with its context, by the platform's numbers.
enum class MKAddressRepresentationsContextStyle : std::int64_t { automatic = 0, shortStyle = 1, full = 2 };

// How a map item's address reads: the city, the region (the country, as
// the platform names it) and the city with its context in each style.
class MKAddressRepresentations {
 public:
  MKAddressRepresentations(std::optional<std::string> cityName, std::optional<std::string> regionName,
                           std::optional<std::string> cityWithContext)
      : cityName_(std::move(cityName)), regionName_(std::move(regionName)), context_(std::move(cityWithContext)) {}

  const std::optional<std::string>& cityName() const { return cityName_; }
  const std::optional<std::string>& regionName() const { return regionName_; }
  // The full style: the city and its context ("Leeds, England"); the short
  // and automatic styles: the city alone. None without a city.
  std::optional<std::string> cityWithContextUsingStyle(MKAddressRepresentationsContextStyle style) const;

 private:
  std::optional<std::string> cityName_;
  std::optional<std::string> regionName_;
  std::optional<std::string> context_;
};

// A place a geocoding request found.
struct MKMapItem {
  CoreLocation::CLLocation location{0, 0};
  // The identifier of the place's time zone ("Europe/London"); none when
  // the geocoder knows none.
  std::optional<std::string> timeZone;
  std::optional<std::string> name;
  std::optional<MKAddressRepresentations> addressRepresentations;
};

// The items, or the geocoder's error with none. Called once, on the main
// queue when the process has one (else a pool thread), never inside the
// call that asked.
using MKMapItemsCompletion = std::function<void(std::optional<std::vector<MKMapItem>> items, Foundation::AnyError)>;

// The seam behind the geocoding requests. Any thread; may throw the
// geocoder's error.
class GeocodingService {
 public:
  virtual ~GeocodingService() = default;
  virtual std::vector<MKMapItem> reverseGeocode(const CoreLocation::CLLocation& location) const = 0;
  virtual std::vector<MKMapItem> geocode(const std::string& addressString) const = 0;
};

// Installs the service behind every request; swapped atomically. Without
// one no place is known: every request answers an empty list.
void installGeocodingService(std::shared_ptr<const GeocodingService> service);

// The items near a position (`MKReverseGeocodingRequest`).
class MKReverseGeocodingRequest {
 public:
  // None for a position off the earth (a latitude past ±90, a longitude
  // past ±180, or not a number), as the platform makes no request for it.
  static std::shared_ptr<MKReverseGeocodingRequest> make(const CoreLocation::CLLocation& location);
  void getMapItemsWithCompletionHandler(MKMapItemsCompletion completion) const;

 private:
  explicit MKReverseGeocodingRequest(CoreLocation::CLLocation location) : location_(location) {}
  CoreLocation::CLLocation location_;
};

// The items an address text names (`MKGeocodingRequest`).
class MKGeocodingRequest {
 public:
  // None for an empty text.
  static std::shared_ptr<MKGeocodingRequest> make(std::string addressString);
  void getMapItemsWithCompletionHandler(MKMapItemsCompletion completion) const;

 private:
  explicit MKGeocodingRequest(std::string addressString) : addressString_(std::move(addressString)) {}
  std::string addressString_;
};

}  // namespace MapKit
