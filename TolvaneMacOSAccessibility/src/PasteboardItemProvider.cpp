/*
 * Puts the user's clipboard back after an injection has borrowed it, and supplies the injected
 * text when a reader asks for it. A caller first takes a snapshot through prepareSnapshot, writes
 * its own content, reports the resulting change count with noteInjectionWrite, and then calls
 * scheduleRestore or restoreNow. The change count ties these steps together: a restore writes only
 * while the board still carries the expected count. The scheduler's state is touched on the main
 * thread, and a generation number tells a finished restore task whether that state is still its
 * own.
 */
#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"

#include <exception>
#include <set>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::MacOSAccessibility {

// --- Snapshot ------------------------------------------------------------------

PasteboardRestoreSnapshot PasteboardRestoreSnapshot::capture(AppKit::NSPasteboard& pasteboard) {
  // A missing list and an empty one both count as Empty, so a restore ends with a cleared board.
  auto items = pasteboard.pasteboardItems();
  if (!items || items->empty()) return PasteboardRestoreSnapshot{Empty{}};
  // Pasteboard items belong to the board they came from and go stale once it is rewritten, so the
  // snapshot holds duplicates. When duplication gives nothing, the state is Unrestorable rather
  // than Empty, which keeps the two cases apart for whoever reads the snapshot.
  auto copies = NSPasteboard::duplicateItems(pasteboard, NSPasteboard::ignoredPasteboardTypes());
  if (!copies) return PasteboardRestoreSnapshot{Unrestorable{}};
  return PasteboardRestoreSnapshot{Items{std::move(*copies)}};
}

// --- Scheduler -----------------------------------------------------------------

namespace {

// Writes `snapshot` back to `board` unless something other than the
// injection changed it since (the user copied): that content stays.
void writeRestoreSnapshot(AppKit::NSPasteboard& board, const PasteboardRestoreSnapshot& snapshot,
                          std::int64_t expectedChangeCount) {
  if (board.changeCount() != expectedChangeCount) return;
  if (const auto* items = std::get_if<PasteboardRestoreSnapshot::Items>(&snapshot.value)) {
    (void)NSPasteboard::restoreItems(board, items->items, {tolvane::NSPasteboardType::restored});
  } else {
    // Empty and Unrestorable both end here: there are no items to write, and clearing at least
    // takes the injected text off the board.
    board.clearContents();
  }
}

}  // namespace

// What one restore task holds: its own copy of the kept snapshot, the
// change count it may write over, and the object kept alive until it ran.
struct PasteboardRestoreScheduler::RestoreRun {
  // Compared with the scheduler's counter when the run ends; a lower number means a newer schedule
  // or restoreNow owns the state.
  std::uint64_t generation = 0;
  Duration delay{0};
  PasteboardRestoreSnapshot snapshot;
  std::int64_t expectedChangeCount = 0;
  // Clock and board are held by the run itself, so it can sleep and write even if the scheduler
  // has been released meanwhile.
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<AppKit::NSPasteboard> pasteboard;
  std::shared_ptr<void> keepAlive;
};

PasteboardRestoreScheduler::PasteboardRestoreScheduler(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = std::make_shared<ContinuousClock>();
}

const std::shared_ptr<PasteboardRestoreScheduler>& PasteboardRestoreScheduler::shared() {
  // Never destroyed: a restore task may still look for it at exit.
  static Foundation::NoDestructor<std::shared_ptr<PasteboardRestoreScheduler>> scheduler(make(Environment{}));
  return *scheduler;
}

// scheduleRestore relies on weak_from_this, which yields an empty pointer unless a shared_ptr owns
// the object, so instances are built here.
std::shared_ptr<PasteboardRestoreScheduler> PasteboardRestoreScheduler::make(Environment environment) {
  return std::make_shared<PasteboardRestoreScheduler>(std::move(environment));
}

// Falls back to the general pasteboard both when no provider function is set and when it returns
// null, so callers may dereference the result.
std::shared_ptr<AppKit::NSPasteboard> PasteboardRestoreScheduler::pasteboard() const {
  if (environment_.pasteboard) {
    if (auto board = environment_.pasteboard()) return board;
  }
  return AppKit::NSPasteboard::general();
}

// Returns the content to bring back, keeping an older snapshot across back-to-back injections. Say
// the user's text was captured and the first injection left change count 11. A second injection
// that starts before the restore still sees 11 and keeps the user's text, instead of capturing the
// first snippet. If the count is 12, someone else has written and the board is captured afresh.
PasteboardRestoreSnapshot PasteboardRestoreScheduler::prepareSnapshot(AppKit::NSPasteboard& pasteboard) {
  requireMainThread();
  if (pendingRestore_) {
    pendingRestore_->cancel();
    pendingRestore_.reset();
  }
  // A kept snapshot is the user's clipboard only while nothing but the
  // injection wrote since; a newer copy is what the user wants back.
  if (restoreSnapshot_ && injectionChangeCount_ && pasteboard.changeCount() != *injectionChangeCount_) {
    restoreSnapshot_.reset();
  }
  if (!restoreSnapshot_) {
    restoreSnapshot_ = PasteboardRestoreSnapshot::capture(pasteboard);
    injectionChangeCount_.reset();
  }
  return *restoreSnapshot_;
}

