/*
 * Checks JSON text and takes it apart without building a document. isJson runs the full parser
 * with a handler that ignores every event, and the rest relies on that check: Cursor finds where
 * strings and values end but does not validate them. JsonMembers::of walks the top level of an
 * object with a Cursor and keeps each value as a view into the caller's text. stringValue and
 * int64Value then turn such a view into a C++ value on demand.
 */
#include "JsonText.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>

#include <charconv>
#include <cstdint>

namespace tolvane_host {

namespace json = boost::json;

namespace {

// Accepts every event: the parser alone checks the text.
struct CheckOnly {
  // The largest possible size for each limit, so this handler sets no bound of its own on objects,
  // arrays, keys or strings.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t, json::error_code&) { return true; }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return true; }
  bool on_double(double, json::string_view, json::error_code&) { return true; }
  bool on_bool(bool, json::error_code&) { return true; }
  bool on_null(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A cursor over checked JSON text: it only needs to find where things end.
class Cursor {
 public:
  // Holds a view, so the text must outlive the cursor.
  explicit Cursor(std::string_view text) : text_(text) {}

  void skipWhitespace() {
    while (at_ < text_.size() && isWhitespace(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::size_t position() const { return at_; }

  // Past a string whose opening quote is at the cursor: to the first quote
  // after it that an odd run of backslashes does not escape.
  void skipString() {
    for (std::size_t from = at_ + 1;;) {
      auto quote = text_.find('"', from);
      if (quote == std::string_view::npos) {
        at_ = text_.size();
        return;
      }
      // Counts the backslashes directly before the quote, stopping at the opening quote. In "a\"b"
      // the inner quote has one before it, an odd number, so it is escaped and the search goes on.
      // In "\\" the last quote has two, which form an escaped backslash, so the string ends there.
      std::size_t backslashes = 0;
      while (quote - backslashes > at_ + 1 && text_[quote - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) {
        at_ = quote + 1;
        return;
      }
      from = quote + 1;
    }
  }

  // Past the value at the cursor.
  void skipValue() {
    // Reads without a bounds check, so the cursor must stand on the first character of a value.
    char first = text_[at_];
    if (first == '"') return skipString();
    if (first != '{' && first != '[') {
      while (at_ < text_.size() && !isWhitespace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
             text_[at_] != ']') {
        ++at_;
      }
      return;
    }
    // One counter serves both kinds of bracket, because checked text already pairs them correctly.
    // For {"a":[1]} it goes 1, 2, 1, 0 and the cursor stops just after the last brace. Strings are
    // skipped whole, so that a bracket inside one is not counted.
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '"') {
        skipString();
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return;
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool isJson(std::string_view text) {
  json::basic_parser<CheckOnly> parser{json::parse_options()};
  json::error_code error;
  // The first argument says that no more input follows, so text that breaks off in the middle is
  // an error rather than a request for more. Comparing the consumed length rejects a second value:
  // "1 2" is left with its last character unread.
  std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
  return !error && consumed == text.size();
}

// The stored values are views into checkedText, which must therefore outlive the result, while the
// keys are decoded copies. Unchecked text must not be passed in, since a missing colon, for one,
// goes unnoticed.
std::optional<JsonMembers> JsonMembers::of(std::string_view checkedText) {
  Cursor cursor(checkedText);
  cursor.skipWhitespace();
  if (!cursor.take('{')) return std::nullopt;
  JsonMembers members;
  cursor.skipWhitespace();
  if (cursor.take('}')) return members;
  do {
    cursor.skipWhitespace();
    std::size_t keyStart = cursor.position();
    cursor.skipString();
    auto key = stringValue(checkedText.substr(keyStart, cursor.position() - keyStart));
    cursor.skipWhitespace();
    cursor.take(':');
    cursor.skipWhitespace();
    std::size_t valueStart = cursor.position();
    cursor.skipValue();
    members.members_.emplace_back(key.value_or(std::string()),
                                  checkedText.substr(valueStart, cursor.position() - valueStart));
    cursor.skipWhitespace();
  } while (cursor.take(','));
  return members;
}

std::optional<std::string_view> JsonMembers::raw(std::string_view key) const {
  // Searches from the back because of() keeps repeated members in order: for {"a":1,"a":2} the key
  // a gives 2.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> stringValue(std::string_view raw) {
  // The length test also refuses a lone quote character, which would otherwise pass as both the
  // first and the last one.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string_view inside = raw.substr(1, raw.size() - 2);
  // Without a backslash the text between the quotes is already the value, so the parser is needed
  // for escaped strings alone.
  if (inside.find('\\') == std::string_view::npos) return std::string(inside);
  json::error_code error;
  json::value value = json::parse(raw, error);
  if (error || !value.is_string()) return std::nullopt;
  return std::string(value.get_string());
}

std::optional<std::int64_t> int64Value(std::string_view raw) {
  // A fraction or an exponent makes the number a double in a document even when its value is
  // whole, so 1.0 and 1e3 give none.
  if (raw.empty() || raw.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  if (raw.front() != '-' && (raw.front() < '0' || raw.front() > '9')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  // A literal beyond the 64-bit signed range, such as 9223372036854775808, sets the error and
  // gives none instead of a clipped value. The end check refuses text with anything after the
  // digits.
  if (error != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

}  // namespace tolvane_host
