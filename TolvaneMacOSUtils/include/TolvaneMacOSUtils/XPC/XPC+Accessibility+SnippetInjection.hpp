#pragma once

// Snippet-injection and warm-up messages: one request answered once by a
// delayed reply, a one-way cancel, and the first message of every session.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"

namespace tolvane::XPC {

// Asks the service to put a snippet into the focused application (delayed
// reply `Response::InjectSnippet`).
// A span around the cursor, in user-perceived characters. Defined outside the
// request: a record nested in a class that is not yet complete does not count
// as default-constructible there, which the coding framework requires.
struct SnippetReplacementRangeAroundCursor {
  std::int64_t prefixLength = 0;
  std::int64_t suffixLength = 0;
};

struct Accessibility::Request::StartSnippetInjection : IdentifiableMessage<StartSnippetInjection> {
  // How patient the service is with the target, least to most.
  enum class ResponseTime { instant, quick, defaultTime, delayed, extended };

  struct Payload {
    using ReplacementRangeAroundCursor = SnippetReplacementRangeAroundCursor;

    std::string plainText;
    std::optional<std::string> htmlText;
    std::string replacementText;
    std::optional<ReplacementRangeAroundCursor> replacementRangeAroundCursor;
    bool replaceEntireField = false;
    std::int64_t cursorOffsetFromEnd = 0;
    ResponseTime responseTime = ResponseTime::defaultTime;
    std::set<std::string> excludedBundleIds;
    std::optional<std::int32_t> targetProcessId;
    std::optional<std::string> targetBundleId;
  };

  std::string operationId;
  Payload payload;

  StartSnippetInjection() = default;
  StartSnippetInjection(std::string operationId, Payload payload)
      : operationId(std::move(operationId)), payload(std::move(payload)) {}
};

using SnippetResponseTime = Accessibility::Request::StartSnippetInjection::ResponseTime;
// Raw values: the case names; `defaultTime` is "default".
std::string_view rawValue(SnippetResponseTime value);
std::optional<SnippetResponseTime> fromRawValue(Tag<SnippetResponseTime>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<SnippetResponseTime>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartSnippetInjection.ResponseTime"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StartSnippetInjection::Payload::ReplacementRangeAroundCursor, (),
                      (prefixLength, suffixLength))
constexpr TypeNameDeclaration codingTypeName(
    Tag<Accessibility::Request::StartSnippetInjection::Payload::ReplacementRangeAroundCursor>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartSnippetInjection.Payload.ReplacementRangeAroundCursor"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StartSnippetInjection::Payload, (),
                      (plainText, htmlText, replacementText, replacementRangeAroundCursor, replaceEntireField,
                       cursorOffsetFromEnd, responseTime, excludedBundleIds, targetProcessId, targetBundleId))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::StartSnippetInjection::Payload>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartSnippetInjection.Payload"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StartSnippetInjection, (), (operationId, payload))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::StartSnippetInjection>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartSnippetInjection"};
}

// Cancels the injection `operationId` (one way).
struct Accessibility::Request::CancelSnippetInjection : IdentifiableMessage<CancelSnippetInjection> {
  std::string operationId;

  CancelSnippetInjection() = default;
  explicit CancelSnippetInjection(std::string operationId) : operationId(std::move(operationId)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::CancelSnippetInjection, (), (operationId))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::CancelSnippetInjection>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.CancelSnippetInjection"};
}

// The first message of every session: the crash-reporter settings, absent
// while the application's error reporting is off.
struct Accessibility::Request::WarmUp : IdentifiableMessage<WarmUp> {
  std::optional<SentryConfiguration> sentry;

  WarmUp() = default;
  explicit WarmUp(std::optional<SentryConfiguration> sentry) : sentry(std::move(sentry)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::WarmUp, (), (sentry))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::WarmUp>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.WarmUp"};
}

