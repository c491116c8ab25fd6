/*
 * Turns layout constraints into short strings, so that tests can compare whole lists and print
 * readable differences. The list form keeps the order of the constraints, which makes that order
 * part of what a test checks. The items themselves are not named, so a test must check separately
 * which view a constraint refers to.
 */
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "AppKit/NSLayoutConstraint.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI::testing {

inline std::string attributeName(AppKit::NSLayoutAttribute attribute) {
  switch (attribute) {
    case AppKit::NSLayoutAttribute::left:
      return "left";
    case AppKit::NSLayoutAttribute::right:
      return "right";
    case AppKit::NSLayoutAttribute::top:
      return "top";
    case AppKit::NSLayoutAttribute::bottom:
      return "bottom";
    case AppKit::NSLayoutAttribute::leading:
      return "leading";
    case AppKit::NSLayoutAttribute::trailing:
      return "trailing";
    case AppKit::NSLayoutAttribute::width:
      return "width";
    case AppKit::NSLayoutAttribute::height:
      return "height";
    case AppKit::NSLayoutAttribute::centerX:
      return "centerX";
    case AppKit::NSLayoutAttribute::centerY:
      return "centerY";
    default:
      return "other";
  }
}

// A constraint in a line: "left = left + 8", "width <= 400", with the
// priority when it is not required ("leading = leading + 0 @750").
inline std::string describe(const AppKit::NSLayoutConstraint& c) {
  std::string relation = c.relation() == AppKit::NSLayoutRelation::equal                ? "="
                         : c.relation() == AppKit::NSLayoutRelation::greaterThanOrEqual ? ">="
                                                                                        : "<=";
  std::string text = attributeName(c.firstAttribute()) + " " + relation + " ";
  if (c.hasSecondItem()) {
    text += attributeName(c.secondAttribute());
    // A multiplier of 1 is left out; 0.5 with a constant of 10 gives "width = width * 0.5 + 10".
    if (c.multiplier() != 1) text += fmt::format(" * {}", c.multiplier());
    // The sign of zero survives formatting: a negated zero constant prints as "+ -0", so expected
    // strings must tell it from "+ 0".
    text += fmt::format(" + {}", c.constant());
  } else {
    text += fmt::format("{}", c.constant());
  }
  // A low-priority constraint ends in " @250"; a required one has no suffix.
  if (c.priority() != AppKit::NSLayoutPriorityRequired) text += fmt::format(" @{}", c.priority());
  return text;
}

inline std::vector<std::string> describe(const Constraints& constraints) {
  std::vector<std::string> lines;
  lines.reserve(constraints.size());
  for (const auto& c : constraints) lines.push_back(describe(*c));
  return lines;
}

}  // namespace tolvane::SharedUI::testing
