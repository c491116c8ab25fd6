#pragma once

#include <memory>
#include <vector>

#include "MapKit/MKGeocodingRequest.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The map items of a geocoding request, through a checked continuation: the
// geocoder's error is thrown unchanged.
namespace tolvane::PersonalData {

Async<std::vector<MapKit::MKMapItem>> reverseGeocodedItems(
    const std::shared_ptr<MapKit::MKReverseGeocodingRequest>& request);
Async<std::vector<MapKit::MKMapItem>> geocodedItems(const std::shared_ptr<MapKit::MKGeocodingRequest>& request);

}  // namespace tolvane::PersonalData
