#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "CoreServices/OSLog.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/OSLog/OSLogStream.hpp"

namespace tolvane {

// The pasteboard types whose changes are never delivered: transient,
// concealed, automatically generated and restored contents. Made once.
const std::set<AppKit::NSPasteboardType>& clipboardIgnoreTypes();

// Where a clipboard change sequence takes its time and the unified log from.
struct ClipboardSequenceEnvironment {
  std::shared_ptr<const Clock> continuousClock = tolvane::continuousClock();
  std::shared_ptr<const Clock> suspendingClock = tolvane::suspendingClock();
  // The unified log's live source; null: the system's (the journal).
  std::shared_ptr<CoreServices::LoggingSupport> logSupport;
};

// The changes of one pasteboard as an asynchronous sequence, each change
// delivered at most once, to one consumer. Changes are learnt from the
// pasteboard server's lines in the unified log (log mode) or, when the log
// cannot be opened, by comparing the change count at an interval and at
// each deactivation of an application (poll mode). Both hand a change over
// through a one-slot buffer: a newer change replaces one not yet taken.
//
// Main actor only (checked); it is its own iterator. Made by `make` and
// owned by its consumer; its detection tasks hold it weakly, and it cancels
// them when it is destroyed.
class ClipboardSequence : public std::enable_shared_from_this<ClipboardSequence> {
 public:
  struct Element {
    // The change count the change gave the pasteboard.
    std::int64_t id = 0;
    // The process taken as the change's writer, when one could be told.
    std::optional<std::int32_t> sourceProcessId;
    std::shared_ptr<AppKit::NSPasteboard> pasteboard;
    bool operator==(const Element&) const = default;
  };

  struct Poll {
    Duration interval{};
    Duration tolerance{};
    bool operator==(const Poll&) const = default;
  };
  struct Logs {
    bool operator==(const Logs&) const = default;
  };
  using QueryKind = std::variant<Poll, Logs>;

  // Why log mode was given up; each has its warning.
  enum class Fallback : std::uint8_t { probeStreamCreation, probeTimedOut, streamOpening };

  using Environment = ClipboardSequenceEnvironment;

  static constexpr std::int64_t kNoChangeCount = std::numeric_limits<std::int64_t>::min();
  // How long a general generation waits for a newer line before it is
  // delivered.
  static constexpr Duration kGenerationSettle = std::chrono::milliseconds(300);

  // Makes the sequence and chooses its mode: log mode unless the log's
  // stream cannot be opened (then poll mode, with a warning). With
  // `ignoreInitial` the change count current now counts as seen. Never
  // fails. `skipLogStreamProbe` is accepted for its callers: no probe is
  // ever written to the user's clipboard, so log mode is entered without
  // one either way.
  static Async<std::shared_ptr<ClipboardSequence>> make(std::shared_ptr<AppKit::NSPasteboard> pasteboard,
                                                        std::set<AppKit::NSPasteboardType> ignoreTypes,
                                                        bool ignoreInitial, bool skipLogStreamProbe,
                                                        std::optional<TaskPriority> priority, Duration interval,
                                                        Duration tolerance, Environment environment = {});
  ~ClipboardSequence();
  ClipboardSequence(const ClipboardSequence&) = delete;
  ClipboardSequence& operator=(const ClipboardSequence&) = delete;

  std::shared_ptr<ClipboardSequence> makeAsyncIterator() { return shared_from_this(); }
  // The next change, or nothing once the sequence has finished. One call
  // at a time: a second one while one waits stops the process. Cancelling
  // the waiting task finishes the sequence.
  Async<std::optional<Element>> next();

  // Hands a detected change to the consumer, unless the pasteboard now
  // holds nothing, carries an ignored type, or has changed again.
  // `previousChangeCount` is the change count before the detector moved it.
  void enqueueGeneration(std::int64_t id, std::optional<std::int32_t> sourcePid, std::int64_t previousChangeCount);
  // The focused application's process, else the focused element's.
  std::optional<std::int32_t> focusedApplicationProcessId();

  // The filter of the pasteboard server's four kinds of line.
  static CoreServices::OSLogPredicate makeLogStreamPredicate();
  // Logs the warning of a fallback to poll mode.
  static void logFallback(Fallback reason, Foundation::AnyError underlying);

  const std::optional<QueryKind>& queryKind() const { return queryKind_; }
  std::int64_t changeCount() const { return changeCount_; }
  // The general generations waiting to settle.
  std::size_t pendingGenerationsForTesting() const { return pendingGeneralGenerations_.size(); }

 private:
  struct Token {};
  struct GeneralGeneration {
    std::int64_t id = 0;
    std::optional<std::int32_t> sourcePid;
  };
  struct Buffer {
    enum class State : std::uint8_t { idle, awaiting, buffering, finished };
    State state = State::idle;
    std::optional<Continuation<std::optional<Element>>> awaiting;
    std::optional<Element> buffered;
  };
  class LogLines;

 public:
  ClipboardSequence(Token, std::shared_ptr<AppKit::NSPasteboard> pasteboard,
                    std::set<AppKit::NSPasteboardType> ignoreTypes, Environment environment);

 private:
  void finish();
  // Reads the log's lines until the stream ends or the task is cancelled.
  static Async<void> runLogStream(std::weak_ptr<ClipboardSequence> weak, OSLogStream stream);
  void handleLogMessage(const LogLines& lines, const std::string& message);
  bool recordTypeUpdate(std::int64_t generation);
  void discardGeneralGenerations(std::int64_t olderThan);
  void scheduleGenerationSettle(std::int64_t id);
  void cancelGenerationSettle(std::int64_t id);
  void enqueueTimedOutGeneration(std::int64_t id, std::optional<std::int32_t> sourcePid);
  void resolvePromise(std::int64_t generation);
  // Poll mode's two tasks.
  void startPolling(std::optional<TaskPriority> priority, Duration interval, Duration tolerance);
  static Async<void> runPolling(std::weak_ptr<ClipboardSequence> weak, std::shared_ptr<const Clock> clock,
                                Duration interval, Duration tolerance);
  static Async<void> runDeactivatedApps(std::weak_ptr<ClipboardSequence> weak);
  // Moves `changeCount` to the pasteboard's and hands the change over when
  // it moved.
  void takeChangeCount(std::optional<std::int32_t> source);
  // Whether the pasteboard's current types are there and none is ignored.
  bool typesAllowDelivery(const std::vector<AppKit::NSPasteboardType>& types) const;

  std::shared_ptr<AppKit::NSPasteboard> pasteboard_;
  std::set<AppKit::NSPasteboardType> ignoreTypes_;
  Environment environment_;
  std::optional<QueryKind> queryKind_;
  // The detection tasks of the chosen mode.
  std::vector<Task<void>> tasks_;
  std::int64_t changeCount_ = kNoChangeCount;
  Buffer buffer_;
  std::set<std::int64_t> pendingUniversalGenerations_;
  std::map<std::int64_t, GeneralGeneration> pendingGeneralGenerations_;
  struct SettleTask {
    Task<void> task;
    // Tells a settle task whether it is still the one stored for its id.
    std::uint64_t serial = 0;
  };
  std::map<std::int64_t, SettleTask> pendingGeneralGenerationTimeoutTasks_;
  std::uint64_t nextSettleSerial_ = 1;
  std::optional<ApplicationServices::AXUIElementRef> axSystem_;
};

}  // namespace tolvane
