/*
 * Pins down the exact texts made from a locale: full BCP 47 identifiers, language and region
 * labels, preferred-language codes and unit symbols. Two tests run tables of inputs through free
 * functions and compare the results as text. The last two turn a platform string into a coding key
 * and show that a null one ends the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneFoundation/CodingIndex+CFString.hpp"
#include "TolvaneFoundation/Locale+Identifiers.hpp"
#include "UserSettingsScope.hpp"

using namespace Foundation;

namespace {

TEST(LocaleIdentifiersTest, BCP47IdentifiersStateEveryPreference) {
  // The zone given here is what appears as tz-usnyc in the rows that state none; the row with
  // timezone=Europe/Berlin gives tz-deber instead.
  tolvane::test::UserSettingsScope settings{"en_US", "America/New_York"};
  struct Case {
    const char* locale;
    const char* identifier;
  };
  const Case cases[] = {
      {"en_US", "en-US-u-ca-gregory-co-standard-cu-usd-fw-sun-hc-h12-ms-ussystem-rg-uszzzz-tz-usnyc"},
      {"de_DE", "de-DE-u-ca-gregory-co-standard-cu-eur-fw-mon-hc-h23-ms-metric-rg-dezzzz-tz-usnyc"},
      {"en_GB", "en-GB-u-ca-gregory-co-standard-cu-gbp-fw-mon-hc-h23-ms-uksystem-rg-gbzzzz-tz-usnyc"},
      {"en_US_POSIX", "en-US-u-ca-gregory-co-standard-cu-usd-fw-sun-hc-h12-ms-ussystem-rg-uszzzz-tz-usnyc-va-posix"},
      // No region: no region, currency or regional week.
      {"fr", "fr-u-ca-gregory-co-standard-fw-mon-hc-h23-ms-metric-tz-usnyc"},
      // Stated preferences stay as stated.
      {"ja_JP@calendar=japanese", "ja-JP-u-ca-japanese-co-standard-cu-jpy-fw-sun-hc-h23-ms-metric-rg-jpzzzz-tz-usnyc"},
      {"en_US@hours=h23;measure=metric;timezone=Europe/Berlin",
       "en-US-u-ca-gregory-co-standard-cu-usd-fw-sun-hc-h23-ms-metric-rg-uszzzz-tz-deber"},
      {"en-US-u-fw-mon-cu-eur", "en-US-u-ca-gregory-co-standard-cu-eur-fw-mon-hc-h12-ms-ussystem-rg-uszzzz-tz-usnyc"},
  };
  for (const auto& c : cases) EXPECT_EQ(bcp47IdentifierForRuntime(Locale(c.locale)), c.identifier) << c.locale;
}

TEST(LocaleIdentifiersTest, LanguageAndRegionTexts) {
  EXPECT_EQ(string(Locale("en_US")), "en-US");
  EXPECT_EQ(string(Locale("fr")), "fr-Unknown Region");
  EXPECT_EQ(string(Locale("")), "Unknown Language-Unknown Region");
  // The rg keyword wins over the region in the identifier, so en_US with rg=gbzzzz reads as GB.
  EXPECT_EQ(string(Locale("en_US@rg=gbzzzz")), "en-GB");
  EXPECT_EQ(posixLocale().identifier(), "en_US_POSIX");
  // Compares addresses: both calls must return the same object, not equal copies.
  EXPECT_EQ(&posixLocale(), &posixLocale());
}

TEST(LocaleIdentifiersTest, PreferredLanguageAndRegionCodes) {
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> identifier, language, region;
  };
  // The split is at the first hyphen only, so "zh-Hans-CN" gives "zh" and "Hans-CN". Without a
  // hyphen the whole text serves as both codes, as with "fr".
  const Case cases[] = {
      {{"pt-BR", "en"}, "pt_BR", "pt", "BR"},   {{"fr"}, "fr", "fr", "fr"},
      {{"en-GB"}, "en_GB", "en", "GB"},         {{"zh-Hans-CN"}, "zh_Hans-CN", "zh", "Hans-CN"},
      {{"-"}, "_", std::nullopt, std::nullopt}, {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Locale::setPreferredLanguagesForTesting(c.languages);
    // The last row has no languages, and front() on an empty vector is undefined.
    auto label = c.languages.empty() ? std::string("none") : c.languages.front();
    EXPECT_EQ(preferredIdentifier(), c.identifier) << label;
    EXPECT_EQ(preferredLanguageCode(), c.language) << label;
    EXPECT_EQ(preferredRegionCode(), c.region) << label;
  }
  // The setter is static, so the last row's empty list would otherwise stay in force for later
  // tests.
  Locale::setPreferredLanguagesForTesting(std::nullopt);
}

TEST(LocaleIdentifiersTest, UnitSymbolsFollowTheLocale) {
  EXPECT_EQ(unitMassSymbol(Locale("en_US")), "lb");
  EXPECT_EQ(unitTemperatureSymbol(Locale("en_US")), "\u00B0F");
  EXPECT_EQ(unitLengthSymbol(Locale("en_US")), "ft");
  EXPECT_EQ(unitMassSymbol(Locale("de_DE")), "kg");
  EXPECT_EQ(unitTemperatureSymbol(Locale("de_DE")), "\u00B0C");
  EXPECT_EQ(unitLengthSymbol(Locale("de_DE")), "m");
}

TEST(CodingIndexCFStringTest, APlatformStringBecomesATextKey) {
  CoreFoundation::CFStringRef title = "AXTitle";
  EXPECT_EQ(tolvane::codingIndex(title), tolvane::CodingIndex("AXTitle"));
  EXPECT_EQ(tolvane::codingIndex("12").stringValue(), "12");
  // Text made of digits stays a string key and does not turn into a number.
  EXPECT_TRUE(std::holds_alternative<tolvane::CodingIndex::String>(tolvane::codingIndex("12").kind));
}

TEST(CodingIndexCFStringDeathTest, AMissingStringStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(tolvane::codingIndex(nullptr), "A coding index needs a platform string");
}

}  // namespace
