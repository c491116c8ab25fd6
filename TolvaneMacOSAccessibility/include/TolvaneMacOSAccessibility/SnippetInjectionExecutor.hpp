#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionError.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionTiming.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::MacOSAccessibility {

// Carries out one snippet injection against the application the user types
// in: finds the target process, refuses an excluded application, deletes
// the typed keyword with posted keys, pastes the snippet through the
// general pasteboard (offered lazily, the user's contents restored after),
// and places the caret. Every key event goes to the target process only,
// with flags 0 and the location (−27404, 0), which the application's own
// keystroke monitor ignores. It reports every outcome as the reply; the
// snippet's text and the field's value never reach a log line or an error.
//
// Main actor; made by the coordinator for one run and kept until its reply
// is built (the run's coroutine holds it).
class SnippetInjectionExecutor {
 public:
  using Operation = SnippetInjectionCoordinator::Operation;
  using Step = XPC::InjectSnippet::Step;
  using Source = XPC::InjectSnippet::CompletionSource;

  SnippetInjectionExecutor(std::shared_ptr<Operation> operation, SnippetInjectionEnvironment environment);

  // Runs the injection begun at `startedAt` (on the uptime clock) and
  // returns its reply. Never throws.
  Async<XPC::InjectSnippet> execute(ClockInstant startedAt);

  // Posts `shortcut` `count` times to `pid` (the target). Throws
  // `SnippetInjectionError` without a target, the shortcut model's errors
  // otherwise.
  void post(const Keyboard::Shortcut& shortcut, std::int64_t count, std::optional<pid_t> pid);
  // The target's focused element with the messaging time-out applied.
  std::optional<AXUIElement> focusedElement() const;
  // The UTF-16 span [offset, offset + length) of `text` as byte offsets, or
  // nothing when it does not fit (or cuts a surrogate pair).
  static std::optional<std::pair<std::size_t, std::size_t>> utf16Range(std::int64_t offset, std::int64_t length,
                                                                       const std::string& text);

  // The cursor stage's two ways (set `cursorDidMove` and the "moveCursor"
  // source themselves).
  Async<bool> moveCursorWithAccessibility();
  Async<void> moveCursorWithKeyboard();

  // The shortcuts, made once per process.
  static const Keyboard::Shortcut& selectAllShortcut();
  static const Keyboard::Shortcut& pasteShortcut();
  static const Keyboard::Shortcut& pasteKeyCodeShortcut();
  static const Keyboard::Shortcut& deleteBackwardShortcut();
  static const Keyboard::Shortcut& leftArrowShortcut();
  static const Keyboard::Shortcut& rightArrowShortcut();
  // Where every posted key event says it happened.
  static constexpr Foundation::CGPoint kSyntheticEventLocation{-27404, 0};

  const SnippetInjectionTiming& timing() const { return timing_; }

 private:
  XPC::InjectSnippet makeResponse(XPC::InjectSnippet::Status status, XPC::InjectSnippet::CancelState cancelState,
                                  std::optional<XPC::InjectSnippet::FailureReason> failureReason,
                                  std::optional<std::string> failureMessage, ClockInstant startedAt) const;
  void resolveTarget();
  Async<void> perform();
  Async<void> deleteReplacementText();
  Async<void> deleteReplacementTextSafely();
  Async<bool> collapseOverlongSelection();
  bool replacementTextPrecedesCaret() const;
  Async<void> waitForDeletion(std::optional<AXUIElement> element, std::optional<Foundation::CFRange> selection);
  Async<Source> injectUsingPasteboard();
  void dispatchPasteShortcut(std::optional<pid_t> pid);
  Async<void> moveCursorIfNeeded();
  // The cursor stage's parts.
  Async<std::optional<std::pair<AXUIElement, Foundation::CFRange>>> waitForPostPasteSelection(AXUIElement element);
  Async<bool> restorePostPasteSelection(AXUIElement element, Foundation::CFRange range);
  SnippetInjectionError cursorError(const char* message);
  // A pause on the continuous clock whose error is dropped.
  Async<void> pause(Duration duration);

  // The clock of every pause and time-out.
  std::shared_ptr<const Clock> clock() const { return environment_.continuous; }
  const XPC::Accessibility::Request::StartSnippetInjection::Payload& payload() const {
    return operation_->request.payload;
  }

  std::shared_ptr<Operation> operation_;
  SnippetInjectionEnvironment environment_;
  SnippetInjectionTiming timing_;
  std::optional<pid_t> targetProcessId_;
  std::optional<std::string> targetBundleId_;
  XPC::InjectSnippet::Method method_ = XPC::InjectSnippet::Method::none;
  std::map<Step, Source> stepCompletionSources_;
  bool mutationStarted_ = false;
  bool cursorDidMove_ = false;
  bool didUsePasteboard_ = false;
};

}  // namespace tolvane::MacOSAccessibility
