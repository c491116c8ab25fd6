#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// The application's logo variants: the plain logo and two line-art logos
// that development and internal builds can pick.
enum class TolvaneLogoVariant : std::uint8_t { default_, linesSquare, linesRounded };

// "default", "lines-square", "lines-rounded".
constexpr std::string_view rawValue(TolvaneLogoVariant variant) {
  switch (variant) {
    case TolvaneLogoVariant::linesSquare:
      return "lines-square";
    case TolvaneLogoVariant::linesRounded:
      return "lines-rounded";
    case TolvaneLogoVariant::default_:
      break;
  }
  return "default";
}

// `init(rawValue:)`: the case whose raw value is exactly `text`, else
// nothing.
constexpr std::optional<TolvaneLogoVariant> tolvaneLogoVariantFromRawValue(std::string_view text) {
  for (auto variant :
       {TolvaneLogoVariant::default_, TolvaneLogoVariant::linesSquare, TolvaneLogoVariant::linesRounded}) {
    if (rawValue(variant) == text) return variant;
  }
  return std::nullopt;
}

// `init(_:)`: "lines-square" and "lines-rounded" give their cases; any
// other text, or none, gives `default_`.
constexpr TolvaneLogoVariant tolvaneLogoVariant(std::optional<std::string_view> text) {
  if (text == "lines-square") return TolvaneLogoVariant::linesSquare;
  if (text == "lines-rounded") return TolvaneLogoVariant::linesRounded;
  return TolvaneLogoVariant::default_;
}

}  // namespace tolvane
