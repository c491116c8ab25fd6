#pragma once

#include <memory>
#include <string>
#include <variant>

#include "CoreFoundation/CFNotificationCenter.hpp"
#include "TolvaneKit/Concurrency/StreamObserver.hpp"

namespace tolvane {

// What a registration hands a Core Foundation notification centre as its
// observer pointer: a weak reference to the observer. The centre keeps the
// reference alive while registered; the observer itself stays owned by its
// subscriber, so a callback that comes after the observer is gone does
// nothing.
template <class Observer>
struct CFNotificationObserverReference {
  std::weak_ptr<Observer> observer;
};

using CFStreamObserverReference = CFNotificationObserverReference<StreamObserver<std::monostate>>;
using CFSynchronousObserverReference = CFNotificationObserverReference<SynchronousObserver<std::monostate>>;

// Returns the observer pointer to register with
// `CFNotificationCenterStreamCallback` (or the synchronous one); remove the
// registration with its `get()`.
template <class Observer>
std::shared_ptr<void> makeCFNotificationObserverReference(const std::shared_ptr<Observer>& observer) {
  return std::make_shared<CFNotificationObserverReference<Observer>>(
      CFNotificationObserverReference<Observer>{observer});
}

namespace detail {
// Forwards one empty value to the observer that `reference` (a
// `CFNotificationObserverReference<Observer>`) still refers to.
template <class Observer>
void forwardThroughReference(void* reference) {
  if (auto observer = static_cast<CFNotificationObserverReference<Observer>*>(reference)->observer.lock()) {
    observer->forward(std::monostate{});
  }
}
}  // namespace detail

// The callbacks of Core Foundation notification centres that feed an
// observer of empty values: the observer pointer is a
// `CFStreamObserverReference` (resp. `CFSynchronousObserverReference`);
// each call forwards one empty value when the observer still exists. The
// centre, name, sender and user info are not looked at. A null observer
// pointer stops the process: registrations always pass one.
void CFNotificationCenterStreamCallback(CoreFoundation::CFNotificationCenterRef center, void* observer,
                                        CoreFoundation::CFNotificationName name, const std::string* object,
                                        CoreFoundation::CFDictionaryRef userInfo);
void CFNotificationCenterSynchronousCallback(CoreFoundation::CFNotificationCenterRef center, void* observer,
                                             CoreFoundation::CFNotificationName name, const std::string* object,
                                             CoreFoundation::CFDictionaryRef userInfo);

}  // namespace tolvane
