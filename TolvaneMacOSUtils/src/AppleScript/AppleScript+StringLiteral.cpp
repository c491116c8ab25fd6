#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"

#include "AppleScript/ScriptLineBreaks.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

namespace tolvane::AppleScript {

std::string stringLiteral(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        literal += "\\\\";
        break;
      case '"':
        literal += "\\\"";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\t':
        literal += "\\t";
        break;
      default:
        // The breaks left have no escape.
        if (lineBreakLength(text, i) != 0) throw Error::invalidText();
        literal += c;
    }
  }
  literal += '"';
  return literal;
}

}  // namespace tolvane::AppleScript
