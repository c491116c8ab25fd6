#pragma once

// The eight "tolvaneFocus.*" methods by which the backend drives focus
// sessions, their argument records, the one shared controller and its
// callbacks, which turn the user's actions into "focus.*" requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/Records/FocusRequests.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The argument of "tolvaneFocus.startSession" and "tolvaneFocus.toggleSession";
// every field optional (a missing key and null give none).
struct TolvaneFocusSessionInput {
  enum class SessionMode : std::uint8_t { block, allow };

  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::int64_t> durationMs;
  std::optional<SessionMode> mode;
  // Paths of application bundles.
  std::optional<std::vector<std::string>> tolvaneAppIds;
  std::optional<std::vector<std::string>> websiteHosts;
  std::optional<bool> allowAllOnEmptyWebsiteAllowlist;
  std::optional<std::int64_t> snoozeDurationMs;
  std::optional<bool> restoreAppsWhenSessionEnds;

  // The session it describes; `bundleIdentifierAt` opens a bundle path.
  Focus::SessionInput makeSessionInput(
      const std::function<std::optional<std::string>(const std::string&)>& bundleIdentifierAt) const;
  bool operator==(const TolvaneFocusSessionInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TolvaneFocusSessionInput, (),
                      (id, title, durationMs, mode, tolvaneAppIds, websiteHosts, allowAllOnEmptyWebsiteAllowlist,
                       snoozeDurationMs, restoreAppsWhenSessionEnds))
std::string_view rawValue(TolvaneFocusSessionInput::SessionMode value);
std::optional<TolvaneFocusSessionInput::SessionMode> fromRawValue(Tag<TolvaneFocusSessionInput::SessionMode>,
                                                                  std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneFocusSessionInput>) {
  return {"TolvaneDesktopApp", "TolvaneFocusSessionInput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneFocusSessionInput::SessionMode>) {
  return {"TolvaneDesktopApp", "TolvaneFocusSessionInput.SessionMode"};
}

// Milliseconds of at least 1 as seconds; none for a missing, zero or
// negative value.
std::optional<double> focusSecondsFromMilliseconds(std::optional<std::int64_t> milliseconds);
// Seconds as whole milliseconds, halves away from zero; none when the value
// is not finite or out of the 64-bit range.
std::optional<std::int64_t> focusMillisecondsFromSeconds(double seconds);

struct TolvaneFocusStartSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.startSession";
  using Input = TolvaneFocusSessionInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

struct TolvaneFocusToggleSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.toggleSession";
  using Input = std::optional<TolvaneFocusSessionInput>;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

struct TolvaneFocusPauseSessionInput {
  std::optional<std::int64_t> durationMs;
  bool operator==(const TolvaneFocusPauseSessionInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TolvaneFocusPauseSessionInput, (), (durationMs))
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneFocusPauseSessionInput>) {
  return {"TolvaneDesktopApp", "TolvaneFocusPauseSessionHandler.Input"};
}

struct TolvaneFocusPauseSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.pauseSession";
  using Input = TolvaneFocusPauseSessionInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

struct TolvaneFocusResumeSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.resumeSession";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

struct TolvaneFocusCompleteSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.completeSession";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

struct TolvaneFocusCancelSessionHandler {
  static constexpr std::string_view method = "tolvaneFocus.cancelSession";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

struct TolvaneFocusMoveSessionToMenuBarHandler {
  static constexpr std::string_view method = "tolvaneFocus.moveSessionToMenuBar";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// Three required fields, decoded in this order.
struct TolvaneFocusHandleWebsiteSnoozeInput {
  std::string redirectUrl;
  std::int64_t durationMs = 0;
  std::string sessionId;
  bool operator==(const TolvaneFocusHandleWebsiteSnoozeInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TolvaneFocusHandleWebsiteSnoozeInput, (), (redirectUrl, durationMs, sessionId))
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneFocusHandleWebsiteSnoozeInput>) {
  return {"TolvaneDesktopApp", "TolvaneFocusHandleWebsiteSnoozeHandler.Input"};
}

struct TolvaneFocusHandleWebsiteSnoozeHandler {
  static constexpr std::string_view method = "tolvaneFocus.handleWebsiteSnooze";
  using Input = TolvaneFocusHandleWebsiteSnoozeInput;
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// The one controller of the process, made on first use with the installed
// environment (the program's adapters unless replaced) and never released.
// Main actor only.
Focus& sharedFocus();
// Replaces the environment the shared controller is made with, and drops
// the controller made so far (tests, and the program before it serves
// requests). Main actor only.
void installSharedFocusEnvironment(std::function<Focus::Environment()> makeEnvironment,
                                   std::function<Focus::Callbacks()> makeCallbacks);
// The callbacks of the shared controller: each sends its "focus.*" request
// with its record through `send(method, record)` (a callable returning
// `Async<void>` for every record type), and throws what the send throws.
template <class Send>
Focus::Callbacks focusSessionCallbacks(Send send) {
  Focus::Callbacks callbacks;
  callbacks.onEditRequested = [send](Focus::SessionSnapshot) -> Async<void> {
    return send(std::string("focus.openEditSessionForm"), BackendFocusOpenEditSessionFormRequestInput{});
  };
  callbacks.onPauseRequested = [send](std::optional<double> seconds) -> Async<void> {
    BackendFocusPauseSessionRequestInput input;
    if (seconds) input.durationMs = focusMillisecondsFromSeconds(*seconds);
    return send(std::string("focus.pauseSession"), input);
  };
  callbacks.onResumeRequested = [send]() -> Async<void> {
    return send(std::string("focus.resumeSession"), BackendFocusResumeSessionRequestInput{});
  };
  callbacks.onRestartRequested = [send]() -> Async<void> {
    return send(std::string("focus.restartSession"), BackendFocusRestartSessionRequestInput{});
  };
  callbacks.onCompleteRequested = [send]() -> Async<void> {
    return send(std::string("focus.completeSession"), BackendFocusCompleteSessionRequestInput{});
  };
  callbacks.onCancelRequested = [send]() -> Async<void> {
    return send(std::string("focus.cancelSession"), BackendFocusCancelSessionRequestInput{});
  };
  callbacks.onDetachFromMenuBarRequested = [send]() -> Async<void> {
    return send(std::string("focus.moveSessionToMenuBar"), BackendFocusMoveSessionToMenuBarRequestInput{});
  };
  return callbacks;
}
// The program's callbacks: the requests go to the backend.
Focus::Callbacks backendFocusSessionCallbacks();

// Puts the eight handlers into their slots.
RequestHandlerSlots& replaceFocusSessionHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
