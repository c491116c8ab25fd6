#pragma once

#include "Foundation/Error.hpp"

namespace Foundation {

// Returns the platform's error for an error number: domain
// "NSPOSIXErrorDomain", the number as its code, the system's message as its
// description.
NSError posixError(int code);

// Throws `posixError(code)`.
[[noreturn]] void throwPOSIXError(int code);

}  // namespace Foundation
