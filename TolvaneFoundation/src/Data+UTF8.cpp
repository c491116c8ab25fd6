/*
 * Turns data into trimmed text, giving nothing for empty or invalid UTF-8, while data holding only
 * whitespace gives an empty string.
 */
#include "TolvaneFoundation/Data+UTF8.hpp"

#include "TolvaneFoundation/String+Helpers.hpp"
#include "UTF8Scalars.hpp"

namespace tolvane {

std::optional<std::string> utf8StringTrimmed(const Foundation::Data& data) {
  if (data.empty()) return std::nullopt;
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (!utf8::isValid(bytes)) return std::nullopt;
  return std::string(trimmingWhitespacesAndNewlines(bytes));
}

}  // namespace tolvane
