#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Meta = SettingsGetInternalExtensionSettingsRequestOutput::Meta;

constexpr RawTextTable<Meta::ResponseTime, 5> kResponseTimes{{{
    {Meta::ResponseTime::instant, "Instant"},
    {Meta::ResponseTime::quick, "Quick"},
    {Meta::ResponseTime::default_, "Default"},
    {Meta::ResponseTime::delayed, "Delayed"},
    {Meta::ResponseTime::extended, "Extended"},
}}};

constexpr RawTextTable<Meta::ExpansionMode, 3> kExpansionModes{{{
    {Meta::ExpansionMode::immediately, "Immediately"},
    {Meta::ExpansionMode::afterDelimiterKeeping, "AfterDelimiterKeeping"},
    {Meta::ExpansionMode::afterDelimiterDiscarding, "AfterDelimiterDiscarding"},
}}};

constexpr RawTextTable<Meta::InjectionDelay, 5> kInjectionDelays{{{
    {Meta::InjectionDelay::none, "None"},
    {Meta::InjectionDelay::short_, "Short"},
    {Meta::InjectionDelay::regular, "Regular"},
    {Meta::InjectionDelay::long_, "Long"},
    {Meta::InjectionDelay::extraLong, "ExtraLong"},
}}};

}  // namespace

std::string_view rawValue(Meta::ResponseTime value) { return kResponseTimes.text(value); }
std::optional<Meta::ResponseTime> fromRawValue(Tag<Meta::ResponseTime>, std::string_view text) {
  return kResponseTimes.find(text);
}
std::string_view rawValue(Meta::ExpansionMode value) { return kExpansionModes.text(value); }
std::optional<Meta::ExpansionMode> fromRawValue(Tag<Meta::ExpansionMode>, std::string_view text) {
  return kExpansionModes.find(text);
}
std::string_view rawValue(Meta::InjectionDelay value) { return kInjectionDelays.text(value); }
std::optional<Meta::InjectionDelay> fromRawValue(Tag<Meta::InjectionDelay>, std::string_view text) {
  return kInjectionDelays.find(text);
}

}  // namespace tolvane
