#include "TolvaneKit/Coding/CodingIndex.hpp"

#include <charconv>

#include "Foundation/FatalError.hpp"

namespace tolvane {

void CodingIndex::outOfRange() {
  Foundation::fatalError("CodingIndex value is outside the range of a signed 64-bit integer");
}

std::string CodingIndex::stringValue() const {
  if (auto* text = std::get_if<String>(&kind)) return text->value;
  return std::to_string(std::get<Number>(kind).value);
}

std::optional<std::int64_t> CodingIndex::intValue() const {
  if (auto* number = std::get_if<Number>(&kind)) return number->value;
  std::string_view text = std::get<String>(kind).value;
  // An optional single sign, then ASCII digits only.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace tolvane
