#pragma once

#include <cstdint>
#include <string>

#include "XPC/XPCRichError.hpp"

// The numbers and texts under which the system reports a transport error,
// in logs and cancellation reasons.
namespace tolvane::XPCRichError {

// The error's platform code plus 4096 (1 → 4097, interrupted).
std::int64_t code(const ::XPC::XPCRichError& error);

// The English text of `code(error)`.
std::string description(const ::XPC::XPCRichError& error);

// The text of a code: 4097 "The connection was interrupted", 4099 "The
// connection is invalid", 4101 "The reply message is invalid", 4102 "The code
// signing requirement check failed", any other "An unknown XPC error occurred".
std::string descriptionOfCode(std::int64_t code);

}  // namespace tolvane::XPCRichError
