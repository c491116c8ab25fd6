/*
 * Builds the session dictionary anew at each call, asking the world whether the screen is locked;
 * the result always holds a dictionary, so callers detect locking by the key's presence.
 */
#include "SimulatedDesktop/SimulatedSession.hpp"

#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

namespace SimulatedDesktop {

std::optional<CoreFoundation::PropertyList::Dictionary> SimulatedSession::currentDictionary() const {
  CoreFoundation::PropertyList::Dictionary session{{"kCGSSessionOnConsoleKey", CoreFoundation::kCFBooleanTrue}};
  if (link_->query(SessionScreenLocked{})) {
    session.emplace(ApplicationServices::kCGSSessionScreenIsLocked, CoreFoundation::kCFBooleanTrue);
  }
  return session;
}

}  // namespace SimulatedDesktop
