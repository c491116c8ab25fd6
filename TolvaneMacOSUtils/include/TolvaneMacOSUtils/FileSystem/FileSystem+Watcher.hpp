#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CoreServices/FSEvents.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::FileSystem {

// Watches folders and files and hands their changes, in batches, to any
// number of subscribers. Events come from the platform's event streams
// (inotify here), on the watcher's own serial queue, where they are
// filtered by depth and normalised (trailing "/", links and firmlinks
// resolved); throttling and debouncing space the batches. Owned through
// `shared_ptr`: each open subscription keeps it alive. Subscriptions open
// and close on any thread; their shared state is behind one lock, held only
// to move a value in or out.
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  // The stream-creation options; each is the platform's bit.
  struct Flags {
    std::int64_t rawValue = 0;
    // Option-set members keep the platform's names.
    // NOLINTBEGIN(readability-identifier-naming)
    static constexpr std::int64_t root = 0x04;        // the roots themselves (moved, deleted)
    static constexpr std::int64_t ignoreSelf = 0x08;  // recorded; inotify cannot tell who made a change
    static constexpr std::int64_t files = 0x10;       // one event per item, not per folder
    static constexpr std::int64_t markSelf = 0x20;    // recorded; no event is ever marked
    static constexpr std::int64_t xdata = 0x40;       // paths arrive as dictionaries
    // NOLINTEND(readability-identifier-naming)
    bool contains(std::int64_t option) const { return (rawValue & option) == option; }
    bool operator==(const Flags&) const = default;
  };

  struct Throttle {
    double seconds;
    bool deferred = false;
    bool operator==(const Throttle&) const = default;
  };
  struct Debounce {
    double seconds;
    bool operator==(const Debounce&) const = default;
  };
  struct Immediate {
    bool operator==(const Immediate&) const = default;
  };
  using Interval = std::variant<Throttle, Debounce, Immediate>;

  // One change.
  struct Event {
    std::uint64_t id = 0;
    std::uint32_t flags = 0;
    Foundation::URL url = Foundation::URL::fileURL("/");
    // The path as reported, when it differs from the resolved one.
    std::optional<std::string> originalPath;

    bool isRootChanged() const { return flags & 0x00000020U; }
    bool isCreated() const { return flags & 0x00000100U; }
    bool isRemoved() const { return flags & 0x00000200U; }
    bool isInodeMetadataModified() const { return flags & 0x00000400U; }
    bool isRenamed() const { return flags & 0x00000800U; }
    bool isDataModified() const { return flags & 0x00001000U; }
    bool isFinderInfoModified() const { return flags & 0x00002000U; }
    bool isOwnerChanged() const { return flags & 0x00004000U; }
    bool isExtendedAttributesModified() const { return flags & 0x00008000U; }
    bool isFile() const { return flags & 0x00010000U; }
    bool isDirectory() const { return flags & 0x00020000U; }
    bool isSymlink() const { return flags & 0x00040000U; }
    bool isTriggeredByCurrentProcess() const { return flags & 0x00080000U; }
    bool isHardlink() const { return flags & 0x00100000U; }
    bool isLastHardlink() const { return flags & 0x00200000U; }
    bool isCloned() const { return flags & 0x00400000U; }
    // Events under `url` were dropped (the kernel's queue overflowed or a
    // folder could not be watched): scan its subtree again. The platform's
    // MustScanSubDirs bit (0x1), with KernelDropped (0x4) or UserDropped
    // (0x2) beside it.
    bool mustScanSubDirectories() const { return flags & 0x00000001U; }

    bool operator==(const Event&) const = default;
  };
  using Batch = std::vector<Event>;

  // The only error creation reports. It describes itself (the case in
  // words), so a log line says what went wrong.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { inexistentURLs, unableToCreateEventStream, unableToStartEventStream };
    explicit Error(Case value) : value(value) {}
    Case value;
    std::string typeName() const override { return "TolvaneMacOSUtils.FileSystem.Watcher.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
    std::optional<std::string> errorDescription() const override;
    bool operator==(const Error& other) const { return value == other.value; }
  };

  // What creation does with a URL that names nothing: skips it (creation
  // fails with `inexistentURLs` when nothing is left), or keeps it as a
  // root that the stream waits for: once its folder appears it is watched
  // and reported as a changed root (`isRootChanged`), as a root that went
  // and came back is.
  enum class MissingRoots : std::uint8_t { skipped, awaited };

  // Where events and time come from: the system's by default; tests pass a
  // scripted event source and a manual clock.
  struct Environment {
    std::shared_ptr<CoreServices::FSEvents> events;
    std::shared_ptr<const Clock> clock;
  };

  // Creates the watcher and starts its stream, or throws `Error`. Missing
  // roots are skipped unless `missingRoots` says to wait for them.
  static std::shared_ptr<Watcher> make(const std::vector<Foundation::URL>& urls, Flags behavior,
                                       std::optional<std::uint8_t> depth, Interval interval,
                                       std::optional<TaskPriority> priority = std::nullopt,
                                       Environment environment = {}, MissingRoots missingRoots = MissingRoots::skipped);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Opens a subscription: every batch produced while it is open.
  AsyncStream<Batch> makeAsyncIterator();

  Flags behavior() const { return behavior_; }
  std::optional<std::uint8_t> depth() const { return depth_; }
  const Interval& interval() const { return interval_; }
  // The callers' URLs of the watched roots (with the awaited ones).
  std::set<Foundation::URL> urls() const;
  // The stream's latency, in seconds.
  double latency() const { return latency_; }

 private:
  struct Target {
    std::optional<Foundation::URL> url;
    std::string path;
    std::vector<std::string> components;
  };

  Watcher(Flags behavior, std::optional<std::uint8_t> depth, std::shared_ptr<const Clock> clock,
          Dispatch::DispatchQueue queue);
  void onEvents(const std::vector<CoreServices::FSEventStreamEvent>& events);
  std::optional<Event> makeEvent(const CoreServices::FSEventStreamEvent& raw) const;
  bool passesDepth(const std::string& reportedPath) const;
  void deliverDebounced();
  void yieldToAll(const Batch& batch);

  Flags behavior_;
  std::optional<std::uint8_t> depth_;
  Interval interval_ = Immediate{};
  double latency_ = 0;
  std::vector<Target> targets_;
  std::shared_ptr<const Clock> clock_;
  Dispatch::DispatchQueue queue_;
  std::shared_ptr<CoreServices::FSEventStream> stream_;

  struct Debouncer {
    Task<void> job;
    Batch events;
  };
  mutable std::mutex mutex_;
  std::int64_t counter_ = 0;
  std::map<std::int64_t, AsyncStream<Batch>::Continuation> continuations_;
  std::optional<Debouncer> debouncer_;
};

// Creates a watcher as `Watcher::make` does.
std::shared_ptr<Watcher> events(const std::vector<Foundation::URL>& urls, Watcher::Flags behavior,
                                std::optional<std::uint8_t> depth, Watcher::Interval interval,
                                std::optional<TaskPriority> priority = std::nullopt);

}  // namespace tolvane::FileSystem
