/*
 * Derives identifiers, codes and unit symbols from a locale or from the user's preferred
 * languages. The preferred language and region codes both come from the first preferred language,
 * turned into an underscore form and cut into parts; with no preferred language they are empty
 * optionals.
 */
#include "TolvaneFoundation/Locale+Identifiers.hpp"

#include <string_view>
#include <vector>

#include "Foundation/TimeZone.hpp"

namespace Foundation {

namespace {

// The parts of the preferred identifier between "_", empty parts dropped.
std::vector<std::string> preferredParts() {
  std::vector<std::string> parts;
  auto identifier = preferredIdentifier();
  if (!identifier) return parts;
  // A view into identifier, which must stay alive until the loop ends; the parts are copied into
  // strings.
  std::string_view rest(*identifier);
  while (true) {
    auto cut = rest.find('_');
    auto part = rest.substr(0, cut);
    if (!part.empty()) parts.emplace_back(part);
    // Must come before the next line: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return parts;
}

}  // namespace

const Locale& posixLocale() {
  // Made on the first call and kept, so the returned reference stays valid.
  static const Locale locale("en_US_POSIX");
  return locale;
}

std::string bcp47IdentifierForRuntime(const Locale& locale) {
  Locale::Components components = locale.components();
  // Sets a field only when it is empty, so what the components already state wins over the value
  // passed in.
  auto fill = [](auto& field, auto value) {
    if (!field) field = std::move(value);
  };
  fill(components.calendar, locale.calendarIdentifier());
  fill(components.firstDayOfWeek, locale.firstDayOfWeek());
  fill(components.hourCycle, locale.hourCycle());
  // The time zone comes from the current TimeZone, not from the locale.
  fill(components.timeZone, TimeZone::current().identifier());
  fill(components.measurementSystem, locale.measurementSystem());
  fill(components.region, locale.region());
  fill(components.subdivision, locale.subdivision());
  fill(components.variant, locale.variant());
  fill(components.collation, locale.collation());
  fill(components.currency, locale.currency());
  return Locale::fromComponents(components).bcp47Identifier();
}

std::string string(const Locale& locale) {
  return locale.languageCode().value_or("Unknown Language") + "-" + locale.region().value_or("Unknown Region");
}

std::optional<std::string> preferredIdentifier() {
  auto languages = Locale::preferredLanguages();
  if (languages.empty()) return std::nullopt;
  std::string identifier = languages.front();
  // Turns "en-US" into "en_US", which preferredParts splits into "en" and "US".
  if (auto dash = identifier.find('-'); dash != std::string::npos) identifier[dash] = '_';
  return identifier;
}

std::optional<std::string> preferredLanguageCode() {
  auto parts = preferredParts();
  if (parts.empty()) return std::nullopt;
  return parts.front();
}

std::optional<std::string> preferredRegionCode() {
  auto parts = preferredParts();
  if (parts.empty()) return std::nullopt;
  return parts.back();
}

std::string unitMassSymbol(const Locale& locale) { return locale.preferredUnitSymbol(UnitDimension::mass); }
std::string unitTemperatureSymbol(const Locale& locale) {
  return locale.preferredUnitSymbol(UnitDimension::temperature);
}
std::string unitLengthSymbol(const Locale& locale) { return locale.preferredUnitSymbol(UnitDimension::length); }

}  // namespace Foundation
