#pragma once

#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

// The option key that asks for the trust prompt (a Boolean).
inline constexpr const char* kAXTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";

// The platform's trust check: the installed service's answer, false when
// none is installed (an unknown answer never grants trust). Never prompts.
bool AXIsProcessTrusted();
// The same; with `kAXTrustedCheckOptionPrompt` true in `options` the user
// is asked to grant trust when it is not granted.
bool AXIsProcessTrustedWithOptions(const CoreFoundation::PropertyList::Dictionary& options);

}  // namespace ApplicationServices
