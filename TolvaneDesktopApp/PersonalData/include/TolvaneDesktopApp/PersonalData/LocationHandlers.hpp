#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreLocation/CLLocation.hpp"
#include "CoreLocation/CLLocationManager.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The two "location.*" requests: the Mac's position named by reverse
// geocoding, and a place found by its name. Coordinates and place names
// are the user's: no log record or error text carries them.
namespace tolvane::PersonalData {

// The current-location failures; the reply carries the description.
class LocationError final : public Foundation::ErrorBase<LocationError> {
 public:
  enum class Case : std::uint8_t { unknownError, authorizationDenied, locationUnavailable };
  static LocationError unknownError(Foundation::AnyError error) {
    return LocationError(Case::unknownError, std::move(error));
  }
  static LocationError authorizationDenied() { return LocationError(Case::authorizationDenied, nullptr); }
  static LocationError locationUnavailable() { return LocationError(Case::locationUnavailable, nullptr); }
  Case value() const { return value_; }
  const Foundation::AnyError& underlying() const { return underlying_; }
  std::string typeName() const override { return "TolvaneDesktopApp.LocationError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  std::optional<std::string> errorDescription() const override;
  bool operator==(const LocationError& other) const { return value_ == other.value_; }

 private:
  LocationError(Case value, Foundation::AnyError underlying) : value_(value), underlying_(std::move(underlying)) {}
  Case value_;
  Foundation::AnyError underlying_;
};

// "Unable to resolve place.".
class PlaceResolutionError final : public Foundation::ErrorBase<PlaceResolutionError> {
 public:
  static PlaceResolutionError notFound() { return {}; }
  std::string typeName() const override { return "TolvaneDesktopApp.PlaceResolutionError"; }
  std::int64_t errorCode() const override { return 0; }
  std::optional<std::string> errorDescription() const override { return "Unable to resolve place."; }
  bool operator==(const PlaceResolutionError&) const { return true; }
};

// The delegate of one location manager, for one request: main actor only.
// While the decision is open it asks for it and polls every 0.5 s on its
// clock until the decision (or the task's cancellation); with access it
// stores one continuation that the first delivery of a position or of an
// error resumes. An empty delivery changes nothing. Made shared (the
// manager holds its delegate weakly); the request keeps it alive.
class LocationManager : public CoreLocation::CLLocationManagerDelegate,
                        public std::enable_shared_from_this<LocationManager> {
 public:
  static std::shared_ptr<LocationManager> make(std::shared_ptr<const Clock> clock = continuousClock());
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // Main actor. Throws `LocationError` (or a foreign error unchanged).
  Async<CoreLocation::CLLocation> requestLocation(double accuracy);

  void locationManagerDidChangeAuthorization(CoreLocation::CLLocationManager& /*manager*/) override {}
  void locationManagerDidUpdateLocations(CoreLocation::CLLocationManager& manager,
                                         const std::vector<CoreLocation::CLLocation>& locations) override;
  void locationManagerDidFailWithError(CoreLocation::CLLocationManager& manager,
                                       const Foundation::Error& error) override;

  const std::shared_ptr<CoreLocation::CLLocationManager>& manager() const { return manager_; }
  bool isWaitingForTesting() const { return continuation_.has_value(); }

  // How a platform failure is answered: code 0 → unavailable, 1 → denied,
  // another location code → unknownError with it, a foreign error itself.
  static Foundation::AnyError mappedError(const Foundation::Error& error);

 private:
  explicit LocationManager(std::shared_ptr<const Clock> clock);

  std::shared_ptr<CoreLocation::CLLocationManager> manager_;
  std::shared_ptr<const Clock> clock_;
  std::optional<Continuation<CoreLocation::CLLocation>> continuation_;  // main actor
};

// The accuracy the text asks for: "reduced" in any case → a hundred
// metres; any other text → the best.
double desiredAccuracy(std::string_view accuracy);

struct LocationGetCurrentLocationHandler {
  struct Input {
    std::string accuracy;
  };
  struct Output {
    double latitude = 0;
    double longitude = 0;
    std::optional<std::string> city;
    std::optional<std::string> country;
  };
  static constexpr std::string_view method = "location.getCurrentLocation";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(LocationGetCurrentLocationHandler::Input, (), (accuracy))
BOOST_DESCRIBE_STRUCT(LocationGetCurrentLocationHandler::Output, (), (latitude, longitude, city, country))

struct LocationResolvePlaceHandler {
  struct Input {
    std::string query;
  };
  // Every key always written.
  struct Output {
    std::string name;
    std::string timeZone;
    double latitude = 0;
    double longitude = 0;
  };
  static constexpr std::string_view method = "location.resolvePlace";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(LocationResolvePlaceHandler::Input, (), (query))
BOOST_DESCRIBE_STRUCT(LocationResolvePlaceHandler::Output, (), (name, timeZone, latitude, longitude))

// Puts the two handlers into their slots.
RequestHandlerSlots& replaceLocationHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::PersonalData
