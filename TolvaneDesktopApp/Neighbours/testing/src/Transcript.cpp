#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

#include <algorithm>
#include <utility>

namespace tolvane::testing {

void Transcript::record(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Transcript::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Transcript::linesStartingWith(std::string_view prefix) const {
  std::vector<std::string> found;
  for (auto& line : lines()) {
    if (std::string_view(line).substr(0, prefix.size()) == prefix) found.push_back(std::move(line));
  }
  return found;
}

std::size_t Transcript::count(std::string_view line) const {
  auto all = lines();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

}  // namespace tolvane::testing
