/*
 * Builds a coding index from a platform string's text; the null check must come before the
 * conversion reads it.
 */
#include "TolvaneFoundation/CodingIndex+CFString.hpp"

#include <string>

#include "Foundation/FatalError.hpp"

namespace tolvane {

CodingIndex codingIndex(CoreFoundation::CFStringRef string) {
  Foundation::precondition(string != nullptr, "A coding index needs a platform string, found none");
  return CodingIndex(std::string(string));
}

}  // namespace tolvane
