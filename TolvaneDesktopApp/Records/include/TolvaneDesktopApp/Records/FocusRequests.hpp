#pragma once

#include <cstdint>
#include <optional>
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

// The focus session controller's requests to the backend: the user's
// actions on the status item and the toasts. None expects reply data; a
// record without fields is sent as {}.
namespace tolvane {

// "focus.openEditSessionForm".
struct BackendFocusOpenEditSessionFormRequestInput {
  bool operator==(const BackendFocusOpenEditSessionFormRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusOpenEditSessionFormRequestInput, (), ())

// "focus.pauseSession": the pause in milliseconds; left out for a pause
// without end.
struct BackendFocusPauseSessionRequestInput {
  std::optional<std::int64_t> durationMs;
  bool operator==(const BackendFocusPauseSessionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusPauseSessionRequestInput, (), (durationMs))

// "focus.resumeSession".
struct BackendFocusResumeSessionRequestInput {
  bool operator==(const BackendFocusResumeSessionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusResumeSessionRequestInput, (), ())

// "focus.restartSession".
struct BackendFocusRestartSessionRequestInput {
  bool operator==(const BackendFocusRestartSessionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusRestartSessionRequestInput, (), ())

// "focus.completeSession".
struct BackendFocusCompleteSessionRequestInput {
  bool operator==(const BackendFocusCompleteSessionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusCompleteSessionRequestInput, (), ())

// "focus.cancelSession".
struct BackendFocusCancelSessionRequestInput {
  bool operator==(const BackendFocusCancelSessionRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusCancelSessionRequestInput, (), ())

// "focus.moveSessionToMenuBar".
struct BackendFocusMoveSessionToMenuBarRequestInput {
  bool operator==(const BackendFocusMoveSessionToMenuBarRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendFocusMoveSessionToMenuBarRequestInput, (), ())

constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusOpenEditSessionFormRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusOpenEditSessionFormRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusPauseSessionRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusPauseSessionRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusResumeSessionRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusResumeSessionRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusRestartSessionRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusRestartSessionRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusCompleteSessionRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusCompleteSessionRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusCancelSessionRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusCancelSessionRequestInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackendFocusMoveSessionToMenuBarRequestInput>) {
  return {"TolvaneDesktopApp", "BackendFocusMoveSessionToMenuBarRequestInput"};
}

}  // namespace tolvane
