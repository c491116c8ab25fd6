#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/CFNotificationCenter+Observers.hpp"

namespace tolvane {

void CFNotificationCenterSynchronousCallback(CoreFoundation::CFNotificationCenterRef, void* observer,
                                             CoreFoundation::CFNotificationName, const std::string*,
                                             CoreFoundation::CFDictionaryRef) {
  if (!observer) Foundation::fatalError("Observer is expected for keyboard layout notifications");
  if (auto synchronousObserver = static_cast<CFSynchronousObserverReference*>(observer)->observer.lock()) {
    synchronousObserver->forward(std::monostate{});
  }
}

}  // namespace tolvane