// Call this after the injection's last write: a count taken earlier would no longer match, and the
// restore would take the injection for a user's copy and skip.
void PasteboardRestoreScheduler::noteInjectionWrite(std::int64_t changeCount) {
  requireMainThread();
  injectionChangeCount_ = changeCount;
}

void PasteboardRestoreScheduler::scheduleRestore(PasteboardRestoreSnapshot snapshot, std::shared_ptr<void> keepAlive,
                                                 Duration delay) {
  requireMainThread();
  // A snapshot that is already kept wins over the argument, which serves only when none is held.
  if (!restoreSnapshot_) restoreSnapshot_ = std::move(snapshot);
  auto board = pasteboard();
  // With no write reported, the present count stands in, so changes from here on block the
  // restore.
  if (!injectionChangeCount_) injectionChangeCount_ = board->changeCount();
  if (pendingRestore_) {
    pendingRestore_->cancel();
    pendingRestore_.reset();
  }
  auto run = std::make_shared<RestoreRun>();
  run->generation = ++generation_;
  run->delay = delay;
  run->snapshot = *restoreSnapshot_;
  run->expectedChangeCount = *injectionChangeCount_;
  run->clock = environment_.clock;
  run->pasteboard = std::move(board);
  run->keepAlive = std::move(keepAlive);
  auto executor = environment_.executor ? environment_.executor : MainActor::executor();
  std::weak_ptr<PasteboardRestoreScheduler> weak = weak_from_this();
  pendingRestore_ = startTask([weak, run]() -> Async<void> { return restore(weak, run); },
                              TaskOptions{"pasteboard restore", std::nullopt, executor});
}

void PasteboardRestoreScheduler::restoreNow() {
  requireMainThread();
  if (pendingRestore_) {
    pendingRestore_->cancel();
    pendingRestore_.reset();
  }
  // A cancelled task that still gets to run leaves the state alone.
  ++generation_;
  if (restoreSnapshot_ && injectionChangeCount_) {
    auto board = pasteboard();
    writeRestoreSnapshot(*board, *restoreSnapshot_, *injectionChangeCount_);
  }
  restoreSnapshot_.reset();
  injectionChangeCount_.reset();
}

Async<void> PasteboardRestoreScheduler::restore(std::weak_ptr<PasteboardRestoreScheduler> scheduler,
                                                std::shared_ptr<RestoreRun> run) {
  if (run->delay > Duration::zero()) {
    try {
      co_await run->clock->sleep(run->delay);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a cancelled sleep is seen below
    }
  }
  // Cancelled: whoever cancelled has taken over.
  if (CurrentTask::isCancelled()) co_return;
  writeRestoreSnapshot(*run->pasteboard, run->snapshot, run->expectedChangeCount);
  // Only the latest run may clear the shared state; after a newer schedule the snapshot and count
  // belong to that one.
  if (auto self = scheduler.lock(); self && self->generation_ == run->generation) {
    self->pendingRestore_.reset();
    self->restoreSnapshot_.reset();
    self->injectionChangeCount_.reset();
  }
  run->keepAlive.reset();
}

// --- Provider --------------------------------------------------------------------

PasteboardItemProvider::PasteboardItemProvider(std::string plainText, std::optional<std::string> htmlText,
                                               std::shared_ptr<PasteCompletionSignal> completionSignal)
    : completionSignal_(std::move(completionSignal)) {
  payloadByType_.emplace(AppKit::NSPasteboardTypeString, std::move(plainText));
  if (htmlText) payloadByType_.emplace(AppKit::NSPasteboardTypeHTML, std::move(*htmlText));
  for (const auto& [type, text] : payloadByType_) types_.push_back(type);
  // Guarantees a signal object, since the callback below dereferences it without a check.
  if (!completionSignal_) completionSignal_ = std::make_shared<PasteCompletionSignal>();
}

// Called when a reader asks for one of the promised types. The signal fires even if the type has
// no payload, so a waiter learns of the request and not of a successful read.
void PasteboardItemProvider::pasteboard(AppKit::NSPasteboard& /*pasteboard*/, AppKit::NSPasteboardItem& item,
                                        const AppKit::NSPasteboardType& type) {
  if (auto found = payloadByType_.find(type); found != payloadByType_.end()) item.setString(found->second, type);
  completionSignal_->signal();
}

}  // namespace tolvane::MacOSAccessibility
