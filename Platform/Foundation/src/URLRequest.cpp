/*
 * Looks up a request's header by name, ignoring case, and returns the first match in iteration
 * order.
 */
#include "Foundation/URLRequest.hpp"

#include <algorithm>
#include <cctype>

namespace Foundation {

namespace {
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters
  // from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::optional<std::string> URLRequest::value(std::string_view field) const {
  for (const auto& [name, text] : allHTTPHeaderFields) {
    if (equalIgnoringCase(name, field)) return text;
  }
  return std::nullopt;
}

}  // namespace Foundation
