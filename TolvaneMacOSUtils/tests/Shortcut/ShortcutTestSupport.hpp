#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane::testing {

// Runs `operation`, which must throw an error of the module's own (a
// `TolvaneError`), and returns its failure reason; a call that does not
// throw one fails the test and gives "".
inline std::string failureReason(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TolvaneError& error) {
    return error.failureReasonMessage().unredacted();
  }
  ADD_FAILURE() << "no error was thrown";
  return "";
}

}  // namespace tolvane::testing
