#include "TolvaneDesktopApp/Records/ThemesRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using ThemeAppearance = ThemesGetByIdRequestOutput::Appearance;

constexpr RawTextTable<ThemeAppearance, 2> kThemeAppearances{{{
    {ThemeAppearance::dark, "dark"},
    {ThemeAppearance::light, "light"},
}}};

}  // namespace

std::string_view rawValue(ThemeAppearance value) { return kThemeAppearances.text(value); }
std::optional<ThemeAppearance> fromRawValue(Tag<ThemeAppearance>, std::string_view text) {
  return kThemeAppearances.find(text);
}

}  // namespace tolvane
