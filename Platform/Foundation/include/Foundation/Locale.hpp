#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// The days of the week, numbered as the platform numbers them.
enum class Weekday { sunday = 1, monday, tuesday, wednesday, thursday, friday, saturday };

// The hour cycles of Unicode's locale extension ("h11", "h12", "h23", "h24").
enum class HourCycle { zeroToEleven, oneToTwelve, zeroToTwentyThree, oneToTwentyFour };

enum class MeasurementSystem { metric, us, uk };

// The dimensions whose preferred unit a locale names.
enum class UnitDimension { mass, temperature, length };

// A locale, named by its identifier ("en_US", "de_DE@calendar=buddhist").
// The autoupdating locale stands for the user's current locale and looks it
// up again at every use. A plain value, safe to share between threads; the
// data come from ICU.
class Locale {
 public:
  // The parts of a locale that its identifier states. Preferences left
  // absent take the locale's defaults when it is used.
  struct Components {
    std::optional<std::string> languageCode;    // "en"
    std::optional<std::string> script;          // "Hans"
    std::optional<std::string> languageRegion;  // "US"
    std::optional<std::string> calendar;        // ICU's name: "gregorian", "buddhist"
    std::optional<Weekday> firstDayOfWeek;
    std::optional<HourCycle> hourCycle;
    std::optional<std::string> timeZone;  // a zone identifier
    std::optional<MeasurementSystem> measurementSystem;
    std::optional<std::string> region;       // the region override: "US"
    std::optional<std::string> subdivision;  // "usca"
    std::optional<std::string> variant;      // "POSIX"
    std::optional<std::string> collation;    // "standard"
    std::optional<std::string> currency;     // "USD"
    std::optional<std::string> numberingSystem;
    bool operator==(const Components&) const = default;
  };

  // Makes a locale from an identifier in ICU's or in BCP 47 form ("en-US" and
  // "en_US" name the same locale).
  explicit Locale(std::string_view identifier);
  static Locale fromComponents(const Components& components);

  // Returns the user's current locale: the one a test set, else the host's
  // (LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" give "en_US_POSIX").
  static Locale current();
  static Locale autoupdatingCurrent() { return Locale(); }
  static void setCurrentForTesting(std::optional<Locale> locale);

  // The user's languages in BCP 47 form, most preferred first: the ones a
  // test set, else LANGUAGE (a colon-separated list), else the language of
  // the host's locale ("en" for "C" and "POSIX").
  static std::vector<std::string> preferredLanguages();
  static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

  // The canonical identifier in ICU's form: "en_US", "en_US_POSIX",
  // "zh_Hans_CN@calendar=chinese".
  std::string identifier() const;
  // The identifier in BCP 47 form: "en-US", "en-US-u-va-posix".
  std::string bcp47Identifier() const;
  bool isAutoupdating() const { return !identifier_; }

  // The parts the identifier states.
  Components components() const;

  std::optional<std::string> languageCode() const;
  std::optional<std::string> script() const;
  // The region: the override when there is one, else the language's region.
  std::optional<std::string> region() const;
  std::optional<std::string> subdivision() const;
  std::optional<std::string> variant() const;

  // The preferences, stated or the locale's defaults.
  std::string calendarIdentifier() const;
  Weekday firstDayOfWeek() const;
  HourCycle hourCycle() const;
  MeasurementSystem measurementSystem() const;
  std::string collation() const;
  std::optional<std::string> currency() const;

  // The symbol of the unit that the locale prefers for general use of a
  // dimension ("kg" or "lb", "°C" or "°F", "m" or "ft"): ICU's unit
  // preference for one base unit (kilogram, degree Celsius, metre).
  std::string preferredUnitSymbol(UnitDimension dimension) const;

  bool operator==(const Locale&) const = default;

 private:
  Locale() = default;
  std::optional<std::string> identifier_;
};

}  // namespace Foundation
