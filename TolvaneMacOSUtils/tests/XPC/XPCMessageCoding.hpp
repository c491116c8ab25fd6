// The XPC messages' own coders, for tests that pin their wire form.
#pragma once

#include <string>

#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

template <class T>
std::string encoded(const T& value) {
  return tolvane::XPC::messageEncoder().encode(value);
}

template <class T>
T decoded(const std::string& json) {
  return tolvane::XPC::messageDecoder().decode<T>(json);
}
