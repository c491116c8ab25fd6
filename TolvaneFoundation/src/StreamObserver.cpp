#include "TolvaneFoundation/CFNotificationCenter+Observers.hpp"

#include "Foundation/FatalError.hpp"

namespace tolvane {

void CFNotificationCenterStreamCallback(CoreFoundation::CFNotificationCenterRef, void* observer,
                                        CoreFoundation::CFNotificationName, const std::string*,
                                        CoreFoundation::CFDictionaryRef) {
  if (!observer) Foundation::fatalError("Observer is expected for keyboard layout notifications");
  detail::forwardThroughReference<StreamObserver<std::monostate>>(observer);
}

}  // namespace tolvane
