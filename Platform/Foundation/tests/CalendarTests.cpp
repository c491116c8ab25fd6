/*
 * Tests time zones, locales and calendars, and how the current ones follow the host's settings.
 * Some tests replace the current locale, zone or languages through the ForTesting setters, others
 * set the environment variables through EnvironmentScope. Both are state shared by the whole
 * process, so a test must undo its change before the next one runs. Passing std::nullopt to a
 * setter ends the replacement.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "Foundation/Calendar.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

using namespace Foundation;

namespace {

TEST(TimeZoneTest, KnownZonesAndTheirOffsets) {
  auto berlin = TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(berlin);
  EXPECT_EQ(berlin->identifier(), "Europe/Berlin");
  // 15 January and 15 July 2026, noon UTC.
  EXPECT_EQ(berlin->secondsFromGMT(Date::fromTimeIntervalSince1970(1768478400)), 3600);
  // Summer time adds an hour: 7200 seconds against 3600 in January.
  EXPECT_EQ(berlin->secondsFromGMT(Date::fromTimeIntervalSince1970(1784116800)), 7200);
  EXPECT_EQ(TimeZone::named("Mars/Olympus"), std::nullopt);
  EXPECT_EQ(TimeZone::named(""), std::nullopt);
  EXPECT_EQ(TimeZone::fromAbbreviation("UTC"), TimeZone::gmt());
  EXPECT_EQ(TimeZone::fromAbbreviation("XYZ"), std::nullopt);
}

TEST(TimeZoneTest, TheAutoupdatingZoneFollowsTheCurrentOne) {
  // Taken before the zone is replaced, and never assigned again. The later checks can only pass if
  // it looks up the current zone at each call.
  TimeZone following = TimeZone::autoupdatingCurrent();
  TimeZone::setCurrentForTesting(*TimeZone::named("Asia/Tokyo"));
  EXPECT_EQ(following.identifier(), "Asia/Tokyo");
  EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
  TimeZone::setCurrentForTesting(*TimeZone::named("America/Denver"));
  EXPECT_EQ(following.identifier(), "America/Denver");
  TimeZone::setCurrentForTesting(std::nullopt);
}

TEST(LocaleTest, ComponentsHoldOnlyWhatTheIdentifierStates) {
  // The part after "-u-" holds Unicode extension keys: ca is the calendar, fw the first weekday,
  // hc the hour cycle and rg the region whose conventions apply.
  Locale locale("zh-Hans-CN-u-ca-chinese-fw-mon-hc-h23-rg-twzzzz");
  auto components = locale.components();
  EXPECT_EQ(components.languageCode, "zh");
  EXPECT_EQ(components.script, "Hans");
  EXPECT_EQ(components.languageRegion, "CN");
  EXPECT_EQ(components.calendar, "chinese");
  EXPECT_EQ(components.firstDayOfWeek, Weekday::monday);
  EXPECT_EQ(components.hourCycle, HourCycle::zeroToTwentyThree);
  // The rg key overrides the region, so it is TW, while the language's own region above stays CN.
  EXPECT_EQ(components.region, "TW");
  EXPECT_EQ(components.currency, std::nullopt);
  EXPECT_EQ(locale.region(), "TW");
  EXPECT_EQ(Locale::fromComponents(components), locale);

  Locale plain("en_US");
  // The identifier states no calendar, so the component is empty, yet the locale itself still
  // answers with the usual one for its region.
  EXPECT_EQ(plain.components().calendar, std::nullopt);
  EXPECT_EQ(plain.calendarIdentifier(), "gregorian");
  EXPECT_EQ(plain.firstDayOfWeek(), Weekday::sunday);
  EXPECT_EQ(plain.hourCycle(), HourCycle::oneToTwelve);
  EXPECT_EQ(plain.measurementSystem(), MeasurementSystem::us);
  EXPECT_EQ(plain.currency(), "USD");
  EXPECT_EQ(plain.collation(), "standard");
  EXPECT_EQ(Locale("en_US_POSIX").variant(), "POSIX");
  EXPECT_EQ(Locale("en-US").identifier(), "en_US");
}

// Clears the locale variables, sets the given ones for one test and
// restores them all.
class EnvironmentScope {
 public:
  EnvironmentScope(std::initializer_list<std::pair<const char*, const char*>> values) {
    // The cleared variables come first, so settings of the host that a test does not name cannot
    // influence the result.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      scopes_.push_back(std::make_unique<tolvane::testing::ScopedEnvironment>(name, nullptr));
    }
    for (const auto& [name, value] : values) {
      scopes_.push_back(std::make_unique<tolvane::testing::ScopedEnvironment>(name, value));
    }
  }
  ~EnvironmentScope() {
    // Restored newest first, so a variable set twice gets its first value back.
    while (!scopes_.empty()) scopes_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<tolvane::testing::ScopedEnvironment>> scopes_;
};

TEST(LocaleTest, TheHostsLocaleAndLanguagesComeFromTheLocaleVariables) {
  {
    // LANG decides the current locale and LANGUAGE the list of languages. The empty entry between
    // the two colons is skipped, and underscores become hyphens.
    EnvironmentScope environment{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de_AT:en::zh_Hans_CN"}};
    EXPECT_EQ(Locale::current().identifier(), "de_DE");
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de-AT", "en", "zh-Hans-CN"}));
  }
  {
    // LC_ALL wins over LANG, and without LANGUAGE the locale's own language is the only one
    // preferred.
    EnvironmentScope environment{{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", "fr_CA.UTF-8"}};
    EXPECT_EQ(Locale::current().identifier(), "fr_CA");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"fr-CA"});
  }
  {
    // The C locale ignores LANGUAGE, as the C library does.
    EnvironmentScope environment{{"LANG", "C"}, {"LANGUAGE", "de"}};
    EXPECT_EQ(Locale::current().identifier(), "en_US_POSIX");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en"});
  }
  // An empty list is a replacement too, unlike std::nullopt, which restores the host's languages.
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{});
  EXPECT_TRUE(Locale::preferredLanguages().empty());
  Locale::setPreferredLanguagesForTesting(std::nullopt);
}

TEST(CalendarTest, KnownKindsOnly) {
  EXPECT_TRUE(Calendar::named("gregorian"));
  EXPECT_TRUE(Calendar::named("chinese"));
  EXPECT_EQ(Calendar::named("nonsense"), std::nullopt);
  // The ISO 8601 calendar keeps its own weeks whatever the locale says.
  Locale::setCurrentForTesting(Locale("en_US"));
  auto iso = Calendar::named("iso8601");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->identifier(), "iso8601");
  // Weekdays count from Sunday as 1, so 2 is Monday, where en_US alone would give Sunday.
  EXPECT_EQ(iso->firstWeekday(), 2);
  EXPECT_EQ(iso->minimumDaysInFirstWeek(), 4);
  // A stated first weekday wins over the locale's.
  Locale::setCurrentForTesting(Locale("en_US@fw=wed"));
  // Wednesday, counted from Sunday as 1.
  EXPECT_EQ(Calendar::named("gregorian")->firstWeekday(), 4);
  Locale::setCurrentForTesting(std::nullopt);
}

TEST(CalendarTest, TheCurrentCalendarIsTheLocalesKindInTheCurrentZone) {
  Locale::setCurrentForTesting(Locale("th_TH"));
  // The zone matters for the year checked below: 00:30 in Bangkok is still 17:30 on 31 December
  // 2025 in UTC. The Buddhist year is 2026 + 543 = 2569, and reading the date in UTC would give
  // 2568.
  TimeZone::setCurrentForTesting(*TimeZone::named("Asia/Bangkok"));
  Calendar calendar = Calendar::current();
  EXPECT_EQ(calendar.identifier(), "buddhist");
  EXPECT_EQ(calendar.timeZone().identifier(), "Asia/Bangkok");
  // 1 January 2026 00:30 in Bangkok is Buddhist year 2569.
  EXPECT_EQ(calendar.component(Calendar::Component::year, Date::fromTimeIntervalSince1970(1767202200)), 2569);
  // Created while the Thai locale is in force, so "gregorian" below shows that it follows the
  // change.
  Calendar following = Calendar::autoupdatingCurrent();
  Locale::setCurrentForTesting(Locale("en_US"));
  EXPECT_EQ(following.identifier(), "gregorian");
  Locale::setCurrentForTesting(std::nullopt);
  TimeZone::setCurrentForTesting(std::nullopt);
}

}  // namespace
