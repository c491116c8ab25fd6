/*
 * Resolves a place query to a name, a time zone and coordinates, taken from the first item the
 * geocoder returns.
 */
#include "Location+Geocoding.hpp"
#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"

namespace tolvane::PersonalData {

Async<LocationResolvePlaceHandler::Output> LocationResolvePlaceHandler::handle(Input input, IPCComponent /*source*/) {
  auto request = MapKit::MKGeocodingRequest::make(input.query);
  if (!request) throw PlaceResolutionError::notFound();
  auto lookup = geocodedItems(request);
  auto items = co_await std::move(lookup);
  // The time zone is a required part of the output, so a first item without one counts as not
  // found, even if later items have one.
  if (items.empty() || !items.front().timeZone) throw PlaceResolutionError::notFound();
  const auto& item = items.front();
  std::optional<std::string> name;
  if (item.addressRepresentations) {
    name = item.addressRepresentations->cityWithContextUsingStyle(MapKit::MKAddressRepresentationsContextStyle::full);
  }
  // The name falls back from the city with its context to the item's own name, and then to the
  // query as given, so it is set by the time it is moved out below.
  if (!name) name = item.name;
  if (!name) name = input.query;
  auto coordinate = item.location.coordinate();
  co_return Output{std::move(*name), *item.timeZone, coordinate.latitude, coordinate.longitude};
}

}  // namespace tolvane::PersonalData
