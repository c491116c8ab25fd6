#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace tolvane::HyperKey::Workspace {

// The session's screen-locked flag: "CGSSessionScreenIsLocked" of the
// dictionary taken as a Bool, or as a number's Bool value; false without a
// dictionary, without the key, or for any other value.
bool screenLockedFlag(const std::optional<CoreFoundation::PropertyList::Dictionary>& session);
// The flag of the current session now.
bool isScreenLocked();

// Watches the system's sleep and wake (the workspace's notification centre)
// and the screen's lock and unlock (the distributed notifications
// "com.apple.screenIsLocked" and "com.apple.screenIsUnlocked") for the
// Hyper key, and runs one of its four closures on the main actor for each;
// the screen lock is read only on wake. Made and released on the main
// actor; its release removes every observer, and a notification already on
// its way to the main actor when it goes reaches nothing.
class EventObservation {
 public:
  struct Closures {
    std::function<void(bool isScreenLocked)> onWake;
    std::function<void()> onScreenLock;
    std::function<void()> onScreenUnlock;
    std::function<void()> onSleep;
  };

  explicit EventObservation(Closures closures);
  ~EventObservation();
  EventObservation(const EventObservation&) = delete;
  EventObservation& operator=(const EventObservation&) = delete;

 private:
  // The closures, shared with the handlers' hops (weakly) so that a hop
  // that arrives after the release finds nothing.
  std::shared_ptr<Closures> closures_;
  std::shared_ptr<Foundation::NotificationCenter> workspaceCenter_;
  // In registration order: wake, sleep.
  std::vector<Foundation::NotificationCenter::ObserverToken> workspaceObservations_;
  // In registration order: screen locked, screen unlocked.
  std::vector<std::shared_ptr<void>> distributedNotificationsObservations_;
};

}  // namespace tolvane::HyperKey::Workspace
