#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

namespace tolvane {

// Remembers which placeholder steps were reached: the first time a step is
// reached it logs "<step> not available yet" (info, "macos-app", a
// breadcrumb only); later times log nothing. One per services object,
// shared by its placeholders. Any thread: placeholders are reached from
// whatever thread their caller runs on, so a lock (held only to look up and
// insert the name, never while logging) guards the set.
class PlaceholderSteps {
 public:
  // Notes that `step` was reached.
  void reached(std::string_view step);
  // Notes that `step` was reached, by its selector.
  void reached(const NeighbourStep& step) { reached(step.selector()); }
  // Whether `step` was reached.
  bool wasReached(std::string_view step) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> reached_;
};

}  // namespace tolvane
