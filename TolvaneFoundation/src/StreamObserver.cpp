#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/CFNotificationCenter+Observers.hpp"

namespace tolvane {

void CFNotificationCenterStreamCallback(CoreFoundation::CFNotificationCenterRef, void* observer,
                                        CoreFoundation::CFNotificationName, const std::string*,
                                        CoreFoundation::CFDictionaryRef) {
  if (!observer) Foundation::fatalError("Observer is expected for keyboard layout notifications");
  if (auto streamObserver = static_cast<CFStreamObserverReference*>(observer)->observer.lock()) {
    streamObserver->forward(std::monostate{});
  }
}

}  // namespace tolvane
