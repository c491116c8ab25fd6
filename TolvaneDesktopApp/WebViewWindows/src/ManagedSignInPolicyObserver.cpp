#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInPolicyObserver.hpp"

#include <string>
#include <utility>

#include "Foundation/NSException.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::WebViewWindows {

std::optional<std::string> requiredSignInDomain(Foundation::NSUserDefaults& defaults) {
  if (!defaults.objectIsForcedForKey(kRequiredSignInDomainKey)) return std::nullopt;
  auto value = defaults.objectForKey(kRequiredSignInDomainKey);
  const auto* text = value ? value->get<std::string>() : nullptr;
  if (!text) return std::nullopt;
  auto domain = lowercased(trimmingWhitespacesAndNewlines(*text));
  if (domain.starts_with('@')) domain.erase(0, 1);
  if (domain.empty()) return std::nullopt;
  return domain;
}

ManagedSignInPolicyObserver::~ManagedSignInPolicyObserver() {
  auto defaults = defaults_.lock();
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
  if (keyPath == kRequiredSignInDomainKey) {
    if (onChange_) onChange_();
    return;
  }
  NSObject::observeValueForKeyPath(keyPath, object, change, context);
}

}  // namespace tolvane::WebViewWindows
