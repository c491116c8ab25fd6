#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "MapKit/MKGeocodingRequest.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The geocoder of the simulated desktop: the world's gazetteer
// (`WorldLocation`), the nearest place within 50 km for a position, the
// places a text names; a scripted error is thrown as MKErrorDomain's.
class SimulatedGeocoder final : public MapKit::GeocodingService {
 public:
  SimulatedGeocoder(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}
  std::vector<MapKit::MKMapItem> reverseGeocode(const CoreLocation::CLLocation& location) const override;
  std::vector<MapKit::MKMapItem> geocode(const std::string& addressString) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
