/*
 * Parses JSON text into a value and writes a value back as text, with Cocoa-style errors for what
 * it refuses. Reading relies on the parser for syntax and adds a test of the top-level kind.
 * Writing tests the whole value before any output is made, so a refused value yields an error and
 * no partial text.
 */
#include "TolvaneFoundation/JSONSerialization+String.hpp"

#include <boost/json/parse.hpp>

#include <cmath>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "UTF8Scalars.hpp"

namespace tolvane::JSONSerialization {

namespace {

namespace json = boost::json;

constexpr std::int64_t kPropertyListReadCorruptError = 3840;
constexpr std::int64_t kPropertyListWriteInvalidError = 3851;

// The specific reason goes under the debug key, while the localized description is the same for
// every reading error.
[[noreturn]] void throwReadingError(const std::string& reason) {
  throw Foundation::NSError(NSCocoaErrorDomain, kPropertyListReadCorruptError,
                            {{Foundation::NSLocalizedDescriptionKey,
                              "The data couldn\u2019t be read because it isn\u2019t in the correct format."},
                             {Foundation::NSDebugDescriptionErrorKey, reason}});
}

[[noreturn]] void throwWritingError(const std::string& reason) {
  throw Foundation::NSError(NSCocoaErrorDomain, kPropertyListWriteInvalidError,
                            {{Foundation::NSDebugDescriptionErrorKey, reason}});
}

// Whether every number in `value` is finite; walks with its own stack, so
// any depth is fine.
bool allNumbersFinite(const json::value& value) {
  // The stack holds pointers into value, so the value must not change during the walk. The last
  // element pushed is visited first, which does not matter as only a yes or no comes out.
  std::vector<const json::value*> pending{&value};
  while (!pending.empty()) {
    const auto* current = pending.back();
    pending.pop_back();
    if (current->is_double() && !std::isfinite(current->get_double())) return false;
    if (current->is_array()) {
      for (const auto& element : current->get_array()) pending.push_back(&element);
    } else if (current->is_object()) {
      for (const auto& member : current->get_object()) pending.push_back(&member.value());
    }
  }
  return true;
}

// Whether every text and key is UTF-8. The encoder would write U+FFFD in
// place of a broken sequence; this writer refuses such a value instead.
bool allTextValid(const json::value& value) {
  std::vector<const json::value*> pending{&value};
  while (!pending.empty()) {
    const auto* current = pending.back();
    pending.pop_back();
    if (current->is_string() && !utf8::isValid(current->get_string())) return false;
    if (current->is_array()) {
      for (const auto& element : current->get_array()) pending.push_back(&element);
    } else if (current->is_object()) {
      for (const auto& member : current->get_object()) {
        // Keys are not values and never reach the stack, so they are tested here.
        if (!utf8::isValid(member.key())) return false;
        pending.push_back(&member.value());
      }
    }
  }
  return true;
}

}  // namespace

json::value jsonObject(std::string_view text, ReadingOptions options) {
  json::parse_options parseOptions;
  parseOptions.max_depth = JSONDecoder::kMaximumDepth;
  boost::system::error_code error;
  // The whole text must be one JSON value; anything but white space after it is an error.
  json::value value = json::parse(text, error, json::storage_ptr(), parseOptions);
  if (error) throwReadingError(error.message());
  // The parser accepts a bare string, number, Boolean or null, so this test is what enforces the
  // option.
  if (!options.fragmentsAllowed && !value.is_object() && !value.is_array()) {
    throwReadingError("JSON text did not start with array or object and option to allow fragments not set.");
  }
  return value;
}

std::string string(const json::value& value, WritingOptions options) {
  if (!options.fragmentsAllowed && !value.is_object() && !value.is_array()) {
    throwWritingError("Invalid top-level type in JSON write");
  }
  // JSON has no form for infinity or NaN. A value with both a bad number and broken text gets this
  // error, as numbers are tested first.
  if (!allNumbersFinite(value)) throwWritingError("Invalid number value (infinite or NaN) in JSON write");
  JSONEncoder::OutputFormatting formatting;
  formatting.prettyPrinted = options.prettyPrinted;
  formatting.sortedKeys = options.sortedKeys;
  formatting.withoutEscapingSlashes = options.withoutEscapingSlashes;
  if (!allTextValid(value)) {
    throw Foundation::NSError(NSCocoaErrorDomain, 1, {{Foundation::NSLocalizedDescriptionKey, "Invalid JSON data"}});
  }
  std::string text;
  JSONEncoder::write(value, formatting, text);
  return text;
}

}  // namespace tolvane::JSONSerialization
