/*
 * Turns locale identifiers into components and regional preferences, with ICU as the parser and
 * the source of defaults. The preference queries rebuild an icu::Locale from the identifier, read
 * a stated keyword first and otherwise ask ICU. A locale without a stored identifier resolves
 * through the current one, which comes from a test override or from the host's environment
 * variables. The two overrides are process-wide state behind one mutex. Components travel to and
 * from an identifier through the same keywords, so both directions must stay in step.
 */
#include "Foundation/Locale.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/ulocdata.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "ICUSupport.hpp"

namespace Foundation {

namespace {

// Guards both overrides below. Their accessors hand out references, so a caller must hold this
// mutex while it uses one and copy the value out before unlocking.
std::mutex& localeOverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<Locale>& currentLocaleOverride() {
  static std::optional<Locale> locale;
  return locale;
}
std::optional<std::vector<std::string>>& languagesOverride() {
  static std::optional<std::vector<std::string>> languages;
  return languages;
}

// "de_DE.UTF-8@euro" gives "de_DE"; "C" and "POSIX" give nothing.
std::optional<std::string> localeFromEnvironmentValue(std::string_view value) {
  std::string text(value.substr(0, value.find_first_of(".@")));
  if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
  return text;
}

std::optional<std::string> hostLocaleVariable() {
  // The order is the POSIX precedence for messages, and an empty variable counts as unset. The
  // first non-empty value wins even when it is "C": with LC_ALL=C and LANG=de_DE.UTF-8 the result
  // is "C", and LANG is not consulted.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

std::string hostLocaleIdentifier() {
  auto variable = hostLocaleVariable();
  if (!variable) return "en_US_POSIX";
  return localeFromEnvironmentValue(*variable).value_or("en_US_POSIX");
}

std::string lowercased(std::string text) {
  // The unsigned char parameter matters, because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
std::string uppercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::optional<std::string> keyword(const icu::Locale& locale, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  auto value = locale.getKeywordValue<std::string>(name, status);
  if (U_FAILURE(status) || value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> nonEmpty(const char* text) {
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

// Each table is read both ways: nameOf() writes the keyword's value and caseNamed() reads it back,
// so a changed text changes both what is written and what is understood.
constexpr std::pair<Weekday, const char*> kWeekdayNames[] = {
    {Weekday::sunday, "sun"},   {Weekday::monday, "mon"}, {Weekday::tuesday, "tue"},  {Weekday::wednesday, "wed"},
    {Weekday::thursday, "thu"}, {Weekday::friday, "fri"}, {Weekday::saturday, "sat"},
};
constexpr std::pair<HourCycle, const char*> kHourCycleNames[] = {
    {HourCycle::zeroToEleven, "h11"},
    {HourCycle::oneToTwelve, "h12"},
    {HourCycle::zeroToTwentyThree, "h23"},
    {HourCycle::oneToTwentyFour, "h24"},
};
constexpr std::pair<MeasurementSystem, const char*> kMeasurementNames[] = {
    {MeasurementSystem::metric, "metric"},
    {MeasurementSystem::us, "ussystem"},
    {MeasurementSystem::uk, "uksystem"},
};

template <class E, std::size_t N>
std::optional<E> caseNamed(const std::pair<E, const char*> (&table)[N], const std::optional<std::string>& name) {
  // The match is exact and case-sensitive. An absent or unknown name gives nothing, so with
  // "hours=h99" hourCycle() goes on to ICU's default as if nothing were stated.
  if (!name) return std::nullopt;
  for (const auto& [value, text] : table) {
    if (*name == text) return value;
  }
  return std::nullopt;
}
template <class E, std::size_t N>
const char* nameOf(const std::pair<E, const char*> (&table)[N], E value) {
  for (const auto& [candidate, text] : table) {
    if (candidate == value) return text;
  }
  return "";
}

// The region named by an "rg" value: "uszzzz" and "usca" give "US".
std::optional<std::string> regionOfOverride(const std::optional<std::string>& value) {
  if (!value || value->size() < 2) return std::nullopt;
  return uppercased(value->substr(0, 2));
}

}  // namespace

Locale::Locale(std::string_view identifier) {
  std::string text(identifier);
  icu::Locale locale;
  // Only text with a hyphen and neither "_" nor "@" is taken as a language tag, so "zh-Hant-TW"
  // goes through forLanguageTag and "de_DE@currency=usd" does not. A tag ICU rejects falls back to
  // the plain constructor.
  if (text.find('-') != std::string::npos && text.find_first_of("_@") == std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    locale = icu::Locale::forLanguageTag(text, status);
    if (U_FAILURE(status)) locale = icu::Locale(text.c_str());
  } else {
    locale = icu::Locale(text.c_str());
  }
  // Storing ICU's own form makes spellings agree: "de-DE" is kept as "de_DE".
  identifier_ = locale.getName();
}

Locale Locale::fromComponents(const Components& components) {
  std::string name = components.languageCode.value_or("");
  if (components.script) name += "_" + *components.script;
  // A variant needs the region's place held even when there is no region, or it would be read in
  // the wrong position: "en" with the variant "posix" becomes "en__POSIX".
  if (components.languageRegion || components.variant) name += "_" + components.languageRegion.value_or("");
  if (components.variant) name += "_" + uppercased(*components.variant);
  icu::Locale locale(name.c_str());
  auto set = [&](const char* key, const std::optional<std::string>& value) {
    if (!value) return;
    // A fresh status for each keyword keeps one rejected value from blocking the rest, because ICU
    // calls do nothing once given a failed status.
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue(key, value->c_str(), status);
  };
  set("calendar", components.calendar);
  set("collation", components.collation);
  set("currency", components.currency ? std::optional(lowercased(*components.currency)) : std::nullopt);
  if (components.firstDayOfWeek) set("fw", nameOf(kWeekdayNames, *components.firstDayOfWeek));
  if (components.hourCycle) set("hours", nameOf(kHourCycleNames, *components.hourCycle));
  if (components.measurementSystem) set("measure", nameOf(kMeasurementNames, *components.measurementSystem));
  set("numbers", components.numberingSystem);
  // A region override is stored with "zzzz" in the subdivision's place: "US" becomes "rg=uszzzz".
  // It stays apart from languageRegion, which is part of the name itself.
  if (components.region) set("rg", lowercased(*components.region) + "zzzz");
  set("sd", components.subdivision);
  set("timezone", components.timeZone);
  return Locale(std::string_view(locale.getName()));
}

Locale Locale::current() {
  {
    std::lock_guard lock(localeOverrideMutex());
    if (currentLocaleOverride()) return *currentLocaleOverride();
  }
  return Locale(hostLocaleIdentifier());
}

void Locale::setCurrentForTesting(std::optional<Locale> locale) {
  // identifier() falls back to current() when no identifier is stored, so an override of that kind
  // would call itself without end. An autoupdating locale therefore clears the override.
  if (locale && locale->isAutoupdating()) locale = std::nullopt;
  std::lock_guard lock(localeOverrideMutex());
  currentLocaleOverride() = std::move(locale);
}

std::vector<std::string> Locale::preferredLanguages() {
  {
    std::lock_guard lock(localeOverrideMutex());
    if (languagesOverride()) return *languagesOverride();
  }
  std::vector<std::string> languages;
  // The language, script and region of an identifier as a language tag.
  auto toTag = [](const std::string& identifier) {
    icu::Locale locale(identifier.c_str());
    std::string base = locale.getLanguage();
    if (*locale.getScript()) base += std::string("_") + locale.getScript();
    if (*locale.getCountry()) base += std::string("_") + locale.getCountry();
    UErrorCode status = U_ZERO_ERROR;
    auto tag = icu::Locale(base.c_str()).toLanguageTag<std::string>(status);
    return U_FAILURE(status) ? std::string() : tag;
  };
  // LANGUAGE counts only when the host variable names a real locale; with "C" or "POSIX" it is
  // ignored, as in gettext. With LANG=de_AT.UTF-8, the list "de_AT:C:fr" gives "de-AT" and "fr":
  // the "C" entry yields no locale and is skipped.
  if (const char* list = std::getenv("LANGUAGE");
      list && *list && hostLocaleVariable() && localeFromEnvironmentValue(*hostLocaleVariable())) {
    std::string_view rest(list);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      auto entry = localeFromEnvironmentValue(rest.substr(0, colon));
      if (entry) {
        auto tag = toTag(*entry);
        if (!tag.empty() && tag != "und") languages.push_back(tag);
      }
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // Unless an override is set, the result has at least one entry: the host locale's tag, or "en"
  // when there is none or ICU reports "und".
  if (languages.empty()) {
    auto identifier = hostLocaleVariable() ? localeFromEnvironmentValue(*hostLocaleVariable()) : std::nullopt;
    auto tag = identifier ? toTag(*identifier) : std::string();
    languages.push_back(tag.empty() || tag == "und" ? "en" : tag);
  }
  return languages;
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
  std::lock_guard lock(localeOverrideMutex());
  languagesOverride() = std::move(languages);
}

// Without a stored identifier this asks current() on each call, so the answer can change between
// two calls when the override or the environment does.
std::string Locale::identifier() const { return identifier_ ? *identifier_ : current().identifier(); }

std::string Locale::bcp47Identifier() const {
  UErrorCode status = U_ZERO_ERROR;
  auto tag = icu_support::icuLocale(*this).toLanguageTag<std::string>(status);
  return U_FAILURE(status) ? std::string("und") : tag;
}

// Fills in what the identifier states and adds no regional default. The currency is turned back to
// upper case because fromComponents() stores it in lower case.
Locale::Components Locale::components() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  Components components;
  components.languageCode = nonEmpty(locale.getLanguage());
  components.script = nonEmpty(locale.getScript());
  components.languageRegion = nonEmpty(locale.getCountry());
  components.variant = nonEmpty(locale.getVariant());
  components.calendar = keyword(locale, "calendar");
  components.collation = keyword(locale, "collation");
  if (auto currency = keyword(locale, "currency")) components.currency = uppercased(*currency);
  components.firstDayOfWeek = caseNamed(kWeekdayNames, keyword(locale, "fw"));
  components.hourCycle = caseNamed(kHourCycleNames, keyword(locale, "hours"));
  components.measurementSystem = caseNamed(kMeasurementNames, keyword(locale, "measure"));
  components.numberingSystem = keyword(locale, "numbers");
  components.region = regionOfOverride(keyword(locale, "rg"));
  components.subdivision = keyword(locale, "sd");
  components.timeZone = keyword(locale, "timezone");
  return components;
}

std::optional<std::string> Locale::languageCode() const { return components().languageCode; }
std::optional<std::string> Locale::script() const { return components().script; }
std::optional<std::string> Locale::region() const {
  auto parts = components();
  // The override wins: "en_US@rg=gbzzzz" gives "GB", while "en_US" gives "US".
  return parts.region ? parts.region : parts.languageRegion;
}
std::optional<std::string> Locale::subdivision() const { return components().subdivision; }
std::optional<std::string> Locale::variant() const { return components().variant; }

std::string Locale::calendarIdentifier() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  if (auto stated = keyword(locale, "calendar")) return *stated;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || !calendar) return "gregorian";
  return calendar->getType();
}

Weekday Locale::firstDayOfWeek() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  if (auto stated = caseNamed(kWeekdayNames, keyword(locale, "fw"))) return *stated;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || !calendar) return Weekday::sunday;
  auto day = calendar->getFirstDayOfWeek(status);
  // The range check comes first, and the cast needs Weekday's numbers to equal ICU's, 1 for Sunday
  // to 7 for Saturday.
  if (U_FAILURE(status) || day < UCAL_SUNDAY || day > UCAL_SATURDAY) return Weekday::sunday;
  return static_cast<Weekday>(day);
}

HourCycle Locale::hourCycle() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  if (auto stated = caseNamed(kHourCycleNames, keyword(locale, "hours"))) return *stated;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return HourCycle::zeroToTwentyThree;
  switch (generator->getDefaultHourCycle(status)) {
    case UDAT_HOUR_CYCLE_11:
      return HourCycle::zeroToEleven;
    case UDAT_HOUR_CYCLE_12:
      return HourCycle::oneToTwelve;
    case UDAT_HOUR_CYCLE_24:
      return HourCycle::oneToTwentyFour;
    default:
      return HourCycle::zeroToTwentyThree;
  }
}

MeasurementSystem Locale::measurementSystem() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  if (auto stated = caseNamed(kMeasurementNames, keyword(locale, "measure"))) return *stated;
  UErrorCode status = U_ZERO_ERROR;
  auto system = ulocdata_getMeasurementSystem(locale.getName(), &status);
  if (U_FAILURE(status)) return MeasurementSystem::metric;
  switch (system) {
    case UMS_US:
      return MeasurementSystem::us;
    case UMS_UK:
      return MeasurementSystem::uk;
    default:
      return MeasurementSystem::metric;
  }
}

