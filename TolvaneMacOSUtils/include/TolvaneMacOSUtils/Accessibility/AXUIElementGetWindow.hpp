#pragma once

#include <cstdint>

#include "ApplicationServices/AXError.hpp"
#include "ApplicationServices/AXUIElement.hpp"

namespace tolvane {

// The window server's number of an element's window, through the
// platform's private call when it exists: its result and number are passed
// back unchanged. Without it the answer is `kAXErrorNotImplemented` and
// `window` is left untouched.
ApplicationServices::AXError AXUIElementGetWindow(const ApplicationServices::AXUIElementRef& element,
                                                  std::uint32_t& window);

}  // namespace tolvane
