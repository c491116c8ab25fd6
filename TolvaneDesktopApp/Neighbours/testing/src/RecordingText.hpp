#pragma once

// How the recording doubles write values in their transcript lines.

#include <string>
#include <vector>

namespace tolvane::testing {

// "true" or "false".
inline std::string recordedBool(bool value) { return value ? "true" : "false"; }

// The items joined by ", ".
inline std::string recordedList(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

}  // namespace tolvane::testing
