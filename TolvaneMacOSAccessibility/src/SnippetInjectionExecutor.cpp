/*
 * Carries out one snippet injection in another application and reports how it went. execute finds
 * the target process, refuses excluded applications and early cancels, then lets perform delete
 * the typed text, paste the snippet and place the cursor, in that order. The stages share members
 * rather than results: the target, the mutation flags and the source recorded for each step, which
 * makeResponse copies into the reply. A failing stage throws, and execute turns the exception into
 * a response. The target has to be resolved before a key is posted, since post refuses to work
 * without a process id.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/NoDestructor.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneMacOSAccessibility/AccessibilityChangeWait.hpp"
#include "TolvaneMacOSAccessibility/CursorTarget.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace tolvane::MacOSAccessibility {

namespace AS = ApplicationServices;
namespace Messages = SnippetInjectionMessages;
using Status = XPC::InjectSnippet::Status;
using CancelState = XPC::InjectSnippet::CancelState;
using Reason = XPC::InjectSnippet::FailureReason;
using Method = XPC::InjectSnippet::Method;
using Attribute = AXUIElement::Attribute<>;
using VirtualizationError = Keyboard::Shortcut::Virtualization::Error;

namespace {

// Built on first use and kept for the process, so the returned reference stays valid for as long
// as a caller may hold it.
const AXUIElement::Attribute<std::string>& valueAttribute() {
  static const Foundation::NoDestructor<AXUIElement::Attribute<std::string>> attribute("AXValue");
  return *attribute;
}

// The HID-state source of every key event the helper posts, made once and
// kept for the process (absent when it cannot be made: events then carry
// none).
const AS::CGEventSourceRef& snippetEventSource() {
  // Never destroyed: posting may happen until the process exits.
  static const Foundation::NoDestructor<AS::CGEventSourceRef> source(
      AS::CGEventSourceCreate(AS::kCGEventSourceStateHIDSystemState));
  return *source;
}

std::int64_t nonNegative(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

// The test subtracts instead of adding, so it cannot overflow itself: with a = 10 and b = max - 5,
// max - b is 5, 10 is greater, and max is returned.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  // Both are non-negative here.
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// An accessibility error becomes an empty result, so callers treat a field that cannot be read
// like one that has no value.
std::optional<std::string> readValue(const AXUIElement& element) {
  try {
    return element.attribute(valueAttribute());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// --- Shortcuts ---------------------------------------------------------------------

const Keyboard::Shortcut& SnippetInjectionExecutor::selectAllShortcut() {
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(
      Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 0));
  return *shortcut;
}
const Keyboard::Shortcut& SnippetInjectionExecutor::pasteShortcut() {
  // Named by the character it types, so the keyboard layout decides which key is used.
  // dispatchPasteShortcut falls back to the key code form below when posting this one throws.
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(
      Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::command(), "v"));
  return *shortcut;
}
const Keyboard::Shortcut& SnippetInjectionExecutor::pasteKeyCodeShortcut() {
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(
      Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 9));
  return *shortcut;
}
const Keyboard::Shortcut& SnippetInjectionExecutor::deleteBackwardShortcut() {
  // Has no modifiers, like the two arrows below. post recognises these three by equality and sends
  // them as plain key events.
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(Keyboard::Shortcut::keyCode(51));
  return *shortcut;
}
const Keyboard::Shortcut& SnippetInjectionExecutor::leftArrowShortcut() {
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(Keyboard::Shortcut::keyCode(123));
  return *shortcut;
}
const Keyboard::Shortcut& SnippetInjectionExecutor::rightArrowShortcut() {
  static const Foundation::NoDestructor<Keyboard::Shortcut> shortcut(Keyboard::Shortcut::keyCode(124));
  return *shortcut;
}

// --- One run ---------------------------------------------------------------------

SnippetInjectionExecutor::SnippetInjectionExecutor(std::shared_ptr<Operation> operation,
                                                   SnippetInjectionEnvironment environment)
    : operation_(std::move(operation)),
      environment_(std::move(environment)),
      timing_(SnippetInjectionTiming::of(operation_->request.payload.responseTime)) {}

// Must be called on the main thread. Errors from resolving the target and from the stages end in
// the handler below, so callers read failures from the response and not from an exception.
Async<XPC::InjectSnippet> SnippetInjectionExecutor::execute(ClockInstant startedAt) {
  requireMainThread();
  if (operation_->cancelRequested) {
    co_return makeResponse(Status::cancelled, CancelState::cancelledBeforeMutation, Reason::cancelled,
                           Messages::kCancelledBeforeMutation, startedAt);
  }
  SnippetInjectionOutcome outcome;
  try {
    resolveTarget();
    // A target without a bundle identifier is never excluded.
    if (targetBundleId_ && payload().excludedBundleIds.contains(*targetBundleId_)) {
      co_return makeResponse(Status::failed, CancelState::none, Reason::disabledApplication,
                             Messages::kDisabledPrefix + *targetBundleId_ + ".", startedAt);
    }
    // Last point at which a cancel leaves the target untouched. Once perform has begun, a cancel
    // request no longer stops the deletion or the paste; it can skip the cursor move and is
    // reported in the cancel state.
    if (operation_->cancelRequested) {
      co_return makeResponse(Status::cancelled, CancelState::cancelledBeforeMutation, Reason::cancelled,
                             Messages::kCancelledBeforeMutation, startedAt);
    }
    co_await perform();
    // A cancel that came too late does not make the run a failure: the snippet is in place, so the
    // status stays succeeded and only the cancel state mentions the request.
    co_return makeResponse(Status::succeeded,
                           operation_->cancelRequested ? CancelState::cancelRequestedAfterMutation : CancelState::none,
                           std::nullopt, std::nullopt, startedAt);
  } catch (...) {
    auto error = Foundation::currentError();
    // The flags are read at the moment of failure. mutationStarted_ can be false again here,
    // because deleteReplacementTextSafely resets it when it gives up before posting a key.
    outcome = SnippetInjectionOutcome::of(*error, mutationStarted_, operation_->cancelRequested);
  }
  co_return makeResponse(outcome.status, outcome.cancelState, outcome.failureReason, outcome.failureMessage, startedAt);
}

// Combines the caller's verdict with whatever the members hold at this moment, so a run that stops
// early reports only the steps it reached. startedAt has to come from the same uptime clock that
// is read here, or the duration in seconds means nothing.
XPC::InjectSnippet SnippetInjectionExecutor::makeResponse(Status status, CancelState cancelState,
                                                          std::optional<Reason> failureReason,
                                                          std::optional<std::string> failureMessage,
                                                          ClockInstant startedAt) const {
  XPC::InjectSnippet response;
  response.status = status;
  response.targetProcessId = targetProcessId_;
  response.targetBundleId = targetBundleId_;
  response.method = method_;
  response.stepCompletionSources = stepCompletionSources_;
  response.mutationStarted = mutationStarted_;
  response.cursorDidMove = cursorDidMove_;
  response.didUsePasteboard = didUsePasteboard_;
  response.cancelState = cancelState;
  response.duration = std::chrono::duration<double>(environment_.uptime->now() - startedAt).count();
  response.failureReason = failureReason;
  response.failureMessage = std::move(failureMessage);
  return response;
}

// Tries four sources in order and stops at the first that answers: the focused element, the
// focused application, the target named in the request, and the frontmost application. Throws
// missingTarget when none does.
void SnippetInjectionExecutor::resolveTarget() {
  auto system = AXUIElement::system();
  try {
    system.setTimeout(timing_.accessibilityTimeout);
  } catch (...) {
  }
  // The element's process, and its application's bundle identifier when
  // it can be read.
  auto adopt = [this](const AXUIElement& element) {
    try {
      auto pid = element.applicationProcessId();
      std::optional<std::string> bundle;
      // The bundle identifier is optional. Without it the keys can still be posted by process id,
      // and only the exclusion check has nothing to compare.
      try {
        bundle = element.runningApplication().bundleIdentifier;
      } catch (...) {
      }
      // Assigned only after the process id has been read, so a rejected candidate leaves both
      // members as they were for the next source.
      targetProcessId_ = pid;
      targetBundleId_ = std::move(bundle);
      return true;
    } catch (...) {
      return false;
    }
  };
  // A missing attribute, a thrown error and an element without a process id all give false, which
  // is what lets the || chain below move on to the next attribute.
  auto through = [&](const AXUIElement::Attribute<AXUIElement>& attribute) {
    try {
      auto element = system.attribute(attribute);
      return element && adopt(*element);
    } catch (...) {
      return false;
    }
  };
  bool found = through(Attribute::focusedElement()) || through(Attribute::focusedApplication());
  if (!found && payload().targetProcessId) {
    // The application's own guess comes only after the accessibility API.
    targetProcessId_ = *payload().targetProcessId;
    targetBundleId_ = payload().targetBundleId;
    found = true;
  }
  if (!found) {
    // Reached only when accessibility named nothing and the request carried no process id.
    if (auto front = AppKit::NSWorkspace::shared().frontmostApplication()) {
      targetProcessId_ = front->processIdentifier;
      targetBundleId_ = front->bundleIdentifier;
      found = true;
    }
  }
  // Takes back the timeout set at the top, before the throw below, so that it is cleared whether
  // or not a target was found.
  try {
    system.setTimeout(std::nullopt);
  } catch (...) {
  }
  if (!found) throw SnippetInjectionError(Reason::missingTarget, CancelState::none, Messages::kMissingTarget);
}

// Chooses one of three ways to delete: a range around the cursor comes before the whole field, and
// the typed text is used only when neither is requested.
Async<void> SnippetInjectionExecutor::perform() {
  method_ = Method::pasteboard;
  // Set before the first key is posted, so an exception from a later step is reported as one after
  // which the text may already have changed.
  mutationStarted_ = true;
  didUsePasteboard_ = true;
  const auto& request = payload();
  if (request.replacementRangeAroundCursor) {
    // The caret first moves right past the suffix, then Backspace removes both parts. With the
    // caret in "ab|cd", prefix 2 and suffix 1, one right arrow gives "abc|d" and three Backspaces
    // leave "d". A negative length counts as zero, and a zero count posts nothing.
    auto prefix = nonNegative(request.replacementRangeAroundCursor->prefixLength);
    auto suffix = nonNegative(request.replacementRangeAroundCursor->suffixLength);
    post(rightArrowShortcut(), suffix, targetProcessId_);
    post(deleteBackwardShortcut(), saturatingSum(prefix, suffix), targetProcessId_);
    stepCompletionSources_[Step::deleteText] = Source::hidEventTap;
  } else if (request.replaceEntireField) {
    // The first shortcut selects the whole content, so a single Backspace removes it whatever its
    // length.
    post(selectAllShortcut(), 1, targetProcessId_);
    post(deleteBackwardShortcut(), 1, targetProcessId_);
    stepCompletionSources_[Step::deleteText] = Source::hidEventTap;
  } else {
    // Only this way of deleting reads the field and waits for the result; the other two post their
    // keys and go straight on to the paste.
    co_await deleteReplacementText();
  }
  // Each awaited value is taken into a variable first: g++ 12 mishandles
  // an await inside a larger expression.
  auto injected = co_await injectUsingPasteboard();
  // Reached only after a successful paste. A failed one throws past this line, so its step entry
  // is not overwritten and the cursor stays where it is.
  stepCompletionSources_[Step::inject] = injected;
  co_await moveCursorIfNeeded();
}

// --- Posting -----------------------------------------------------------------------

void SnippetInjectionExecutor::post(const Keyboard::Shortcut& shortcut, std::int64_t count, std::optional<pid_t> pid) {
  // Comes before the target check, so a count of zero or less does nothing and cannot throw, even
  // without a target.
  if (count < 1) return;
  if (!pid) {
    throw SnippetInjectionError(Reason::missingTarget,
                                mutationStarted_ ? CancelState::cancelRequestedAfterMutation : CancelState::none,
                                Messages::kNoTargetForShortcut);
  }
  // Backspace and the arrows are sent as bare key events, while every other shortcut goes through
  // virtualization further down.
  bool singleKey =
      shortcut == deleteBackwardShortcut() || shortcut == leftArrowShortcut() || shortcut == rightArrowShortcut();
  const auto* code = std::get_if<Keyboard::Shortcut::SingleStepCode>(&shortcut.kind());
  for (std::int64_t repetition = 0; repetition < count; ++repetition) {
    if (singleKey) {
      // Asked again for each repetition: if the permission is withdrawn halfway, the remaining
      // keys are not sent, while those already posted stay posted.
      if (!AXUIElement::isProcessTrusted())
        throw VirtualizationError(VirtualizationError::AccessibilityPermissionsNotGranted{});
      if (code && !code->modifiers) {
        auto down = AS::CGEventCreateKeyboardEvent(snippetEventSource(), code->code, true);
        // Without a key-down event this repetition falls through to virtualization. The key-up
        // event is made before either is posted, so a failure there throws without leaving a key
        // held down in the target.
        if (down) {
          auto up = AS::CGEventCreateKeyboardEvent(snippetEventSource(), code->code, false);
          if (!up)
            throw VirtualizationError(VirtualizationError::KeyReleaseEventCreationFailed{code->code, std::nullopt});
          for (const auto& event : {down, up}) {
            // Events from the HID-state source can pick up the modifiers the user is holding at
            // that moment. Clearing the flags keeps a held Option from turning Backspace into the
            // deletion of a word.
            AS::CGEventSetFlags(event, AS::CGEventFlags{});
            AS::CGEventSetLocation(event, kSyntheticEventLocation);
          }
          // Down has to be posted before up, and both go to the target process alone, not to
          // whichever application is in front.
          AS::CGEventPostToPid(*pid, down);
          AS::CGEventPostToPid(*pid, up);
          continue;
        }
      }
    }
    // An environment that supplies its own function takes over the sending completely; otherwise
    // the shortcut virtualizes itself.
    if (environment_.virtualize) {
      environment_.virtualize(shortcut, *pid, snippetEventSource(), kSyntheticEventLocation);
    } else {
      shortcut.virtualize(*pid, snippetEventSource(), std::nullopt, kSyntheticEventLocation);
    }
  }
}

// --- The typed text ------------------------------------------------------------------

std::optional<AXUIElement> SnippetInjectionExecutor::focusedElement() const {
  // Asks the target process for its focused element on each call instead of caching it, since
  // focus can change between stages. An empty result means no target or an element that cannot be
  // read.
  if (!targetProcessId_) return std::nullopt;
  auto application = AXUIElement::application(*targetProcessId_);
  try {
    // Limits how long an unresponsive application can hold up the reads below. Failing to set the
    // limit is no reason to give up the read.
    application.setTimeout(timing_.accessibilityTimeout);
  } catch (...) {
  }
  auto read = [&]() -> std::optional<AXUIElement> {
    try {
      return application.attribute(Attribute::focusedElement());
    } catch (...) {
      return std::nullopt;
    }
  };
  auto found = read();
  if (!found) {
    // Some applications expose their elements only when asked to.
    try {
      // An application that refuses this attribute is still read a second time; that read alone
      // decides the result.
      application.setAttribute(Attribute::isManuallyAccessible(), true);
    } catch (...) {
    }
    found = read();
    if (!found) return std::nullopt;
  }
  try {
    // The limit belongs to the element it is set on, so the one given to the application does not
    // cover the element it returned.
    found->setTimeout(timing_.accessibilityTimeout);
  } catch (...) {
  }
  return found;
}

// Turns a range counted in UTF-16 units into a byte offset and byte length within UTF-8 text. In
// "a😀b" the boundaries 0, 1, 3 and 4 lie at bytes 0, 1, 5 and 6, so offset 1 with length 2 gives
// {1, 4}. Offset 2 falls inside the pair and gives nothing, as does a range that runs past the
// end.
std::optional<std::pair<std::size_t, std::size_t>> SnippetInjectionExecutor::utf16Range(std::int64_t offset,
                                                                                        std::int64_t length,
                                                                                        const std::string& text) {
  if (offset < 0 || length < 0) return std::nullopt;
  // The byte offset of each UTF-16 boundary; a unit inside a pair has none.
  std::int64_t units = 0;
  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  auto mark = [&](std::size_t byte) {
    if (units == offset) start = byte;
    // The first half of the test keeps offset + length from overflowing before the sum is
    // compared.
    if (offset <= std::numeric_limits<std::int64_t>::max() - length && units == offset + length) end = byte;
  };
  for (std::size_t byte = 0; byte < text.size();) {
    mark(byte);
    auto lead = static_cast<unsigned char>(text[byte]);
    // The lead byte tells how long the sequence is. Four-byte sequences are the characters that
    // take two UTF-16 units; the shorter ones take one.
    std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += width == 4 ? 2 : 1;
    // Limited to the size, so a sequence cut off at the end still stops the loop exactly at
    // text.size(), where the final mark is made.
    byte = std::min(text.size(), byte + width);
  }
  // The loop marks only the starts of characters. This adds the boundary after the last one,
  // needed by a range that reaches the end of the text and by any range in an empty text.
  mark(text.size());
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end - *start};
}

Async<void> SnippetInjectionExecutor::deleteReplacementText() {
  if (payload().replacementText.empty()) {
    stepCompletionSources_[Step::deleteText] = Source::skipped;
    co_return;
  }
  co_await deleteReplacementTextSafely();
}

Async<void> SnippetInjectionExecutor::deleteReplacementTextSafely() {
  const auto& typed = payload().replacementText;
  bool collapsed = co_await collapseOverlongSelection();
  // The text before the caret is compared only when the selection was seen to collapse. In the
  // other cases the Backspaces are posted without that comparison.
  if (collapsed && !replacementTextPrecedesCaret()) {
    stepCompletionSources_[Step::deleteText] = Source::failed;
    // No key has been posted yet, so both flags are taken back and the response does not claim
    // that the text changed or the pasteboard was used.
    mutationStarted_ = false;
    didUsePasteboard_ = false;
    throw SnippetInjectionError(Reason::mutationFailed, CancelState::none, Messages::kUnsafeDelete);
  }
  // Read anew, because the collapse may have moved the caret. The position has to be taken before
  // the Backspaces go out, as waitForDeletion measures the movement from it.
  auto element = focusedElement();
  std::optional<Foundation::CFRange> selection;
  if (element) selection = readSelection(*element);
  // One Backspace per character the user sees.
  post(deleteBackwardShortcut(), static_cast<std::int64_t>(characterCount(typed)), targetProcessId_);
  // Posting a key does not wait for the target to handle it. This holds the paste back until the
  // caret is seen to move or the waiting time is over.
  co_await waitForDeletion(element, selection);
  stepCompletionSources_[Step::deleteText] = Source::hidEventTap;
}

// One Backspace removes a whole selection, so a selection longer than the typed text would lose
// more than was typed. Such a selection is reduced to a caret at its end: typed length 3 with a
// selection of 10 units at 0 gives a caret at 10. Returns true only when that caret was observed.
Async<bool> SnippetInjectionExecutor::collapseOverlongSelection() {
  auto element = focusedElement();
  if (!element) co_return false;
  auto value = readValue(*element);
  if (!value) co_return false;
  auto selection = readSelection(*element);
  if (!selection) co_return false;
  auto typedLength = utf16Length(payload().replacementText);
  // A caret, or a selection no longer than the typed text, is left alone.
  if (typedLength >= selection->length) co_return false;
  auto end = selection->location + selection->length;
  // A selection that ends beyond the value shows that the two reads do not belong together, so
  // nothing is moved on their strength.
  if (utf16Length(*value) < end) co_return false;
  // Subscribed before the write, so a notification sent at once is not missed.
  auto changes = subscribeToSelectionChanges(*element);
  Foundation::CFRange collapsed{end, 0};
  try {
    element->setAttribute(Attribute::selectedTextRange(), collapsed);
  } catch (...) {
    co_return false;
  }
  auto target = *element;
  std::function<bool()> reached = [target, collapsed] { return selectionMatches(target, collapsed); };
  // An accepted write does not prove that the caret moved; the result is whether the new selection
  // was actually seen within the time and poll limits.
  bool matched = co_await waitForAccessibilityChange(std::move(changes), timing_.changeWaitTimeout,
                                                     timing_.changeWaitPollCount, std::move(reached), clock());
  co_return matched;
}

// Reads the field afresh and answers false whenever something is missing or a selection remains,
// because the caller takes true as leave to delete.
bool SnippetInjectionExecutor::replacementTextPrecedesCaret() const {
  auto element = focusedElement();
  if (!element) return false;
  auto value = readValue(*element);
  auto selection = readSelection(*element);
  if (!value || !selection || selection->length != 0) return false;
  auto caret = selection->location;
  if (utf16Length(*value) < caret) return false;
  const auto& typed = payload().replacementText;
  auto count = utf16Length(typed);
  // With the value "say ;hi", the caret at 7 and ";hi" typed, the count is 3 and the start is 4,
  // so units 4 to 7 are compared.
  auto start = std::max<std::int64_t>(caret - count, 0);
  // Accessibility counts in UTF-16 units but the string holds bytes, hence the conversion. A start
  // inside a surrogate pair has no range and counts as no match.
  auto range = utf16Range(start, count, *value);
  return range && value->compare(range->first, range->second, typed) == 0;
}

// Never reports a failure: without a starting selection, or when no movement is seen in time, it
// settles for a fixed pause and the run continues.
Async<void> SnippetInjectionExecutor::waitForDeletion(std::optional<AXUIElement> element,
                                                      std::optional<Foundation::CFRange> selection) {
  if (element && selection) {
    auto target = *element;
    auto from = selection->location;
    // Counted in UTF-16 units like the caret position, not in Backspaces: a typed 😀 takes one
    // Backspace but counts as 2 here.
    auto count = utf16Length(payload().replacementText);
    auto changes = subscribeToSelectionChanges(target);
    std::function<bool()> deleted = [target, from, count] { return caretMovedBack(target, from, count); };
    bool moved = co_await waitForAccessibilityChange(std::move(changes), timing_.changeWaitTimeout,
                                                     timing_.changeWaitPollCount, std::move(deleted), clock());
    if (moved) co_return;
  }
  co_await pause(std::chrono::milliseconds(50));
}

// --- Cursor stage --------------------------------------------------------------------

Async<void> SnippetInjectionExecutor::moveCursorIfNeeded() {
  // With an offset below one the cursor belongs at the end of the snippet, where the paste leaves
  // it.
  if (payload().cursorOffsetFromEnd < 1) {
    stepCompletionSources_[Step::moveCursor] = Source::skipped;
    co_return;
  }
  // The target's data request shows that it fetched the snippet, not that it has inserted it, so
  // the text gets a moment to arrive before the cursor is moved within it.
  co_await pause(std::chrono::milliseconds(100));
  // The snippet is already in the field, so a cancel here only drops the cursor move and returns
  // normally; execute still reports success.
  if (operation_->cancelRequested) {
    stepCompletionSources_[Step::moveCursor] = Source::skipped;
    co_return;
  }
  // The arrow keys are used only when accessibility did not place the cursor; using both would
  // move it twice.
  bool placed = co_await moveCursorWithAccessibility();
  if (!placed) co_await moveCursorWithKeyboard();
}

// A cancelled sleep ends early and looks like a finished one, so a caller that cares about
// cancellation has to check for it afterwards, as moveCursorIfNeeded does.
Async<void> SnippetInjectionExecutor::pause(Duration duration) {
  try {
    auto sleeper = clock();
    co_await sleeper->sleep(duration);
  } catch (...) {
    // A pause is never a reason to stop.
  }
}

}  // namespace tolvane::MacOSAccessibility
