/*
 * Turns a binding error's case into a numeric code, a description and a debug text. Most cases map
 * to fixed strings, but hostPanic brings in its own message: the description returns it unchanged,
 * while the debug text passes it through debugQuoted, which escapes quotes, backslashes and
 * control bytes so that the result stays on one line.
 */
#include "TolvaneHostShared/BindingInternalError.hpp"

#include <fmt/format.h>

namespace tolvane {

namespace {

const char* caseName(BindingInternalError::Case value) {
  using Case = BindingInternalError::Case;
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new case that has no name here. The empty string after the switch answers a value outside
  // the list.
  switch (value) {
    case Case::bufferOverflow:
      return "bufferOverflow";
    case Case::incompleteData:
      return "incompleteData";
    case Case::unexpectedOptionalTag:
      return "unexpectedOptionalTag";
    case Case::unexpectedEnumCase:
      return "unexpectedEnumCase";
    case Case::unexpectedNullPointer:
      return "unexpectedNullPointer";
    case Case::unexpectedHostCallStatusCode:
      return "unexpectedHostCallStatusCode";
    case Case::unexpectedHostCallError:
      return "unexpectedHostCallError";
    case Case::unexpectedStaleHandle:
      return "unexpectedStaleHandle";
    case Case::hostPanic:
      return "hostPanic";
  }
  return "";
}

}  // namespace

std::int64_t BindingInternalError::errorCode() const {
  // Bridged as enumerations bridge: the case with a value is numbered first,
  // then the cases without, in declaration order.
  if (case_ == Case::hostPanic) return 0;
  // The code follows the enumerator's number, so one numbered 3 gives 4, and reordering the
  // enumeration changes the codes. The shift by one keeps 0 for hostPanic.
  return static_cast<std::int64_t>(case_) + 1;
}

std::optional<std::string> BindingInternalError::errorDescription() const {
  switch (case_) {
    case Case::bufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case Case::incompleteData:
      return "The buffer still has data after lifting its containing value";
    case Case::unexpectedOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case Case::unexpectedEnumCase:
      return "Raw enum value doesn't match any cases";
    case Case::unexpectedNullPointer:
      return "Raw pointer value was null";
    case Case::unexpectedHostCallStatusCode:
      return "Unexpected HostCallStatus code";
    case Case::unexpectedHostCallError:
      return "CALL_ERROR but no errorClass specified";
    case Case::unexpectedStaleHandle:
      return "The object in the handle map has been dropped already";
    case Case::hostPanic:
      return message_;
  }
  return std::nullopt;
}

std::string BindingInternalError::debugDescription() const {
  if (case_ == Case::hostPanic) return fmt::format("hostPanic(message: {})", debugQuoted(message_));
  return caseName(case_);
}

std::string debugQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, byte 0xC3 would compare as -61 and fall below 0x20; the unsigned copy
    // keeps it out of the control range.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\0':
        quoted += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          quoted += fmt::format("\\u{{{:02X}}}", byte);
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace tolvane
