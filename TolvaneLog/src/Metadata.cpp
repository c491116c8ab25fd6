/*
 * Turns metadata values into property lists for logging. Text goes through the shared redactor
 * when redaction is on, numbers get a short decimal text, and geometry values become a bracketed
 * string. Two conversions exist for a whole metadata set: the nested form lets a failing value's
 * exception pass, the top-level form drops that value and goes on.
 */
#include "TolvaneLog/Metadata.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "TolvaneLog/Interpolation.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

namespace tolvane::Log {

PropertyList Metadata::serializeForLogMetadata(bool redact) const {
  PropertyList::Dictionary dictionary;
  for (const auto& [key, value] : storage_) dictionary.insert_or_assign(key, value.serializeForLogMetadata(redact));
  return PropertyList(std::move(dictionary));
}

std::optional<PropertyList::Dictionary> Metadata::asDictionary(bool redact) const {
  if (storage_.empty()) return std::nullopt;
  PropertyList::Dictionary dictionary;
  for (const auto& [key, value] : storage_) {
    try {
      dictionary.insert_or_assign(key, value.serializeForLogMetadata(redact));
    } catch (...) {
      // Logging never fails its caller: a value that cannot be converted is
      // left out.
    }
  }
  // Also reached when every value failed to convert, so callers see the same result as for no
  // metadata.
  if (dictionary.empty()) return std::nullopt;
  return dictionary;
}

PropertyList metadataText(std::string_view text, bool redact) {
  if (redact) return PropertyList(SensitiveDataRedactor::redactShared(text));
  return PropertyList(std::string(text));
}

PropertyList metadataStaticText(const char* text, bool redact) {
  return metadataText(text == nullptr ? std::string() : repairedUTF8(text), redact);
}

// Just the path is logged; scheme, host and query do not appear.
PropertyList metadataForm(const Foundation::URL& url, bool redact) { return metadataText(url.path(), redact); }

std::string shortestDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  double magnitude = std::fabs(value);
  // Very small and very large magnitudes use an exponent, which keeps the text short enough for
  // the buffer; 1e300 in fixed notation would need over 300 digits. Zero is exempt and stays
  // fixed. So 0.25 gives "0.25" and 0.00001 gives "1e-05".
  bool exponential = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 9007199254740992.0);
  auto format = exponential ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, format);
  if (error != std::errc()) return fmt::format("{}", value);
  std::string text(buffer, end);
  // Marks a whole number as floating point: 3 becomes "3.0". Text with an exponent is left alone.
  if (!exponential && text.find('.') == std::string::npos) text.append(".0");
  return text;
}

PropertyList metadataForm(const Foundation::CGPoint& point) {
  return PropertyList(fmt::format("[{}, {}]", shortestDescription(point.x), shortestDescription(point.y)));
}

PropertyList metadataForm(const Foundation::CGSize& size) {
  return PropertyList(fmt::format("[{}, {}]", shortestDescription(size.width), shortestDescription(size.height)));
}

PropertyList metadataForm(const Foundation::CGRect& rect) {
  return PropertyList(fmt::format("[{}, {}, {}, {}]", shortestDescription(rect.origin.x),
                                  shortestDescription(rect.origin.y), shortestDescription(rect.width()),
                                  shortestDescription(rect.height())));
}

PropertyList metadataForm(const Foundation::NSEdgeInsets& insets) {
  return PropertyList(fmt::format("[top: {}, left: {}, bottom: {}, right: {}]", shortestDescription(insets.top),
                                  shortestDescription(insets.left), shortestDescription(insets.bottom),
                                  shortestDescription(insets.right)));
}

PropertyList metadataForm(const Foundation::NSRange& range) {
  // Doubled braces are literal ones in fmt, so location 4 and length 2 give "{4, 2}".
  return PropertyList(fmt::format("{{{}, {}}}", range.location, range.length));
}

}  // namespace tolvane::Log
