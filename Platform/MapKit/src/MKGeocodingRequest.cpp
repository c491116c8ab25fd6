/*
 * Runs geocoding lookups away from the asking thread and hands the result to a completion. Each
 * request comes from a factory that refuses unusable input, and passes a lookup holding its own
 * position or text to one shared helper. The installed service is the state all requests share. It
 * is read when the lookup runs, not when it is asked for, so a service installed in between is the
 * one used.
 */
#include "MapKit/MKGeocodingRequest.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <cmath>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace MapKit {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const GeocodingService>>& installedGeocoder() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const GeocodingService>>> service;
  return *service;
}

// Runs the lookup on the pool and answers on the main queue (when there is
// one), so that the completion never runs inside the asking call.
template <class Lookup>
void answerLater(Lookup lookup, MKMapItemsCompletion completion) {
  if (!completion) return;
  // The lambda is mutable so that the completion can be moved out of its capture; from a const
  // capture the move would be a copy.
  boost::asio::post(Dispatch::sharedThreadPool(), [lookup = std::move(lookup), completion = std::move(completion),
                                                   activity = Dispatch::RuntimeActivity::Token()]() mutable {
    std::optional<std::vector<MKMapItem>> items;
    Foundation::AnyError error;
    // This local pointer keeps the service alive through the lookup, even if another is installed
    // meanwhile.
    auto service = installedGeocoder().load();
    try {
      // With no service the list is present but empty, which a completion can tell from the absent
      // list of a failure.
      items = service ? lookup(*service) : std::vector<MKMapItem>{};
    } catch (const Foundation::Error& failure) {
      error = failure.clone();
      items.reset();
    }
    auto deliver = [completion = std::move(completion), items = std::move(items), error = std::move(error)]() mutable {
      completion(std::move(items), std::move(error));
    };
    if (Dispatch::DispatchQueue::hasMain()) {
      boost::asio::post(Dispatch::DispatchQueue::main().executor(), std::move(deliver));
    } else {
      deliver();
    }
  });
}

}  // namespace

void installGeocodingService(std::shared_ptr<const GeocodingService> service) {
  installedGeocoder().store(std::move(service));
}

std::optional<std::string> MKAddressRepresentations::cityWithContextUsingStyle(
    MKAddressRepresentationsContextStyle style) const {
  if (!cityName_) return std::nullopt;
  // A full style without a context falls through to the city alone.
  if (style == MKAddressRepresentationsContextStyle::full && context_) return *cityName_ + ", " + *context_;
  return cityName_;
}

std::shared_ptr<MKReverseGeocodingRequest> MKReverseGeocodingRequest::make(const CoreLocation::CLLocation& location) {
  auto coordinate = location.coordinate();
  // The finite tests are needed for NaN, which compares false with 90 and 180 and would pass the
  // range checks. Exactly 90 or 180 is accepted.
  if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude) ||
      std::fabs(coordinate.latitude) > 90 || std::fabs(coordinate.longitude) > 180) {
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<MKReverseGeocodingRequest>(new MKReverseGeocodingRequest(location));
}

void MKReverseGeocodingRequest::getMapItemsWithCompletionHandler(MKMapItemsCompletion completion) const {
  // The lookup owns a copy of the location, so the request may be destroyed before the pool runs
  // it.
  answerLater([location = location_](const GeocodingService& service) { return service.reverseGeocode(location); },
              std::move(completion));
}

std::shared_ptr<MKGeocodingRequest> MKGeocodingRequest::make(std::string addressString) {
  if (addressString.empty()) return nullptr;
  return std::shared_ptr<MKGeocodingRequest>(new MKGeocodingRequest(std::move(addressString)));
}

void MKGeocodingRequest::getMapItemsWithCompletionHandler(MKMapItemsCompletion completion) const {
  answerLater([address = addressString_](const GeocodingService& service) { return service.geocode(address); },
              std::move(completion));
}

}  // namespace MapKit
