/*
 * Reads the required sign-in domain from the user defaults and passes on changes of it to a
 * callback through key-value observing.
 */
#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInPolicyObserver.hpp"

#include <string>
#include <utility>

#include "Foundation/NSException.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"

namespace tolvane::WebViewWindows {

std::optional<std::string> requiredSignInDomain(Foundation::NSUserDefaults& defaults) {
  // One reading for the window controller and the request.
  return SystemHandlers::requiredSignInDomain(defaults);
}

ManagedSignInPolicyObserver::~ManagedSignInPolicyObserver() {
  auto defaults = defaults_.lock();
  // The defaults are held weakly; once they are gone there is no registration left to undo.
  if (!defaults) return;
  try {
    defaults->removeObserver(*this, kRequiredSignInDomainKey);
  } catch (const Foundation::NSException&) {
    // It was never registered: nothing to remove.
  }
}

void ManagedSignInPolicyObserver::observeValueForKeyPath(std::optional<std::string_view> keyPath,
                                                         const std::shared_ptr<NSObject>& object,
                                                         const Foundation::NSKeyValueChangeDictionary* change,
                                                         void* context) {
  // A missing key path compares unequal and goes to the base class. A matching one ends here even
  // when no callback is set.
  if (keyPath == kRequiredSignInDomainKey) {
    if (onChange_) onChange_();
    return;
  }
  NSObject::observeValueForKeyPath(keyPath, object, change, context);
}

}  // namespace tolvane::WebViewWindows
