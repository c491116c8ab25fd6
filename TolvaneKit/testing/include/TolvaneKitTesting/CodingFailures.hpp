#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace tolvane::testing {

// Decodes `json` as T and returns the decoding error it must fail with; a
// decode that succeeds fails the test and gives an empty error.
template <class T>
DecodingError decodingFailure(const std::string& json) {
  try {
    (void)JSONDecoder().decode<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoding " << json << " succeeded";
  return DecodingError::dataCorrupted({{}, "", nullptr});
}

}  // namespace tolvane::testing
