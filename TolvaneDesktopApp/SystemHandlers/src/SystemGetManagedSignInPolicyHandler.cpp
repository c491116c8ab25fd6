#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::SystemHandlers {

std::optional<std::string> normalizedSignInDomain(std::string_view value) {
  // Trimmed first, so "@ x" keeps its blank.
  auto domain = lowercased(trimmingWhitespacesAndNewlines(value));
  if (domain.starts_with('@')) domain.erase(0, 1);
  if (domain.empty()) return std::nullopt;
  return domain;
}

std::optional<std::string> requiredSignInDomain(Foundation::NSUserDefaults& defaults) {
  if (!defaults.objectIsForcedForKey(kRequiredSignInDomainKey)) return std::nullopt;
  auto value = defaults.objectForKey(kRequiredSignInDomainKey);
  const auto* text = value ? value->get<std::string>() : nullptr;
  if (!text) return std::nullopt;
  return normalizedSignInDomain(*text);
}

Async<SystemGetManagedSignInPolicyRequestOutput> SystemGetManagedSignInPolicyHandler::handle(IPCComponent /*source*/) {
  auto defaults = Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue());
  co_return SystemGetManagedSignInPolicyRequestOutput{requiredSignInDomain(*defaults)};
}

}  // namespace tolvane::SystemHandlers
