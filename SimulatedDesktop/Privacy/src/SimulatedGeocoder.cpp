/*
 * Asks the world's gazetteer one blocking question per call, by coordinate or by text, and passes
 * both answers through one conversion that either throws the answer's error or builds a map item
 * for each place.
 */
#include "SimulatedDesktop/SimulatedGeocoder.hpp"

#include <utility>

#include "SimulatedDesktop/WorldLocation.hpp"

namespace SimulatedDesktop {

namespace {

std::vector<MapKit::MKMapItem> mapItems(GeocodingAnswer answer) {
  // A nonzero code discards any places. Code 0 with no places gives an empty list, not an error.
  if (answer.errorCode != 0) throw Foundation::NSError("MKErrorDomain", answer.errorCode);
  std::vector<MapKit::MKMapItem> items;
  items.reserve(answer.places.size());
  for (auto& place : answer.places) {
    std::optional<MapKit::MKAddressRepresentations> address;
    // The context alone does not make an address: a place without city and region gets none.
    if (place.city || place.region) address.emplace(place.city, place.region, place.context);
    items.push_back(MapKit::MKMapItem{CoreLocation::CLLocation(place.latitude, place.longitude),
                                      std::move(place.timeZone), std::move(place.name), std::move(address)});
  }
  return items;
}

}  // namespace

std::vector<MapKit::MKMapItem> SimulatedGeocoder::reverseGeocode(const CoreLocation::CLLocation& location) const {
  auto coordinate = location.coordinate();
  return mapItems(link_->query(ReverseGeocode{self_, coordinate.latitude, coordinate.longitude}));
}

std::vector<MapKit::MKMapItem> SimulatedGeocoder::geocode(const std::string& addressString) const {
  return mapItems(link_->query(ForwardGeocode{self_, addressString}));
}

}  // namespace SimulatedDesktop
