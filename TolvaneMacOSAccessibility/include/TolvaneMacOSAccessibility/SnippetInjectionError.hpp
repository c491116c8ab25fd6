#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::MacOSAccessibility {

// The one error of the injection stages: it already says how the injection
// is reported (the reply's status, failure reason, cancel state and
// message), so the executor copies it into the reply without interpreting
// it. A plain value; every stage throws it with status `failed`.
class SnippetInjectionError final : public Foundation::ErrorBase<SnippetInjectionError> {
 public:
  using Status = XPC::InjectSnippet::Status;
  using Reason = XPC::InjectSnippet::FailureReason;
  using CancelState = XPC::InjectSnippet::CancelState;

  SnippetInjectionError(Status status, Reason reason, CancelState cancelState, std::string message)
      : status(status), reason(reason), cancelState(cancelState), message(std::move(message)) {}
  // A `failed` error.
  SnippetInjectionError(Reason reason, CancelState cancelState, std::string message)
      : SnippetInjectionError(Status::failed, reason, cancelState, std::move(message)) {}

  std::string typeName() const override { return "TolvaneMacOSAccessibility.SnippetInjectionError"; }
  std::string debugDescription() const override;

  // Field by field: the error base has no comparison of its own.
  bool operator==(const SnippetInjectionError& other) const {
    return status == other.status && reason == other.reason && cancelState == other.cancelState &&
           message == other.message;
  }

  Status status;
  Reason reason;
  CancelState cancelState;
  std::string message;
};

// The messages of the stages, exactly as the reply carries them.
namespace SnippetInjectionMessages {
inline constexpr const char* kMissingTarget = "Unable to resolve the focused process.";
inline constexpr const char* kNoTargetForShortcut = "Unable to virtualize shortcut without a target process.";
inline constexpr const char* kUnsafeDelete = "Unable to safely delete replacement text before paste.";
inline constexpr const char* kPasteboardWrite = "Unable to write snippet content to the pasteboard.";
inline constexpr const char* kPasteShortcut = "Unable to dispatch the paste shortcut.";
inline constexpr const char* kNoDataRequest =
    "The target did not request snippet pasteboard data after the paste shortcut.";
inline constexpr const char* kCursorMove = "Unable to move the cursor or restore the post-paste selection.";
inline constexpr const char* kCursorVerify = "Unable to verify cursor movement or restore the post-paste selection.";
inline constexpr const char* kCancelledBeforeMutation = "Snippet injection was cancelled before mutation started.";
inline constexpr const char* kCancelled = "Snippet injection was cancelled.";
inline constexpr const char* kDisabledPrefix = "Snippet expansion is disabled for ";
}  // namespace SnippetInjectionMessages

// How a run's end becomes the reply's status, reason, cancel state and
// message: a `SnippetInjectionError` as it is, a task's cancellation as
// "cancelled", anything else as "unknown" with the error's text.
struct SnippetInjectionOutcome {
  XPC::InjectSnippet::Status status = XPC::InjectSnippet::Status::succeeded;
  XPC::InjectSnippet::CancelState cancelState = XPC::InjectSnippet::CancelState::none;
  std::optional<XPC::InjectSnippet::FailureReason> failureReason;
  std::optional<std::string> failureMessage;

  bool operator==(const SnippetInjectionOutcome&) const = default;

  // The outcome of an error that ended a stage.
  static SnippetInjectionOutcome of(const Foundation::Error& error, bool mutationStarted, bool cancelRequested);
};

}  // namespace tolvane::MacOSAccessibility
