#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"

namespace tolvane::AppleScript {

std::string stringLiteral(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (char c : text) {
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
        literal += c;
    }
  }
  literal += '"';
  return literal;
}

}  // namespace tolvane::AppleScript
