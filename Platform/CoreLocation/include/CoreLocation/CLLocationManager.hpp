#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace CoreLocation {

// The platform's authorisation statuses; other numbers are kept.
using CLAuthorizationStatus = std::int32_t;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusNotDetermined = 0;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusRestricted = 1;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusDenied = 2;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusAuthorizedAlways = 3;
inline constexpr CLAuthorizationStatus kCLAuthorizationStatusAuthorizedWhenInUse = 4;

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
};

// Installs the service behind every manager; swapped atomically.
void installLocationService(std::shared_ptr<const LocationService> service);

class CLLocationManager;

// What a manager tells its delegate, on the main queue.
class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void locationManagerDidChangeAuthorization(CLLocationManager& manager) = 0;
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

 private:
  CLLocationManager() = default;
  // Tells the delegate on the main queue, if both are still there then.
  void tellDelegateLater();

  mutable std::mutex mutex_;
  std::weak_ptr<CLLocationManagerDelegate> delegate_;
};

}  // namespace CoreLocation
