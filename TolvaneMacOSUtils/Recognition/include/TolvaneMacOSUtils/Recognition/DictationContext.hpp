#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// What the dictation feature knows of a text and the frontmost
// application; encoded with its field names as keys, the name left out
// when absent and every list written, also when empty.
struct DictationContext {
  std::optional<std::string> frontmostAppName = {};
  std::vector<std::string> personalNames = {};
  std::vector<std::string> placeNames = {};
  std::vector<std::string> organizationNames = {};
  // Absolute link texts.
  std::vector<std::string> urls = {};
  // Addresses without "mailto:".
  std::vector<std::string> emails = {};
  std::vector<std::string> phoneNumbers = {};
  // ISO 8601 internet date-time texts.
  std::vector<std::string> dates = {};
  // Nouns and adjectives.
  std::vector<std::string> otherTerms = {};

  bool operator==(const DictationContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(DictationContext, (),
                      (frontmostAppName, personalNames, placeNames, organizationNames, urls, emails, phoneNumbers,
                       dates, otherTerms))

}  // namespace tolvane
