#include <memory>
#include <optional>
#include <utility>

#include "CoreLocation/CLLocationManager.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::SystemPermission {

namespace {

// The delegate of one request, on the main actor: resumes its continuation
// once, at the first decision, and leaves the manager then. A later
// callback finds no continuation and does nothing.
class AuthorizationDelegate final : public CoreLocation::CLLocationManagerDelegate {
 public:
  std::optional<Continuation<void>> continuation;

  void locationManagerDidChangeAuthorization(CoreLocation::CLLocationManager& manager) override {
    MainActor::preconditionIsolated();
    if (manager.authorizationStatus() == CoreLocation::kCLAuthorizationStatusNotDetermined) return;
    manager.setDelegate(nullptr);
    if (auto taken = std::exchange(continuation, std::nullopt)) taken->resume();
  }
};

// Waits, without a time limit (the user decides when they decide), for
// the decision the manager asks for.
Async<void> requestAuthorization(std::shared_ptr<CoreLocation::CLLocationManager> manager) {
  if (manager->authorizationStatus() != CoreLocation::kCLAuthorizationStatusNotDetermined) co_return;
  auto delegate = std::make_shared<AuthorizationDelegate>();
  manager->setDelegate(delegate);
  auto body = [manager, delegate](Continuation<void> continuation) {
    delegate->continuation = continuation;
    manager->requestWhenInUseAuthorization();
  };
  co_await withCheckedContinuation<void>("Location.requestAuthorization", std::move(body));
}

Async<void> requestOnMainActor() {
  MainActor::preconditionIsolated();
  auto manager = CoreLocation::CLLocationManager::make();
  auto status = manager->authorizationStatus();
  if (status == CoreLocation::kCLAuthorizationStatusAuthorizedAlways ||
      status == CoreLocation::kCLAuthorizationStatusAuthorizedWhenInUse) {
    co_return;
  }
  if (status != CoreLocation::kCLAuthorizationStatusNotDetermined) throw Error(Error::Case::permissionDenied);
  // The reached status is not examined: any decision ends the request.
  co_await requestAuthorization(manager);
}

}  // namespace

bool Location::isGranted() const {
  auto status = CoreLocation::CLLocationManager::make()->authorizationStatus();
  return status == CoreLocation::kCLAuthorizationStatusAuthorizedAlways ||
         status == CoreLocation::kCLAuthorizationStatusAuthorizedWhenInUse;
}

Async<void> Location::request() const {
  if (MainActor::isCurrent()) {
    co_await requestOnMainActor();
    co_return;
  }
  // A child of the caller on the main actor: its cancellation reaches it.
  auto task = MainActor::startChildTask([]() -> Async<void> { co_await requestOnMainActor(); });
  co_await task.value();
}

}  // namespace tolvane::SystemPermission
