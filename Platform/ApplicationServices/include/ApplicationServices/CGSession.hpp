#pragma once

#include <memory>
#include <optional>

#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

// The key of the session dictionary that is true while the screen is locked.
inline constexpr const char* kCGSSessionScreenIsLocked = "CGSSessionScreenIsLocked";

// The seam under the session calls: the window server's record of the
// user's login session. The simulated desktop answers from its world. Any
// thread; answers at once.
class SessionService {
 public:
  virtual ~SessionService() = default;
  // The current session's dictionary, or nothing when there is no session.
  virtual std::optional<CoreFoundation::PropertyList::Dictionary> currentDictionary() const = 0;
};

// Installs the service the calls use (swapped under a lock; never destroyed).
void installSessionService(std::shared_ptr<const SessionService> service);

// The platform's call: a copy of the current session's dictionary, or
// nothing (also without an installed service).
// NOLINTNEXTLINE(readability-identifier-naming)
std::optional<CoreFoundation::PropertyList::Dictionary> CGSessionCopyCurrentDictionary();

}  // namespace ApplicationServices
