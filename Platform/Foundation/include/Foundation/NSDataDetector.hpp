#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// The platform's names.
// NOLINTBEGIN(readability-identifier-naming)
// The kinds of data a detector finds, with the platform's bits.
struct NSTextCheckingType {
  static constexpr std::uint64_t date = 1U << 3;
  static constexpr std::uint64_t link = 1U << 5;
  static constexpr std::uint64_t phoneNumber = 1U << 11;
};
// NOLINTEND(readability-identifier-naming)

// One match: its kind, its byte range in the text and its value (a date, a
// URL or a phone number's text, by kind).
struct NSTextCheckingResult {
  std::uint64_t resultType = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::optional<Date> date;
  std::optional<URL> url;
  std::optional<std::string> phoneNumber;
};

// Finds links, e-mail addresses (as "mailto:" links), phone numbers and
// dates in a UTF-8 text with regular expressions (ICU), in the manner of
// the platform's data detector:
//  - links: "http://", "https://" and "ftp://" URLs and "www." host names
//    (given "http://"); trailing sentence punctuation (not ":") is not
//    part of one;
//  - e-mail addresses, and "mailto:" links as written;
//  - dates: "2026-12-19" with an optional time ("T14:30", " 14:30:05",
//    with "Z" or an offset), "December 19, 2026" and "19 December 2026"
//    (full or three-letter English month names); a date without a time is
//    noon in the current time zone, a time without a zone is in it too;
//  - phone numbers: 7 to 15 digits in two to five groups split by spaces, dots or
//    dashes, with an optional "+" country code and an area code in
//    parentheses.
// Matches do not overlap: of two that do, the one that starts first (then
// the longer) wins. A plain value; any thread.
class NSDataDetector {
 public:
  // A detector for the kinds in `types`; nothing when no kind it knows is
  // asked for.
  static std::optional<NSDataDetector> dataDetectorWithTypes(std::uint64_t types);

  // The matches over the whole text, in text order.
  std::vector<NSTextCheckingResult> matchesInString(std::string_view text) const;

 private:
  explicit NSDataDetector(std::uint64_t types) : types_(types) {}
  std::uint64_t types_;
};

}  // namespace Foundation
