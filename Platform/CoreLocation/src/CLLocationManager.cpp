/*
 * Connects location managers to one process-wide service and brings its answers to the delegate on
 * the main queue. The service may answer on another thread, so each callback posts a handler to
 * the main queue, and that handler looks up the manager and its delegate when it runs. Pending
 * work holds the manager weakly and so does not keep it alive. The service sits in an atomic
 * shared pointer, while a mutex guards each manager's delegate and accuracy.
 */
#include "CoreLocation/CLLocationManager.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace CoreLocation {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const LocationService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const LocationService>>> service;
  return *service;
}

}  // namespace

void installLocationService(std::shared_ptr<const LocationService> service) { installed().store(std::move(service)); }

std::shared_ptr<CLLocationManager> CLLocationManager::make() {
  // The constructor is private, which rules out make_shared; shared ownership is needed for
  // weak_from_this to work in the requests.
  return std::shared_ptr<CLLocationManager>(new CLLocationManager());
}

CLAuthorizationStatus CLLocationManager::authorizationStatus() const {
  // The loaded copy keeps this service alive through the call even if another is installed
  // meanwhile.
  auto service = installed().load();
  return service ? service->authorizationStatus() : kCLAuthorizationStatusRestricted;
}

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void CLLocationManager::setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate) {
  {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  // Clearing the delegate posts nothing. The mutex is released by now, and the posted handler
  // takes it again through delegate().
  if (delegate) tellDelegateLater();
}

void CLLocationManager::requestWhenInUseAuthorization() {
  auto service = installed().load();
  if (!service) return;
  std::weak_ptr<CLLocationManager> weak = weak_from_this();
  service->requestWhenInUseAuthorization([weak] {
    // The decision may arrive on any thread, so it goes through the main queue instead of calling
    // the delegate here.
    if (auto manager = weak.lock()) manager->tellDelegateLater();
  });
}

void CLLocationManager::tellDelegateLater() {
  if (!Dispatch::DispatchQueue::hasMain()) return;
  std::weak_ptr<CLLocationManager> weak = weak_from_this();
  boost::asio::post(Dispatch::DispatchQueue::main().executor(), [weak, activity = Dispatch::RuntimeActivity::Token()] {
    auto manager = weak.lock();
    if (!manager) return;
    // The delegate is read when the handler runs, so one set after the post is the one told. The
    // local pointers keep manager and delegate alive during the call.
    if (auto delegate = manager->delegate()) delegate->locationManagerDidChangeAuthorization(*manager);
  });
}

// No position is known here: the location-unknown error, on the pool.
void deliverLocationUnknown(CLLocationDelivery delivered) {
  // Calling an empty function would throw on the pool thread.
  if (!delivered) return;
  // Posting keeps the promise that the delivery never runs inside the request call.
  boost::asio::post(Dispatch::sharedThreadPool(),
                    [delivered = std::move(delivered), activity = Dispatch::RuntimeActivity::Token()] {
                      delivered({}, std::make_shared<Foundation::NSError>(kCLErrorDomain, kCLErrorLocationUnknown));
                    });
}

void LocationService::requestLocation(double /*desiredAccuracy*/, CLLocationDelivery delivered) const {
  deliverLocationUnknown(std::move(delivered));
}

double CLLocationManager::desiredAccuracy() const {
  std::lock_guard lock(mutex_);
  return desiredAccuracy_;
}

void CLLocationManager::setDesiredAccuracy(double accuracy) {
  std::lock_guard lock(mutex_);
  // A request already under way keeps the accuracy it was started with.
  desiredAccuracy_ = accuracy;
}

void CLLocationManager::requestLocation() {
  std::weak_ptr<CLLocationManager> weak = weak_from_this();
  CLLocationDelivery delivered = [weak](std::vector<CLLocation> locations, Foundation::AnyError error) {
    if (!Dispatch::DispatchQueue::hasMain()) return;
    boost::asio::post(Dispatch::DispatchQueue::main().executor(),
                      [weak, locations = std::move(locations), error = std::move(error),
                       activity = Dispatch::RuntimeActivity::Token()] {
                        auto manager = weak.lock();
                        if (!manager) return;
                        auto delegate = manager->delegate();
                        if (!delegate) return;
                        // The error alone decides which call is made: an empty list without an
                        // error still counts as an update.
                        if (error) {
                          delegate->locationManagerDidFailWithError(*manager, *error);
                        } else {
                          delegate->locationManagerDidUpdateLocations(*manager, locations);
                        }
                      });
  };
  auto service = installed().load();
  if (service) {
    // desiredAccuracy() releases the mutex before the service is called, so the service runs
    // without the manager's lock.
    service->requestLocation(desiredAccuracy(), std::move(delivered));
    return;
  }
  // The same callback serves here, so a missing service reaches the delegate as an ordinary
  // failure on the main queue.
  deliverLocationUnknown(std::move(delivered));
}

}  // namespace CoreLocation
