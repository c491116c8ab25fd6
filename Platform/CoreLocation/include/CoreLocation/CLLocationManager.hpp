#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreLocation/CLLocation.hpp"
#include "Foundation/Error.hpp"

namespace CoreLocation {

// The platform's authorisation statuses; other numbers are kept.
using CLAuthorizationStatus = std::int32_t;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusNotDetermined = 0;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusRestricted = 1;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusDenied = 2;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusAuthorizedAlways = 3;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusAuthorizedWhenInUse = 4;

// Desired accuracies in metres: the best the device can, and a hundred metres.
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyHundredMeters = 100;

// The location errors' domain and the codes a request fails with: no
// position can be found now (0), access was refused (1).
inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
inline constexpr std::int64_t kCLErrorLocationUnknown = 0;
inline constexpr std::int64_t kCLErrorDenied = 1;

// What a one-position request delivers: the positions (possibly none), or
// the error that ended it.
using CLLocationDelivery = std::function<void(std::vector<CLLocation> locations, Foundation::AnyError error)>;

// The seam behind the location managers: this process's location decision.
// The simulated desktop answers from its world. Any thread.
class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual CLAuthorizationStatus authorizationStatus() const = 0;
  // Prompts when it was never decided; `decided` runs once when the
  // decision is made (at once when there is nothing to ask), on any thread,
  // never inside this call.
  virtual void requestWhenInUseAuthorization(std::function<void()> decided) const = 0;
  // One position at about the accuracy: `delivered` runs once, on any
  // thread, never inside this call. By default no position is known.
  virtual void requestLocation(double desiredAccuracy, CLLocationDelivery delivered) const;
};

// Installs the service behind every manager; swapped atomically.
void installLocationService(std::shared_ptr<const LocationService> service);

class CLLocationManager;

// What a manager tells its delegate, on the main queue.
class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void locationManagerDidChangeAuthorization(CLLocationManager& manager) = 0;
  // The positions a request found, newest last (possibly none).
  virtual void locationManagerDidUpdateLocations(CLLocationManager& /*manager*/,
                                                 const std::vector<CLLocation>& /*locations*/) {}
  // The error that ended a request.
  virtual void locationManagerDidFailWithError(CLLocationManager& /*manager*/, const Foundation::Error& /*error*/) {}
};

// A location manager: the status read now, the delegate (held weakly, as
// the platform does) and the request. As on the platform, setting a
// delegate tells it the status once, and every decision after a request
// is told again; the callbacks run on the main queue and only while the
// manager lives. Without a service there is no location here: restricted.
// Made shared (`make`); main thread, but for `authorizationStatus`.
class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
 public:
  static std::shared_ptr<CLLocationManager> make();

  CLAuthorizationStatus authorizationStatus() const;
  std::shared_ptr<CLLocationManagerDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate);
  void requestWhenInUseAuthorization();
  // The accuracy the next request asks for (best unless set).
  double desiredAccuracy() const;
  void setDesiredAccuracy(double accuracy);
  // Asks for one position: the delegate hears of the positions or of the
  // failure, on the main queue, while the manager lives. Without a service:
  // the location-unknown error.
  void requestLocation();

 private:
  CLLocationManager() = default;
  // Tells the delegate on the main queue, if both are still there then.
  void tellDelegateLater();

  mutable std::mutex mutex_;
  std::weak_ptr<CLLocationManagerDelegate> delegate_;
  double desiredAccuracy_ = kCLLocationAccuracyBest;
};

}  // namespace CoreLocation
