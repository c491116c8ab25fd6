#pragma once

#include <optional>
#include <string>

#include "Foundation/Locale.hpp"

// The user's locale and preferred languages as the identifiers and codes
// other components expect. Safe from any thread.
namespace Foundation {

// The shared "en_US_POSIX" locale, made once.
const Locale& posixLocale();

// The identifier in BCP 47 form with every preference made explicit: the
// calendar, first weekday, hour cycle, time zone (the current one),
// measurement system, region, subdivision, variant, collation and currency
// that the locale leaves unstated are filled from its own values (region,
// subdivision, variant and currency stay absent when it has none); the
// numbering system is not filled. "en-US-u-ca-gregory-co-standard-cu-usd-
// fw-sun-hc-h12-ms-ussystem-rg-uszzzz-tz-usnyc".
std::string bcp47IdentifierForRuntime(const Locale& locale);

// "<language>-<region>": "en-US"; "Unknown Language" and "Unknown Region"
// stand for missing parts.
std::string string(const Locale& locale);

// The first preferred language with its first "-" replaced by "_" ("en-GB"
// gives "en_GB", "zh-Hans-CN" gives "zh_Hans-CN"); nothing without one.
std::optional<std::string> preferredIdentifier();
// `preferredIdentifier()` split at every "_" (empty parts dropped): the
// first part ("en"), and the last part ("GB"; "en" for "en"; "Hans-CN" for
// "zh_Hans-CN").
std::optional<std::string> preferredLanguageCode();
std::optional<std::string> preferredRegionCode();

// The symbol of the unit the locale prefers for mass, temperature and
// length ("kg" / "lb", "°C" / "°F", "m" / "ft").
std::string unitMassSymbol(const Locale& locale);
std::string unitTemperatureSymbol(const Locale& locale);
std::string unitLengthSymbol(const Locale& locale);

}  // namespace Foundation
