/*
 * Delivers one position as an awaitable result on top of the delegate-based CLLocationManager.
 * requestLocation waits for the user's permission decision, stores a continuation and starts the
 * request; a delegate callback then takes the continuation out and resumes it with a position or a
 * mapped error. The continuation is the state shared between them, and the methods that touch it
 * require the main actor.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <utility>

#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::PersonalData {

std::optional<std::string> LocationError::errorDescription() const {
  switch (value_) {
    case Case::unknownError:
      // Without an underlying error the text ends after the colon and the space.
      return "Location error: " + (underlying_ ? underlying_->localizedDescription() : std::string());
    case Case::authorizationDenied:
      return "Location access denied. Please grant location permissions in System Preferences.";
    case Case::locationUnavailable:
      break;
  }
  return "Unable to determine current location.";
}

double desiredAccuracy(std::string_view accuracy) {
  // Unicode lowercasing, so that any mix of cases reads as the word.
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(accuracy.data(), static_cast<std::int32_t>(accuracy.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  // "Reduced" and "REDUCED" give the hundred-metre accuracy; any other word, the empty one
  // included, gives the best.
  return lowered == "reduced" ? CoreLocation::kCLLocationAccuracyHundredMeters : CoreLocation::kCLLocationAccuracyBest;
}

LocationManager::LocationManager(std::shared_ptr<const Clock> clock)
    : manager_(CoreLocation::CLLocationManager::make()), clock_(std::move(clock)) {}

std::shared_ptr<LocationManager> LocationManager::make(std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  std::shared_ptr<LocationManager> made(new LocationManager(std::move(clock)));
  // The delegate can be set only after construction, because it needs the shared pointer that owns
  // the object.
  made->manager_->setDelegate(made);
  return made;
}

Async<CoreLocation::CLLocation> LocationManager::requestLocation(double accuracy) {
  MainActor::preconditionIsolated();
  // The frame keeps the delegate alive while it waits.
  auto self = shared_from_this();
  while (true) {
    // Read again on each pass, since the user's decision may arrive during the pause.
    auto status = manager_->authorizationStatus();
    if (status == CoreLocation::kCLAuthorizationStatusAuthorizedAlways ||
        status == CoreLocation::kCLAuthorizationStatusAuthorizedWhenInUse) {
      manager_->setDesiredAccuracy(accuracy);
      // No time limit, as on the platform: a one-position request always
      // ends with a position or an error.
      auto waiting = withCheckedContinuation<CoreLocation::CLLocation>(
          "requestLocation(accuracy:)", [self](Continuation<CoreLocation::CLLocation> continuation) {
            // The continuation is stored before the request starts, so that a callback finds it
            // however early it comes.
            self->continuation_ = std::move(continuation);
            self->manager_->requestLocation();
          });
      co_return co_await std::move(waiting);
    }
    // Any decision other than the two authorized ones ends the request; only an undecided status
    // goes on to ask and wait.
    if (status != CoreLocation::kCLAuthorizationStatusNotDetermined) throw LocationError::authorizationDenied();
    // Undecided: ask, then look again every half second until the user
    // decides or the request is cancelled (the sleep then throws).
    manager_->requestWhenInUseAuthorization();
    auto pause = clock_->sleep(std::chrono::milliseconds(500));
    co_await std::move(pause);
  }
}

void LocationManager::locationManagerDidUpdateLocations(CoreLocation::CLLocationManager& /*manager*/,
                                                        const std::vector<CoreLocation::CLLocation>& locations) {
  MainActor::preconditionIsolated();
  // An empty update carries no position, so the continuation stays in place for the next callback.
  if (locations.empty()) return;
  // Taking the continuation out before resuming it means that a further callback finds none and
  // does nothing; resuming it twice would break the rule of a checked continuation.
  auto waiting = std::exchange(continuation_, std::nullopt);
  if (waiting) waiting->resume(locations.front());
}

void LocationManager::locationManagerDidFailWithError(CoreLocation::CLLocationManager& /*manager*/,
                                                      const Foundation::Error& error) {
  MainActor::preconditionIsolated();
  auto mapped = mappedError(error);
  auto waiting = std::exchange(continuation_, std::nullopt);
  if (waiting) waiting->resumeThrowing(*mapped);
}

// Errors from outside Core Location pass through as copies. Within its domain, an unknown location
// and a denial get their own cases, and other codes are wrapped so that errorDescription can show
// their text.
Foundation::AnyError LocationManager::mappedError(const Foundation::Error& error) {
  if (error.errorDomain() != CoreLocation::kCLErrorDomain) return error.clone();
  switch (error.errorCode()) {
    case CoreLocation::kCLErrorLocationUnknown:
      return LocationError::locationUnavailable().clone();
    case CoreLocation::kCLErrorDenied:
      return LocationError::authorizationDenied().clone();
    default:
      return LocationError::unknownError(error.clone()).clone();
  }
}

}  // namespace tolvane::PersonalData
