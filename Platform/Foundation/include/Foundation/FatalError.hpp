#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace Foundation {

// Returns the "Module/File" form of a source path: "TolvaneKit/src/String.cpp"
// and "TolvaneKit/include/TolvaneKit/String.hpp" both give "TolvaneKit/String".
std::string moduleFileName(std::string_view path);

// Stops the process: writes "<Module/File>:<line>: Fatal error: <message>" to
// standard error and aborts. For programming errors only.
[[noreturn]] void fatalError(std::string_view message, std::source_location location = std::source_location::current());

// Stops the process when the condition is false.
inline void precondition(bool condition, std::string_view message,
                         std::source_location location = std::source_location::current()) {
  if (!condition) fatalError(message, location);
}

}  // namespace Foundation
