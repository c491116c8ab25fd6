#include "TolvaneDesktopApp/Records/ThemesRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Appearance = ThemesGetByIdRequestOutput::Appearance;

constexpr RawTextTable<Appearance, 2> kAppearances{{{
    {Appearance::dark, "dark"},
    {Appearance::light, "light"},
}}};

}  // namespace

std::string_view rawValue(Appearance value) { return kAppearances.text(value); }
std::optional<Appearance> fromRawValue(Tag<Appearance>, std::string_view text) { return kAppearances.find(text); }

}  // namespace tolvane
