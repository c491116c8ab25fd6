/*
 * Describes injection errors as text and translates any error caught during an injection into the
 * status, cancel state, reason and message of its outcome.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionError.hpp"

#include <fmt/format.h>

namespace tolvane::MacOSAccessibility {

using Status = XPC::InjectSnippet::Status;
using Reason = XPC::InjectSnippet::FailureReason;
using CancelState = XPC::InjectSnippet::CancelState;

std::string SnippetInjectionError::debugDescription() const {
  // The message is one of the fixed texts (or names a bundle identifier):
  // no content of a snippet or a field is ever in it.
  return fmt::format("SnippetInjectionError(status: {}, reason: {}, cancelState: {}, message: \"{}\")",
                     XPC::rawValue(status), XPC::rawValue(reason), XPC::rawValue(cancelState), message);
}

SnippetInjectionOutcome SnippetInjectionOutcome::of(const Foundation::Error& error, bool mutationStarted,
                                                    bool cancelRequested) {
  // An injection error already carries its full outcome, so its fields are taken over and both
  // flags are ignored.
  if (const auto* injection = dynamic_cast<const SnippetInjectionError*>(&error)) {
    return {injection->status, injection->cancelState, injection->reason, injection->message};
  }
  if (dynamic_cast<const Foundation::CancellationError*>(&error)) {
    // A cancellation depends on whether the target was changed: with mutationStarted false it
    // counts as cancelled before the mutation, otherwise as requested after it.
    return {Status::cancelled,
            mutationStarted ? CancelState::cancelRequestedAfterMutation : CancelState::cancelledBeforeMutation,
            Reason::cancelled, SnippetInjectionMessages::kCancelled};
  }
  // Any other error is reported as failed with an unknown reason and its own debug text.
  return {Status::failed,
          mutationStarted || cancelRequested ? CancelState::cancelRequestedAfterMutation : CancelState::none,
          Reason::unknown, error.debugDescription()};
}

}  // namespace tolvane::MacOSAccessibility
