#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

// JSON text to values and back, with the platform JSON serialisation's
// options and errors, on Boost.JSON.
namespace tolvane::JSONSerialization {

struct ReadingOptions {
  // A bare string, number, Boolean or null is a whole document.
  bool fragmentsAllowed = false;
};

struct WritingOptions {
  bool prettyPrinted = false;
  bool sortedKeys = false;
  // A value that is neither an object nor an array may be written.
  bool fragmentsAllowed = false;
  bool withoutEscapingSlashes = false;
};

// Parses `text` as JSON. Nesting deeper than 256 levels, anything that is
// not one JSON document, and (without `fragmentsAllowed`) a top level that is
// neither an object nor an array throw the platform's reading error
// (`NSCocoaErrorDomain` 3840).
boost::json::value jsonObject(std::string_view text, ReadingOptions options = {});

// Writes `value` as JSON text ("/" as "\/" unless told otherwise). A top
// level that is neither an object nor an array (without
// `fragmentsAllowed`) or a number that is not finite throws the platform's
// writing error (`NSCocoaErrorDomain` 3851); text that is not UTF-8 throws
// `NSCocoaErrorDomain` 1, "Invalid JSON data".
std::string string(const boost::json::value& value, WritingOptions options = {});

}  // namespace tolvane::JSONSerialization
