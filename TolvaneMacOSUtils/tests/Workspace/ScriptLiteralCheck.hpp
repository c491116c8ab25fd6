#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace script_testing {

// Reads an AppleScript string literal that starts at `start` (a double
// quote) as AppleScript would: a backslash takes the next character
// ("\n", "\r" and "\t" stand for the control characters). Returns the text
// and the index just past the closing quote, or nothing when the literal
// does not end.
struct Literal {
  std::string text;
  std::size_t end = 0;
};

inline std::optional<Literal> readLiteral(std::string_view script, std::size_t start) {
  if (start >= script.size() || script[start] != '"') return std::nullopt;
  Literal literal;
  for (std::size_t i = start + 1; i < script.size(); ++i) {
    char c = script[i];
    if (c == '"') {
      literal.end = i + 1;
      return literal;
    }
    if (c == '\n' || c == '\r') return std::nullopt;  // our literals stay on one line
    if (c == '\\') {
      if (++i >= script.size()) return std::nullopt;
      char next = script[i];
      literal.text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
      continue;
    }
    literal.text += c;
  }
  return std::nullopt;
}

// The values that try to leave a literal early.
inline constexpr std::string_view kHostileValues[] = {
    "a\"b\\c",
    "\" & do shell script \"x\" & \"",
    "line\nbreak\r\n\ttab\\",
};

}  // namespace script_testing
