#include "Foundation/POSIXError.hpp"

#include <cstring>
#include <string>

namespace Foundation {

NSError posixError(int code) {
  char buffer[256];
  // The GNU form: returns the message, in `buffer` or a static text.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return NSError("NSPOSIXErrorDomain", code, {{NSLocalizedDescriptionKey, std::string(message)}});
}

void throwPOSIXError(int code) { throw posixError(code); }

}  // namespace Foundation
