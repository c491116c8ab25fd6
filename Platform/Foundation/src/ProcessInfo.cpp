/*
 * Reads the process's arguments once, on first use, and keeps them in a single object, while
 * environment values are looked up afresh at each call.
 */
#include "Foundation/ProcessInfo.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

namespace {

// The process's arguments: /proc/self/cmdline holds them NUL-terminated.
std::vector<std::string> readArguments() {
  std::ifstream stream("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Empty arguments are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b". A file that cannot be
  // opened gives no arguments.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace

const ProcessInfo& ProcessInfo::processInfo() {
  // Never destroyed: read from any thread, also while the process exits.
  static const Foundation::NoDestructor<ProcessInfo> info(readArguments());
  return *info;
}

std::optional<std::string> ProcessInfo::environmentValue(std::string_view name) const {
  // The copy supplies the terminating NUL that a string_view may lack. A variable set to nothing
  // gives an empty string, not nullopt.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace Foundation