// The report of a finished injection: the delayed reply to
// `StartSnippetInjection`.
struct Accessibility::Response::InjectSnippet {
  enum class Status { succeeded, cancelled, failed };
  enum class Method { none, accessibility, pasteboard, keyboard };
  enum class Step { deleteText, inject, moveCursor };
  enum class CompletionSource {
    skipped,
    accessibilityNotification,
    accessibilityAbsoluteSelection,
    accessibilityPrefixSelection,
    accessibilitySuffixSelection,
    accessibilityVerification,
    pasteboardDataProvider,
    hidEventTap,
    failed,
  };
  enum class CancelState { none, cancelledBeforeMutation, cancelRequestedAfterMutation };
  enum class FailureReason {
    accessibilityPermissionRevoked,
    disabledApplication,
    missingTarget,
    pasteboardWriteFailed,
    mutationFailed,
    cancelled,
    unknown,
  };

  Status status = Status::failed;
  std::optional<std::int32_t> targetProcessId;
  std::optional<std::string> targetBundleId;
  Method method = Method::none;
  // Coded as a flat list alternating a step and its source.
  std::map<Step, CompletionSource> stepCompletionSources;
  bool mutationStarted = false;
  bool cursorDidMove = false;
  bool didUsePasteboard = false;
  CancelState cancelState = CancelState::none;
  double duration = 0;  // seconds of system uptime
  std::optional<FailureReason> failureReason;
  std::optional<std::string> failureMessage;

  // The code names of the sources of delete, inject and moveCursor, joined
  // by spaces; the method's code name when there is none.
  std::string methodSequenceDescription() const;
  // The cursor description of the moveCursor step's source, when it has one.
  std::optional<std::string> cursorMethodDescription() const;
};

using InjectSnippet = Accessibility::Response::InjectSnippet;
std::string_view rawValue(InjectSnippet::Status value);
std::optional<InjectSnippet::Status> fromRawValue(Tag<InjectSnippet::Status>, std::string_view text);
std::string_view rawValue(InjectSnippet::Method value);
std::optional<InjectSnippet::Method> fromRawValue(Tag<InjectSnippet::Method>, std::string_view text);
// "None", "Alpha", "Pi", "Kappa".
std::string_view codeName(InjectSnippet::Method value);
// "None", "Alpha (Accessibility)", "Pi (Pasteboard)", "Kappa (Keyboard)".
std::string_view displayName(InjectSnippet::Method value);
// Raw values: the case names; `deleteText` is "delete".
std::string_view rawValue(InjectSnippet::Step value);
std::optional<InjectSnippet::Step> fromRawValue(Tag<InjectSnippet::Step>, std::string_view text);
std::string_view rawValue(InjectSnippet::CompletionSource value);
std::optional<InjectSnippet::CompletionSource> fromRawValue(Tag<InjectSnippet::CompletionSource>,
                                                            std::string_view text);
std::optional<std::string_view> methodCodeName(InjectSnippet::CompletionSource value);
std::optional<std::string_view> cursorMethodDescription(InjectSnippet::CompletionSource value);
std::string_view rawValue(InjectSnippet::CancelState value);
std::optional<InjectSnippet::CancelState> fromRawValue(Tag<InjectSnippet::CancelState>, std::string_view text);
std::string_view rawValue(InjectSnippet::FailureReason value);
std::optional<InjectSnippet::FailureReason> fromRawValue(Tag<InjectSnippet::FailureReason>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::Status>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.Status"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::Method>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.Method"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::Step>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.Step"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::CompletionSource>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.CompletionSource"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::CancelState>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.CancelState"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<InjectSnippet::FailureReason>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet.FailureReason"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Response::InjectSnippet, (),
                      (status, targetProcessId, targetBundleId, method, stepCompletionSources, mutationStarted,
                       cursorDidMove, didUsePasteboard, cancelState, duration, failureReason, failureMessage))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::InjectSnippet>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.InjectSnippet"};
}

// A report with its operation; coded, but sent by no program.
struct Accessibility::Response::SnippetInjectionCompleted : IdentifiableMessage<SnippetInjectionCompleted> {
  std::string operationId;
  InjectSnippet response;

  SnippetInjectionCompleted() = default;
  SnippetInjectionCompleted(std::string operationId, InjectSnippet response)
      : operationId(std::move(operationId)), response(std::move(response)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::SnippetInjectionCompleted, (), (operationId, response))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::SnippetInjectionCompleted>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.SnippetInjectionCompleted"};
}

}  // namespace tolvane::XPC
