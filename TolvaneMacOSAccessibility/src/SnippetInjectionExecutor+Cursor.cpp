// The cursor stage of an injection: the caret placed and verified through
// the accessibility API, the post-paste selection put back when that fails,
// and the arrow-key fallback.

#include <functional>
#include <utility>

#include "TolvaneMacOSAccessibility/AccessibilityChangeWait.hpp"
#include "TolvaneMacOSAccessibility/CursorTarget.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionError.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::MacOSAccessibility {

using Attribute = AXUIElement::Attribute<>;
using CancelState = XPC::InjectSnippet::CancelState;
using Reason = XPC::InjectSnippet::FailureReason;

// Builds the error and also records the cursor step as failed, so call it only when about to
// throw. The text is already in the field at this stage, so a requested cancel is reported as
// coming after the mutation.
SnippetInjectionError SnippetInjectionExecutor::cursorError(const char* message) {
  stepCompletionSources_[Step::moveCursor] = Source::failed;
  return {Reason::mutationFailed,
          operation_->cancelRequested ? CancelState::cancelRequestedAfterMutation : CancelState::none, message};
}

// True means the caret was placed and verified. False means the selection is where the paste left
// it, so arrow presses counted from there still fit. An exception means a write failed or could
// not be verified and the old selection could not be confirmed either, which leaves the caret's
// position unknown.
Async<bool> SnippetInjectionExecutor::moveCursorWithAccessibility() {
  auto focused = focusedElement();
  if (!focused) co_return false;
  auto ready = co_await waitForPostPasteSelection(*focused);
  if (!ready) co_return false;
  // The wait may have switched to a newly focused element, so the one it returns is used from here
  // on.
  auto element = ready->first;
  auto selection = ready->second;
  const auto& request = payload();
  // Fields may refuse either attribute; the reader turns such an exception into nullopt, so
  // cursorTarget sees a missing value instead of an error.
  CursorFieldReader reader{[element]() -> std::optional<std::string> {
                             try {
                               return element.attribute(AXUIElement::Attribute<std::string>("AXValue"));
                             } catch (...) {
                               return std::nullopt;
                             }
                           },
                           [element](Foundation::CFRange range) -> std::optional<std::string> {
                             try {
                               return element.attribute(AXUIElement::ParameterizedAttribute<>::stringForRange(), range);
                             } catch (...) {
                               return std::nullopt;
                             }
                           }};
  auto target = cursorTarget(request.plainText, request.cursorOffsetFromEnd, selection, reader);
  if (!target) co_return false;
  // An untrusted guess across line breaks would land on the wrong line.
  if (!target->isTrusted && containsLineBreak(splitAtCursor(request.plainText, request.cursorOffsetFromEnd).suffix)) {
    co_return false;
  }
  // Subscribed before the write, or a notification sent right after it could be missed.
  auto changes = subscribeToSelectionChanges(element);
  // A coroutine may not await inside a catch handler, so the failure is carried out in a flag and
  // handled below.
  bool written = true;
  try {
    element.setAttribute(Attribute::selectedTextRange(), target->range);
  } catch (...) {
    written = false;
  }
  if (!written) {
    bool restored = co_await restorePostPasteSelection(element, selection);
    if (restored) co_return false;
    throw cursorError(SnippetInjectionMessages::kCursorMove);
  }
  auto range = target->range;
  std::function<bool()> placed = [element, range] { return selectionMatches(element, range); };
  bool verified = co_await waitForAccessibilityChange(std::move(changes), timing_.changeWaitTimeout,
                                                      timing_.changeWaitPollCount, std::move(placed), clock());
  auto after = readSelection(element);
  if (verified) {
    cursorDidMove_ = true;
    stepCompletionSources_[Step::moveCursor] = target->source;
    co_return true;
  }
  // Nothing moved: nothing to put back.
  if (after && *after == selection) co_return false;
  // The caret moved somewhere unintended, or the selection can no longer be read, so the old one
  // is written back before falling back.
  bool restored = co_await restorePostPasteSelection(element, selection);
  if (restored) co_return false;
  throw cursorError(SnippetInjectionMessages::kCursorVerify);
}

// Waits until the selection's end lies far enough into the field to hold the text after the
// cursor; counting back from an earlier position would pass the field's start. For the suffix
// "Bob" the minimum is 3: a caret at 0 keeps waiting, one at 6 is accepted.
Async<std::optional<std::pair<AXUIElement, Foundation::CFRange>>> SnippetInjectionExecutor::waitForPostPasteSelection(
    AXUIElement element) {
  auto split = splitAtCursor(payload().plainText, payload().cursorOffsetFromEnd);
  auto candidates = suffixCandidates(split.suffix);
  auto minimum = utf16Length(split.suffix);
  if (!candidates.empty()) {
    // Of several candidate forms of the suffix the shortest sets the minimum, so a field that
    // stored the shorter form is not refused.
    minimum = candidates.front().length;
    for (const auto& candidate : candidates) minimum = std::min(minimum, candidate.length);
  }
  auto start = environment_.uptime->now();
  auto deadline = timing_.postPasteSelectionDeadline;
  // The deadline bounds the wait on uptime; the count bounds it as well,
  // should the clock not move (a sleep that ends at once when cancelled).
  auto polls = deadline / kSnippetPollInterval + 1;
  for (decltype(polls) poll = 0;; ++poll) {
    auto selection = readSelection(element);
    if (selection && selection->location >= 0 && selection->length >= 0 &&
        selection->location + selection->length >= minimum) {
      co_return std::pair{element, *selection};
    }
    if (environment_.uptime->now() - start >= deadline || poll >= polls) co_return std::nullopt;
    co_await pause(kSnippetPollInterval);
    // Focus may have moved to another element during the pause; if none is found, the last one is
    // polled again.
    if (auto again = focusedElement()) element = *again;
  }
}

// True only if the selection reads back as the given range; a refused write and an unconfirmed one
// both give false, which callers turn into a cursor error.
Async<bool> SnippetInjectionExecutor::restorePostPasteSelection(AXUIElement element, Foundation::CFRange range) {
  auto changes = subscribeToSelectionChanges(element);
  try {
    element.setAttribute(Attribute::selectedTextRange(), range);
  } catch (...) {
    co_return false;
  }
  std::function<bool()> restored = [element, range] { return selectionMatches(element, range); };
  bool matched = co_await waitForAccessibilityChange(std::move(changes), timing_.changeWaitTimeout,
                                                     timing_.changeWaitPollCount, std::move(restored), clock());
  co_return matched;
}

// Relies on the caret still being at the end of the pasted text, since the offset is counted from
// there. Nothing is read back, so the move is recorded as done once the keys are posted.
Async<void> SnippetInjectionExecutor::moveCursorWithKeyboard() {
  post(leftArrowShortcut(), payload().cursorOffsetFromEnd, targetProcessId_);
  cursorDidMove_ = true;
  stepCompletionSources_[Step::moveCursor] = Source::hidEventTap;
  co_return;
}

}  // namespace tolvane::MacOSAccessibility
