#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/PasteCompletionSignal.hpp"

namespace tolvane::MacOSAccessibility {

// The user's clipboard as an injection found it, to be written back after
// the paste.
struct PasteboardRestoreSnapshot {
  // Copies of the items, in the pasteboard's order.
  struct Items {
    std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> items;
  };
  // The pasteboard had no items.
  struct Empty {};
  // It had items that cannot be copied (one came from another device).
  struct Unrestorable {};
  std::variant<Items, Empty, Unrestorable> value = Empty{};

  // Copies what `pasteboard` holds now.
  static PasteboardRestoreSnapshot capture(AppKit::NSPasteboard& pasteboard);

  bool isItems() const { return std::holds_alternative<Items>(value); }
  bool isEmpty() const { return std::holds_alternative<Empty>(value); }
  bool isUnrestorable() const { return std::holds_alternative<Unrestorable>(value); }
};

// Puts the user's clipboard back shortly after an injection borrowed the
// general pasteboard. Across back-to-back injections it keeps the clipboard
// from before the first, and it never writes over a pasteboard that
// something other than the injection changed since (the change count
// tells). Main thread only; the restore runs as a task on the main actor.
class PasteboardRestoreScheduler : public std::enable_shared_from_this<PasteboardRestoreScheduler> {
 public:
  struct Environment {
    // The restore's delay runs on it; the continuous clock when none.
    std::shared_ptr<const Clock> clock;
    // Where the restore task runs; the main actor's when empty.
    boost::asio::any_io_executor executor;
    // The pasteboard restored; the general pasteboard when none.
    std::function<std::shared_ptr<AppKit::NSPasteboard>()> pasteboard;
  };

  // The process's scheduler, made on first use (never destroyed).
  static const std::shared_ptr<PasteboardRestoreScheduler>& shared();
  static std::shared_ptr<PasteboardRestoreScheduler> make(Environment environment);

  // At the start of an injection's pasteboard step: drops a pending
  // restore, keeps the snapshot of a run of injections (taking one of
  // `pasteboard` when none is kept) and returns it.
  PasteboardRestoreSnapshot prepareSnapshot(AppKit::NSPasteboard& pasteboard);
  // Records the change count the injection's own write left (the value
  // `clearContents` returned): the restore writes only while the
  // pasteboard still has it. Without this call, the count when the
  // restore is scheduled counts as the injection's.
  void noteInjectionWrite(std::int64_t changeCount);
  // Writes the kept snapshot back after `delay` (at once for zero), keeping
  // `keepAlive` until then. Returns at once.
  void scheduleRestore(PasteboardRestoreSnapshot snapshot, std::shared_ptr<void> keepAlive, Duration delay);
  // Writes the kept snapshot back now, by the same rule as a scheduled
  // restore, and ends the run: a pending restore is cancelled. For the
  // process's tear-down, which would leave a scheduled restore (or an
  // injection still waiting for its paste) unfinished and the snippet on
  // the user's clipboard. Nothing kept, or nothing written by an injection
  // yet: nothing written.
  void restoreNow();

  // For tests and the log: whether a restore waits, and the kept snapshot.
  bool hasPendingRestore() const { return pendingRestore_.has_value(); }
  const std::optional<PasteboardRestoreSnapshot>& restoreSnapshot() const { return restoreSnapshot_; }

  explicit PasteboardRestoreScheduler(Environment environment);

 private:
  struct RestoreRun;
  // The restore task's body; it holds the scheduler weakly.
  static Async<void> restore(std::weak_ptr<PasteboardRestoreScheduler> scheduler, std::shared_ptr<RestoreRun> run);
  std::shared_ptr<AppKit::NSPasteboard> pasteboard() const;

  Environment environment_;
  std::optional<Task<void>> pendingRestore_;
  std::optional<PasteboardRestoreSnapshot> restoreSnapshot_;
  // The change count the injection left; nothing before its write.
  std::optional<std::int64_t> injectionChangeCount_;
  // Counts scheduled restores, so a cancelled one never clears a newer one.
  std::uint64_t generation_ = 0;
};

// Offers an injection's snippet on the pasteboard lazily: the item carries
// no text until the target asks, and the first request proves the paste
// reached it.
class PasteboardItemProvider final : public AppKit::NSPasteboardItemDataProvider {
 public:
  // The proof of the first data request, shared with the clipboard's own
  // placing (one signal for every lazy pasteboard write of the program).
  using PasteCompletionSignal = tolvane::PasteCompletionSignal;

  PasteboardItemProvider(std::string plainText, std::optional<std::string> htmlText,
                         std::shared_ptr<PasteCompletionSignal> completionSignal);

  // The provided types (plain text, and HTML when given).
  const std::vector<AppKit::NSPasteboardType>& types() const { return types_; }
  const std::map<AppKit::NSPasteboardType, std::string>& payloadByType() const { return payloadByType_; }
  const std::shared_ptr<PasteCompletionSignal>& completionSignal() const { return completionSignal_; }

  // A reader asks for `type`: its text when there is one, and the signal
  // in every case.
  void pasteboard(AppKit::NSPasteboard& pasteboard, AppKit::NSPasteboardItem& item,
                  const AppKit::NSPasteboardType& type) override;

 private:
  std::map<AppKit::NSPasteboardType, std::string> payloadByType_;
  std::vector<AppKit::NSPasteboardType> types_;
  std::shared_ptr<PasteCompletionSignal> completionSignal_;
};

}  // namespace tolvane::MacOSAccessibility
