/*
 * Renders a server error's values as debug text in one parenthesised pair, with the message quoted
 * and escaped so that quotes or line breaks inside it cannot blur where it ends.
 */
#include "TolvaneIPC/ErrorReason.hpp"

#include <fmt/format.h>

#include "TolvaneIPC/IPCErrorReason.hpp"

namespace tolvane {

namespace error_reason_detail {

std::string debugQuoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        // Other bytes pass unchanged, so multi-byte UTF-8 sequences stay whole and the remaining
        // control characters appear raw.
        result += c;
    }
  }
  result += '"';
  return result;
}

}  // namespace error_reason_detail

namespace ipc_error_reason {

std::string ServerError::debugValues() const {
  return fmt::format("(message: {}, code: {})", error_reason_detail::debugQuoted(message), code);
}

}  // namespace ipc_error_reason

}  // namespace tolvane
