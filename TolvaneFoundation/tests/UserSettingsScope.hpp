#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/Calendar.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/TimeZone.hpp"

namespace tolvane::test {

// Fixes the user's locale, time zone, calendar and preferred languages for
// one test, and hands them back to the host when it ends.
class UserSettingsScope {
 public:
  UserSettingsScope(const char* locale, const char* zone, std::vector<std::string> languages = {"en-US"},
                    const char* calendar = "gregorian") {
    Foundation::Locale::setCurrentForTesting(Foundation::Locale(locale));
    Foundation::TimeZone::setCurrentForTesting(*Foundation::TimeZone::named(zone));
    Foundation::Locale::setPreferredLanguagesForTesting(std::move(languages));
    Foundation::Calendar::setCurrentForTesting(*Foundation::Calendar::named(calendar));
  }
  ~UserSettingsScope() {
    Foundation::Calendar::setCurrentForTesting(std::nullopt);
    Foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
    Foundation::TimeZone::setCurrentForTesting(std::nullopt);
    Foundation::Locale::setCurrentForTesting(std::nullopt);
  }
  UserSettingsScope(const UserSettingsScope&) = delete;
  UserSettingsScope& operator=(const UserSettingsScope&) = delete;
};

}  // namespace tolvane::test
