#pragma once

#include "CoreFoundation/CFString.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"

namespace tolvane {

// A coding key of the text kind carrying a platform string constant, for
// readers that key values by the platform's attribute names. The string
// must be present: a null string is a programming error and stops the
// process.
CodingIndex codingIndex(CoreFoundation::CFStringRef string);

}  // namespace tolvane
