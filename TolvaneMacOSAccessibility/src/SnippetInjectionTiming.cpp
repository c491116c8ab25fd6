/*
 * Maps a target's response time to a fixed row of delays, timeouts and poll counts, with every
 * column growing from the first row to the last.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionTiming.hpp"

#include <array>
#include <cstddef>

namespace tolvane::MacOSAccessibility {

SnippetInjectionTiming SnippetInjectionTiming::of(XPC::SnippetResponseTime responseTime) {
  using std::chrono::milliseconds;
  static const std::array<SnippetInjectionTiming, 5> kRows{{
      {0.05, milliseconds(500), milliseconds(60), 2, milliseconds(75), milliseconds(250)},
      {0.085, milliseconds(750), milliseconds(90), 3, milliseconds(125), milliseconds(400)},
      {0.125, milliseconds(1000), milliseconds(140), 4, milliseconds(175), milliseconds(650)},
      {0.175, milliseconds(1500), milliseconds(200), 5, milliseconds(225), milliseconds(850)},
      {0.225, milliseconds(2000), milliseconds(280), 6, milliseconds(275), milliseconds(1100)},
  }};
  // The enum's value is the row number, so the rows must stay in the enum's order. A value of 7
  // would take row 2, the middle one.
  auto index = static_cast<std::size_t>(responseTime);
  // A decoded response time is always one of the five cases.
  return kRows.at(index < kRows.size() ? index : 2);
}

}  // namespace tolvane::MacOSAccessibility
