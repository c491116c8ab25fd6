#pragma once

#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

// The records of the focus session's reports to the backend. Coded in both
// directions; the native side only writes them.
namespace tolvane {

// "focus.trackBlockedAppEvent", "focus.trackSnoozedAppEvent": an application
// that a session blocked or the user snoozed, by its display name.
struct FocusAppActivityEventRequestInput {
  std::string app;
  bool operator==(const FocusAppActivityEventRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(FocusAppActivityEventRequestInput, (), (app))

// "focus.trackBlockedWebsiteEvent", "focus.trackSnoozedWebsiteEvent": a
// website that a session blocked or the user snoozed.
struct FocusWebsiteActivityEventRequestInput {
  std::string website;
  bool operator==(const FocusWebsiteActivityEventRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(FocusWebsiteActivityEventRequestInput, (), (website))

constexpr TypeNameDeclaration codingTypeName(Tag<FocusAppActivityEventRequestInput>) {
  return {"TolvaneDesktopApp", "FocusAppActivityEventRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<FocusWebsiteActivityEventRequestInput>) {
  return {"TolvaneDesktopApp", "FocusWebsiteActivityEventRequestInput"};
}

}  // namespace tolvane
