/*
 * Finds the current position and names its city and country. A location manager made on the main
 * actor delivers the position, which then goes to a reverse geocoding request. The geocoding
 * functions shared with the place look-up are defined here too, and both bridge the completion
 * handler to a coroutine through mapItems.
 */
#include "Location+Geocoding.hpp"
#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::PersonalData {

namespace {

// The map items of a request, through a checked continuation.
template <class Request>
Async<std::vector<MapKit::MKMapItem>> mapItems(const std::shared_ptr<Request>& request, const char* function) {
  // The coroutine holds only a reference to the caller's pointer, so that pointer must live until
  // the result has been awaited; the closure takes its own copy.
  auto waiting = withCheckedContinuation<std::vector<MapKit::MKMapItem>>(
      function, [request](Continuation<std::vector<MapKit::MKMapItem>> continuation) {
        request->getMapItemsWithCompletionHandler(
            [continuation](std::optional<std::vector<MapKit::MKMapItem>> items, Foundation::AnyError error) {
              // Items win over an error, and a reply with neither counts as an empty result. Each
              // path resumes the continuation once, as a checked continuation requires.
              if (items) {
                continuation.resume(std::move(*items));
              } else if (error) {
                continuation.resumeThrowing(*error);
              } else {
                continuation.resume(std::vector<MapKit::MKMapItem>{});
              }
            });
      });
  co_return co_await std::move(waiting);
}

}  // namespace

Async<std::vector<MapKit::MKMapItem>> reverseGeocodedItems(
    const std::shared_ptr<MapKit::MKReverseGeocodingRequest>& request) {
  return mapItems(request, "reverseGeocode");
}

Async<std::vector<MapKit::MKMapItem>> geocodedItems(const std::shared_ptr<MapKit::MKGeocodingRequest>& request) {
  return mapItems(request, "geocode");
}

Async<LocationGetCurrentLocationHandler::Output> LocationGetCurrentLocationHandler::handle(Input input,
                                                                                           IPCComponent /*source*/) {
  auto accuracy = desiredAccuracy(input.accuracy);
  // The manager lives on the main actor, for this request only.
  auto fix = MainActor::startTask([accuracy]() -> Async<CoreLocation::CLLocation> {
    auto manager = LocationManager::make();
    auto request = manager->requestLocation(accuracy);
    co_return co_await std::move(request);
  });
  // The request's cancellation ends the wait for the decision too.
  auto waitingForFix = withTaskCancellationHandler([fix] { return fix.value(); }, [fix] { fix.cancel(); });
  // A denied permission or a failed position request is thrown from here, before any geocoding
  // starts.
  auto location = co_await std::move(waitingForFix);
  auto reverse = MapKit::MKReverseGeocodingRequest::make(location);
  if (!reverse) throw LocationError::locationUnavailable();
  auto lookup = reverseGeocodedItems(reverse);
  auto items = co_await std::move(lookup);
  Output output{location.coordinate().latitude, location.coordinate().longitude, std::nullopt, std::nullopt};
  // The coordinates are returned even when no address is found, with city and country left empty.
  // An error from the geocoder, though, has already ended the request above.
  if (!items.empty() && items.front().addressRepresentations) {
    const auto& address = *items.front().addressRepresentations;
    output.city = address.cityName();
    // The region's name, as the platform gives it.
    output.country = address.regionName();
  }
  co_return output;
}

}  // namespace tolvane::PersonalData
