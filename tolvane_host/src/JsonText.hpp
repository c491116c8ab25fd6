// JSON that the channel carries through as text: checked without building a
// document, and taken apart at the top level without re-serialising what is
// inside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane_host {

// Whether `text` is one JSON value, as `boost::json::parse` with its default
// options accepts it (strict syntax, valid UTF-8, at most 32 levels deep,
// nothing but whitespace around it).
bool isJson(std::string_view text);

// The members of a JSON object, each value as the text it is in the object
// (without the whitespace around it). For text that `isJson` accepts.
class JsonMembers {
 public:
  // Returns the members, or none when the text is not an object.
  static std::optional<JsonMembers> of(std::string_view checkedText);

  // Returns the value's text of the last member named `key` (a document
  // keeps the last of repeated keys), or none.
  std::optional<std::string_view> raw(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string_view>> members_;
};

// Returns the text of a JSON string value given as its text (quotes
// included), or none when it is not a string.
std::optional<std::string> stringValue(std::string_view raw);

// Returns the value of a JSON value given as its text when a document would
// hold it as a signed 64-bit integer (an integer literal in range), or none.
std::optional<std::int64_t> int64Value(std::string_view raw);

}  // namespace tolvane_host
