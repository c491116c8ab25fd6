#pragma once

#include <memory>

namespace ApplicationServices {

// The seam behind the accessibility trust check: whether this process may
// use the accessibility interfaces of other applications. The simulated
// desktop answers from its world; tests install a double. Implementations
// answer from any thread, at once, and never prompt the user.
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;

  // Returns whether this process is trusted for accessibility.
  virtual bool isProcessTrusted() const = 0;
};

// Installs the service that `AXIsProcessTrusted` asks; a later call
// replaces it.
void installAccessibilityService(std::shared_ptr<const AccessibilityService> service);
// Returns the installed service, or nothing.
std::shared_ptr<const AccessibilityService> installedAccessibilityService();

// The platform's trust check: the installed service's answer, false when
// none is installed (an unknown answer never grants trust). Never prompts.
bool AXIsProcessTrusted();  // NOLINT(readability-identifier-naming): the platform's name

}  // namespace ApplicationServices