std::string Locale::collation() const {
  return keyword(icu_support::icuLocale(*this), "collation").value_or("standard");
}

std::optional<std::string> Locale::currency() const {
  icu::Locale locale = icu_support::icuLocale(*this);
  if (auto stated = keyword(locale, "currency")) return uppercased(*stated);
  // The default currency follows from a region, so a bare language such as "de" gives nothing,
  // while "de_DE" goes on to "EUR".
  if (!*locale.getCountry() && !keyword(locale, "rg")) return std::nullopt;
  UChar code[4] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucurr_forLocale(locale.getName(), code, 4, &status);
  if (U_FAILURE(status) || length <= 0) return std::nullopt;
  return icu_support::utf8(icu::UnicodeString(code, length));
}

// Formats the number 1 in a metric unit with the "default" usage, which lets ICU convert to the
// unit the locale prefers, then cuts the unit's text out of the result. For en_US, 1 °C is shown
// in Fahrenheit, so the symbol is "°F". A failure at any step gives an empty string.
std::string Locale::preferredUnitSymbol(UnitDimension dimension) const {
  icu::MeasureUnit unit;
  switch (dimension) {
    case UnitDimension::mass:
      unit = icu::MeasureUnit::getKilogram();
      break;
    case UnitDimension::temperature:
      unit = icu::MeasureUnit::getCelsius();
      break;
    case UnitDimension::length:
      unit = icu::MeasureUnit::getMeter();
      break;
  }
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = icu::number::NumberFormatter::withLocale(icu_support::icuLocale(*this))
                       .unit(unit)
                       .usage("default")
                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                       .formatDouble(1, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text = formatted.toString(status);
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_MEASURE_UNIT_FIELD);
  if (!formatted.nextPosition(position, status) || U_FAILURE(status)) return {};
  return icu_support::utf8(text.tempSubStringBetween(position.getStart(), position.getLimit()));
}

namespace icu_support {

// Goes through identifier(), so a locale without a stored one is resolved at the moment of the
// call.
icu::Locale icuLocale(const Locale& locale) { return icu::Locale(locale.identifier().c_str()); }

}  // namespace icu_support

}  // namespace Foundation
