#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane::testing {

// How a decoding ended when it had to fail: the description of a decoding
// error (or the failure reason of an error of the system's own) and the
// texts of the coding path.
struct Failure {
  std::string text;
  std::vector<std::string> path;
  bool operator==(const Failure&) const = default;
};

// GoogleTest's printer hook has this name.
inline void PrintTo(const Failure& failure, std::ostream* os) {  // NOLINT(readability-identifier-naming)
  *os << '"' << failure.text << "\" at [" << ::testing::PrintToString(failure.path) << "]";
}

template <class T>
Failure decodeFailure(const std::string& json) {
  try {
    (void)JSON::decoder().decode<T>(json);
  } catch (const DecodingError& error) {
    std::vector<std::string> path;
    for (const auto& key : error.codingPath()) path.push_back(key.stringValue());
    return {error.contextDescription(), path};
  } catch (const TolvaneError& error) {
    return {error.failureReasonMessage().unredacted(), {}};
  }
  ADD_FAILURE() << "decoding succeeded: " << json;
  return {};
}

template <class T>
Failure encodeFailure(const T& value) {
  try {
    (void)JSON::encoder().encode(value);
  } catch (const EncodingError& error) {
    std::vector<std::string> path;
    for (const auto& key : error.codingPath()) path.push_back(key.stringValue());
    return {error.contextDescription(), path};
  }
  ADD_FAILURE() << "encoding succeeded";
  return {};
}

}  // namespace tolvane::testing
