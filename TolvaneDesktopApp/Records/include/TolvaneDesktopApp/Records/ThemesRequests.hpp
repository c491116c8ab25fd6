#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// "themes.getById": the theme to fetch. Encoded only; {} without an id.
struct ThemesGetByIdRequestInput {
  std::optional<std::string> id;
  bool operator==(const ThemesGetByIdRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThemesGetByIdRequestInput, (), (id))

// The parts of a theme the window backgrounds use. Decoded only.
struct ThemesGetByIdRequestOutput {
  // "dark", "light".
  enum class Appearance : std::uint8_t { dark, light };
  Appearance appearance = Appearance::dark;
  // Colours as hexadecimal text: an optional "#" and 3, 4, 6 or 8 digits.
  std::string background;
  std::string backgroundSecondary;
  bool operator==(const ThemesGetByIdRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThemesGetByIdRequestOutput, (), (appearance, background, backgroundSecondary))

std::string_view rawValue(ThemesGetByIdRequestOutput::Appearance value);
std::optional<ThemesGetByIdRequestOutput::Appearance> fromRawValue(Tag<ThemesGetByIdRequestOutput::Appearance>,
                                                                   std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<ThemesGetByIdRequestOutput>) {
  return {"TolvaneDesktopApp", "ThemesGetByIdRequestOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ThemesGetByIdRequestOutput::Appearance>) {
  return {"TolvaneDesktopApp", "ThemesGetByIdRequestOutput.Appearance"};
}

}  // namespace tolvane
