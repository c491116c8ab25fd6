#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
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

// One row of a golden-JSON table: a value's exact encoding and, for records
// that can be read back, whether decoding that text gives the value again.
struct Golden {
  std::string json;
  std::function<std::string()> encoded;
  std::function<bool()> decodesBack;
};

// A row whose value encodes to exactly `json` and decodes back from it.
template <class T>
Golden golden(T value, std::string json) {
  return {json, [value] { return JSON::encoder().encode(value); },
          [value, json] { return JSON::decoder().decode<T>(json) == value; }};
}

// A row of a record that is only written (its coder has no reading side).
template <class T>
Golden encodedOnly(T value, std::string json) {
  return {std::move(json), [value = std::move(value)] { return JSON::encoder().encode(value); }, nullptr};
}

inline void expectGoldens(const std::vector<Golden>& rows) {
  for (const auto& row : rows) {
    EXPECT_EQ(row.encoded(), row.json);
    if (row.decodesBack) {
      EXPECT_TRUE(row.decodesBack()) << "decoding back " << row.json;
    }
  }
}

}  // namespace tolvane::testing
