#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"

namespace tolvane::XPCRichError {

std::int64_t code(const ::XPC::XPCRichError& error) { return error.nsError().code() + 4096; }

std::string description(const ::XPC::XPCRichError& error) { return descriptionOfCode(code(error)); }

std::string descriptionOfCode(std::int64_t code) {
  switch (code) {
    case 4097:
      return "The connection was interrupted";
    case 4099:
      return "The connection is invalid";
    case 4101:
      return "The reply message is invalid";
    case 4102:
      return "The code signing requirement check failed";
    default:
      return "An unknown XPC error occurred";
  }
}

}  // namespace tolvane::XPCRichError
