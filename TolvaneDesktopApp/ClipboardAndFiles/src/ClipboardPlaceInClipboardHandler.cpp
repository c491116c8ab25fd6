/*
 * Places an entry on the general pasteboard and, for the frontmost target, pastes it into the
 * application last in front, then brings the earlier clipboard back after a delay. Requests run on
 * the main actor, where overlapping ones form a burst: they take turns in order and share one
 * state with the paste target and the saved clipboard. A request that finds a restore pending
 * cancels it and, unless it overrides the clipboard, inherits its items, so quick pastes in a row
 * still end with the contents from before the first.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardPlaceInClipboardHandler.hpp"

#include <exception>
#include <utility>

#include "AppKit/NSResponder.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/PasteboardItemProvider.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"
#include "TolvaneMacOSUtils/PasteCompletionSignal.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

using Handler = ClipboardPlaceInClipboardHandler;
using PlaceItems = std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>;

// The scheduled restore: its task and the items it will write; the
// generation tells a cancelled task that it was replaced.
struct PendingPlaceRestore {
  Task<void> task;
  PlaceItems items;
  std::uint64_t generation = 0;
};

// The handler-wide values, main actor only. Never destroyed: a restore task
// may still look for them at exit.
struct PlaceInClipboardGlobals {
  std::shared_ptr<Handler::State> currentState;
  std::optional<PendingPlaceRestore> pendingRestore;
  std::uint64_t restoreGeneration = 0;
};

PlaceInClipboardGlobals& placeInClipboardGlobals() {
  static Foundation::NoDestructor<PlaceInClipboardGlobals> globals;
  return *globals;
}

void cancelPendingPlaceRestore() {
  auto& pending = placeInClipboardGlobals().pendingRestore;
  if (!pending) return;
  // A cancelled task may still wake; it then finds no pending restore of its own and ends without
  // writing.
  pending->task.cancel();
  pending.reset();
}

// The end of a frontmost paste: a later request of the burst restores;
// an override drops a pending restore; otherwise the saved clipboard is
// scheduled to come back.
void applyPlaceRestoreRule(bool override) {
  auto state = placeInClipboardGlobals().currentState;
  // The running request is not in the queue itself. With A running and B and C waiting, A and B
  // stop here and C, the last, applies the rule.
  if (!state || !state->continuations.empty()) return;
  if (override) {
    cancelPendingPlaceRestore();
    return;
  }
  // An absent list schedules nothing, but a present, empty one does: its restore clears the board.
  if (state->cachedItems) Handler::scheduleRestore(*state->cachedItems);
}

}  // namespace

std::string Handler::Error::debugDescription() const {
  switch (value_) {
    case Case::invalidState:
      return "invalidState(\"" + text_ + "\")";
    case Case::emptyEntry:
      return "emptyEntry";
    case Case::pasteboardWriteFailed:
      return "pasteboardWriteFailed";
    case Case::invalidTargetApplication:
      return "invalidTargetApplication";
    case Case::pasteTimeout:
      return "pasteTimeout";
  }
  return "unknown";
}

Async<void> Handler::handle(Input input, IPCComponent source) {
  std::optional<Duration> wait;
  std::optional<Duration> tolerance;
  // An absent flag means waiting. When it is false both durations stay empty, and the paste ends
  // without waiting for a reader.
  if (input.waitForPaste.value_or(true)) {
    wait = kPasteWait;
    tolerance = kPasteWaitTolerance;
  }
  auto task = MainActor::startTask([input = std::move(input), source, wait, tolerance]() mutable -> Async<void> {
    co_await chain(std::move(input), source, wait, tolerance);
  });
  co_await task.value();
}

Async<void> Handler::chain(Input input, IPCComponent source, std::optional<Duration> wait,
                           std::optional<Duration> tolerance) {
  MainActor::preconditionIsolated();
  auto& globals = placeInClipboardGlobals();
  const bool override = input.overridePasteboard.value_or(false);
  std::optional<PlaceItems> carried;
  // While a restore is pending, the board holds an earlier request's entry, so the clipboard to
  // bring back is in the pending items and not on the board.
  if (globals.pendingRestore) {
    globals.pendingRestore->task.cancel();
    carried = std::move(globals.pendingRestore->items);
    globals.pendingRestore.reset();
    if (override) carried.reset();
  }
  std::shared_ptr<State> state = globals.currentState;
  if (state) {
    // The running burst keeps the clipboard it saved first. No time limit
    // on the turn: the running request resumes the next at its end
    // whatever its outcome, and its own waits are bounded.
    carried.reset();
    // A request cancelled before this point does not join the queue. One cancelled while queued
    // keeps its place, fails the check inside the try below and still passes the turn on.
    CurrentTask::checkCancellation();
    auto enqueue = [state](Continuation<void> continuation) {
      state->continuations.push_back(std::move(continuation));
    };
    co_await withCheckedContinuation<void>("ClipboardPlaceInClipboardHandler.chain", std::move(enqueue));
  } else {
    state = std::make_shared<State>();
    state->cachedItems = std::move(carried);
    globals.currentState = state;
  }

  // The error is held until the turn has been passed on; thrown at once, it would leave the queued
  // requests waiting forever.
  std::exception_ptr failure;
  try {
    CurrentTask::checkCancellation();
    co_await paste(std::move(input.entry), source, input.excludeMainWindow.value_or(true), override,
                   input.shouldCloseWindow.value_or(false), input.throwsOnTimeout.value_or(false), wait, tolerance);
  } catch (...) {
    failure = std::current_exception();
  }

  // The state stays current while requests wait, so the next one finds the same target and saved
  // clipboard, and new arrivals still queue behind it. The last one drops it.
  if (!state->continuations.empty()) {
    auto next = std::move(state->continuations.front());
    state->continuations.erase(state->continuations.begin());
    next.resume();
  } else if (globals.currentState == state) {
    globals.currentState.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

Async<void> Handler::paste(PasteableEntry entry, IPCComponent source, bool excludeMainWindow, bool override,
                           bool closingMain, bool throwsOnTimeout, std::optional<Duration> wait,
                           std::optional<Duration> tolerance) {
  MainActor::preconditionIsolated();
  auto installed = services();
  auto signal = std::make_shared<PasteCompletionSignal>();
  PlaceItems items;
  for (const auto& item : entry.items) {
    if (auto pasteboardItem = makePasteboardItem(item, signal)) items.push_back(std::move(pasteboardItem));
  }
  // Checked before the board is touched, so an entry with nothing to place leaves the clipboard as
  // it was.
  if (items.empty()) throw Error(Error::Case::emptyEntry);
  items.front()->setString(installed.bundleIdentifier(), NSPasteboardType::source);
  auto board = AppKit::NSPasteboard::general();

  // Nothing is saved or scheduled for this target, and the chain has already cancelled a pending
  // restore, so the entry stays on the clipboard.
  if (entry.target == ClipboardTarget::pasteboard) {
    items.front()->setData(Foundation::Data(), NSPasteboardType::autogenerated);
    board->clearContents();
    (void)board->writeObjects(items);
    if (closingMain) co_await installed.closeMainWindow();
    co_return;
  }

  auto state = placeInClipboardGlobals().currentState;
  if (!state) throw Error(Error::Case::invalidState, "Clipboard state unexpectedly nil");
  auto mainWindow = installed.mainWindow();
  // The target is chosen once for a burst, so later requests paste into the same place even if the
  // focus has moved since.
  if (!state->frontMost) {
    std::vector<std::shared_ptr<AppKit::NSWindow>> excluded;
    if (excludeMainWindow && mainWindow) excluded.push_back(mainWindow);
    // For a page other than the main one, the key window is left out as well, so this
    // application's own focused window is not taken as the target.
    if (auto page = source.frontendIdentifier(); page && *page != FrontendIdentifier::main) {
      if (auto key = installed.keyWindow()) excluded.push_back(std::move(key));
    }
    auto entity = installed.lastFrontmostEntity(excluded);
    if (!entity) throw Error(Error::Case::invalidTargetApplication);
    state->frontMost = FrontMost{entity->app, entity->window};
  }
  // Closed only after the target is chosen, because closing can change which window is in front.
  if (mainWindow && mainWindow->isKeyWindow() && closingMain) co_await installed.closeMainWindow();

  if (override) {
    items.front()->setData(Foundation::Data(), NSPasteboardType::restored);
    // With the saved clipboard dropped, a later request of the burst that does not override saves
    // this entry as the one to bring back.
    state->cachedItems.reset();
  } else {
    items.front()->setData(Foundation::Data(), NSPasteboardType::transient);
    // Copied before the clear below empties the board, and only once: at a second paste the board
    // already holds the first entry.
    if (!state->cachedItems)
      state->cachedItems = NSPasteboard::duplicateItems(*board, NSPasteboard::ignoredPasteboardTypes());
  }
  board->clearContents();
  if (!board->writeObjects(items)) throw Error(Error::Case::pasteboardWriteFailed);

  auto clock = installed.clock;
  const auto target = *state->frontMost;
  // A target window that is still alive and whose first responder accepts the action is pasted
  // into directly, without a key press. Otherwise the command goes to the application as
  // Command-V.
  if (auto window = target.window.lock()) {
    auto responder = window->firstResponder();
    if (responder && responder->respondsToAction("paste:")) {
      installed.performOnCommonModes([responder] { responder->performAction("paste:", AppKit::NSActionSender{}); });
      // This path waits a fixed time and not for the signal, so it does not time out.
      if (wait) co_await clock->sleep(kSettle);
      applyPlaceRestoreRule(override);
      co_return;
    }
  }

  // Activation takes effect with a delay, so the keys are sent only after the settle time.
  if (!target.runningApp.isActive()) {
    installed.activate(target.runningApp);
    co_await clock->sleep(kSettle);
  }
  auto byEquivalent = Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::command(), "v");
  bool posted = false;
  try {
    installed.virtualize(byEquivalent, target.runningApp);
    posted = true;
  } catch (const std::exception&) {
    // A layout that cannot type "v" still has the key in its place.
  }
  // An error of this second attempt is not caught and fails the request.
  if (!posted) installed.virtualize(Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 9), target.runningApp);

  if (!wait) {
    // The restore delay is then all the time the target has to read the entry.
    applyPlaceRestoreRule(override);
    co_return;
  }
  bool timedOut = false;
  try {
    auto waiting = [signal]() -> Async<void> { co_await signal->waitForPasteCompletion(); };
    co_await withTaskTimeout(*wait, tolerance, clock, std::move(waiting));
  } catch (const TimeoutError&) {
    timedOut = true;
  }
  if (timedOut) {
    if (throwsOnTimeout) throw Error(Error::Case::pasteTimeout);
    // The entry stays on the clipboard; the saved one stays in the state.
    co_return;
  }
  applyPlaceRestoreRule(override);
}

void Handler::scheduleRestore(std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> items) {
  MainActor::preconditionIsolated();
  auto& globals = placeInClipboardGlobals();
  if (globals.pendingRestore) globals.pendingRestore->task.cancel();
  auto clock = services().clock;
  const auto generation = ++globals.restoreGeneration;
  // Stopped by the next request (`chain`), which cancels it; otherwise it
  // ends after its one write.
  auto task = MainActor::startTask([clock, generation]() -> Async<void> {
    bool slept = true;
    try {
      co_await clock->sleep(kRestoreDelay, kRestoreTolerance);
    } catch (...) {
      slept = false;
    }
    // A sleep that failed for whatever reason counts as cancelled, so nothing is written early.
    if (!slept || CurrentTask::isCancelled()) co_return;
    auto& pending = placeInClipboardGlobals().pendingRestore;
    // If task 3 wakes after restore 4 was scheduled, the numbers differ and it leaves the newer
    // items alone.
    if (!pending || pending->generation != generation) co_return;
    // Taken out before the reset, which would destroy them.
    auto restored = std::move(pending->items);
    pending.reset();
    restorePasteboard(restored);
  });
  globals.pendingRestore = PendingPlaceRestore{std::move(task), std::move(items), generation};
}

void Handler::restorePasteboard(const std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>& items) {
  MainActor::preconditionIsolated();
  auto board = AppKit::NSPasteboard::general();
  // An empty list stands for a clipboard that had nothing to save, so the pasted entry is removed.
  if (items.empty()) {
    board->clearContents();
    return;
  }
  // Only logged, because the request may already have been answered and no caller waits for the
  // restore.
  if (!NSPasteboard::restoreItems(*board, items, {NSPasteboardType::restored})) {
    Log::logger::warning(Log::Domains::App{}, "Failed to restore pasteboard content");
  }
}

bool Handler::hasCurrentStateForTesting() { return placeInClipboardGlobals().currentState != nullptr; }
bool Handler::hasPendingRestoreForTesting() { return placeInClipboardGlobals().pendingRestore.has_value(); }

}  // namespace tolvane::ClipboardAndFiles
