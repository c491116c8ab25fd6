#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Foundation/Error.hpp"

namespace EventKit {

// The store's entity types, by the platform's numbers.
enum class EKEntityType : std::int64_t { event = 0, reminder = 1 };

// The platform's authorisation statuses (`EKAuthorizationStatus`); other
// numbers may come from a newer system and are kept as they are.
using EKAuthorizationStatus = std::int64_t;
inline constexpr EKAuthorizationStatus EKAuthorizationStatusNotDetermined = 0;  // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusRestricted = 1;     // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusDenied = 2;         // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusFullAccess = 3;     // NOLINT(readability-identifier-naming)
inline constexpr EKAuthorizationStatus EKAuthorizationStatusWriteOnly = 4;      // NOLINT(readability-identifier-naming)

// Called once when a request ends: whether access was granted, or the error
// that stopped the request. On a thread of the service's choice.
using EKRequestAccessCompletion = std::function<void(bool granted, Foundation::AnyError error)>;

// The seam behind the store's class calls: the privacy decisions of this
// process. The simulated desktop answers from its world. Any thread.
class EventKitService {
 public:
  virtual ~EventKitService() = default;
  virtual EKAuthorizationStatus authorizationStatus(EKEntityType type) const = 0;
  // Asks the user for full access when it was never decided; `completion`
  // runs once, never inside this call.
  virtual void requestFullAccess(EKEntityType type, EKRequestAccessCompletion completion) const = 0;
};

// Installs the service behind every store; a later call replaces it. Swapped
// atomically.
void installEventKitService(std::shared_ptr<const EventKitService> service);

// The calendar store: the class call for the status and the two requests.
// Without a service this machine has no calendar store: every status is
// restricted and a request is refused (not granted, no error). Any thread.
class EKEventStore {
 public:
  static EKAuthorizationStatus authorizationStatusForEntityType(EKEntityType type);

  void requestFullAccessToEventsWithCompletion(EKRequestAccessCompletion completion) const;
  void requestFullAccessToRemindersWithCompletion(EKRequestAccessCompletion completion) const;
};

}  // namespace EventKit
