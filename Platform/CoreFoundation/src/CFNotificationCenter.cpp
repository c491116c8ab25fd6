/*
 * Delivers notifications inside the process, synchronously on the posting thread. Observers are
 * kept as registrations in one mutex-guarded list, which adding, removing and posting share.
 * Posting first collects the matching registrations under the lock and then calls them without it,
 * so a callback may itself add, remove or post.
 */
#include "CoreFoundation/CFNotificationCenter.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace CoreFoundation {

class CFNotificationCenter {
 public:
  struct Registration {
    // Shared ownership keeps the observer alive while it is registered, and through a post that
    // has already collected it.
    std::shared_ptr<void> observer;
    CFNotificationCallback callback = nullptr;
    // An empty name or object is a wildcard: the registration then matches whatever is posted in
    // that field.
    std::optional<std::string> name;
    std::optional<std::string> object;
    CFNotificationSuspensionBehavior suspensionBehavior = CFNotificationSuspensionBehavior::deliverImmediately;
  };

  void add(Registration registration) {
    std::lock_guard lock(mutex_);
    // No check for duplicates: an observer added twice with the same filters is called twice per
    // post.
    registrations_.push_back(std::make_shared<const Registration>(std::move(registration)));
  }

  template <class Predicate>
  void removeIf(Predicate predicate) {
    // Declared outside the locked block so that it outlives the lock guard.
    std::vector<std::shared_ptr<const Registration>> removed;
    {
      std::lock_guard lock(mutex_);
      // The stable partition keeps the remaining registrations in the order they were added, which
      // is also the order of delivery. The predicate runs under the lock and must not call back
      // into the center.
      auto end = std::stable_partition(registrations_.begin(), registrations_.end(),
                                       [&](const auto& registration) { return !predicate(*registration); });
      removed.assign(end, registrations_.end());
      registrations_.erase(end, registrations_.end());
    }
    // Released here, outside the lock: an observer box may run a destructor.
  }

  void post(CFNotificationName name, const std::optional<std::string>& object, CFDictionaryRef userInfo) {
    std::vector<std::shared_ptr<const Registration>> matching;
    {
      std::lock_guard lock(mutex_);
      for (const auto& registration : registrations_) {
        if (registration->name && *registration->name != name) continue;
        // Compares two optionals, so a registration for object "x" is skipped when the post
        // carries no object.
        if (registration->object && registration->object != object) continue;
        matching.push_back(registration);
      }
    }
    // Works on the collected list: a registration removed by an earlier callback still gets this
    // notification, and one added meanwhile does not.
    for (const auto& registration : matching) {
      registration->callback(this, registration->observer.get(), name, object ? &*object : nullptr, userInfo);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const Registration>> registrations_;
};

CFNotificationCenterRef CFNotificationCenterGetLocalCenter() {
  // Never destroyed: callbacks may still be posted while the process exits.
  static Foundation::NoDestructor<CFNotificationCenter> center;
  return center.get();
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, std::shared_ptr<void> observer,
                                     CFNotificationCallback callback, std::optional<std::string> name,
                                     std::optional<std::string> object,
                                     CFNotificationSuspensionBehavior suspensionBehavior) {
  center->add({std::move(observer), callback, std::move(name), std::move(object), suspensionBehavior});
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        std::optional<std::string> name, std::optional<std::string> object) {
  // Observers are compared by address. An omitted name or object removes whatever the registration
  // holds there, but a given name "A" leaves a registration made without a name in place, although
  // that one receives "A" too.
  center->removeIf([&](const CFNotificationCenter::Registration& registration) {
    return registration.observer.get() == observer && (!name || registration.name == name) &&
           (!object || registration.object == object);
  });
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer) {
  center->removeIf(
      [&](const CFNotificationCenter::Registration& registration) { return registration.observer.get() == observer; });
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          std::optional<std::string> object, CFDictionaryRef userInfo, bool) {
  center->post(name, object, userInfo);
}

}  // namespace CoreFoundation
