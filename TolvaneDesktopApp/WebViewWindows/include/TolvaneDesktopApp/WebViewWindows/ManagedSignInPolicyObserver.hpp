#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSUserDefaults.hpp"

namespace tolvane::WebViewWindows {

// The managed preference that names the domain sign-in is restricted to.
inline constexpr std::string_view kRequiredSignInDomainKey = "RequiredSignInDomain";

// Returns the sign-in domain management requires: the value of
// "RequiredSignInDomain" only while management forces it and it is text,
// trimmed of Unicode whitespace and newlines, lower-cased (root locale) and
// without one leading "@"; nothing when it is not forced, missing, not text
// or empty after that. A value the user set is no policy.
std::optional<std::string> requiredSignInDomain(Foundation::NSUserDefaults& defaults);

// Calls its change handler whenever "RequiredSignInDomain" of the defaults
// it observes changes (other key paths go to the base class). Its owner
// registers it on those defaults; once released it removes itself from
// them. The handler runs on the thread that made the change.
class ManagedSignInPolicyObserver final : public Foundation::NSObject {
 public:
  // `defaults`: the store it is registered on (held weakly).
  ManagedSignInPolicyObserver(std::weak_ptr<Foundation::NSUserDefaults> defaults, std::function<void()> onChange)
      : defaults_(std::move(defaults)), onChange_(std::move(onChange)) {}
  ~ManagedSignInPolicyObserver() override;

  std::string className() const override { return "ManagedSignInPolicyObserver"; }
  void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<NSObject>& object,
                              const Foundation::NSKeyValueChangeDictionary* change, void* context) override;

 private:
  std::weak_ptr<Foundation::NSUserDefaults> defaults_;
  std::function<void()> onChange_;
};

}  // namespace tolvane::WebViewWindows
