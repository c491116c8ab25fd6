#pragma once

namespace CoreFoundation {

// A platform string constant: a NUL-terminated UTF-8 text that lives as long
// as the process (attribute names and other keys the platform defines). A
// null pointer stands for a missing string.
using CFStringRef = const char*;

}  // namespace CoreFoundation
