#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"

// The platform's file-system event streams, as far as the watcher calls
// them: a stream over a list of paths whose batches of changed paths arrive
// on a dispatch queue. `FSEvents::system()` is the Linux implementation on
// inotify; tests hand the watcher a scripted one.
namespace CoreServices {

using FSEventStreamEventFlags = std::uint32_t;
using FSEventStreamEventId = std::uint64_t;
using FSEventStreamCreateFlags = std::uint32_t;

inline constexpr FSEventStreamEventId kFSEventStreamEventIdSinceNow = 0xFFFFFFFFFFFFFFFFULL;

inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagUseCFTypes = 0x01;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagNoDefer = 0x02;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagWatchRoot = 0x04;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagIgnoreSelf = 0x08;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagFileEvents = 0x10;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagMarkSelf = 0x20;
inline constexpr FSEventStreamCreateFlags kFSEventStreamCreateFlagUseExtendedData = 0x40;

inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagNone = 0x0;
// Events were dropped: the subtree under the path must be scanned again.
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagMustScanSubDirs = 0x01;
// Dropped here (a watch could not be added: the system's watch table is full).
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagUserDropped = 0x02;
// Dropped by the kernel (its event queue overflowed).
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagKernelDropped = 0x04;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagRootChanged = 0x20;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemCreated = 0x100;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemRemoved = 0x200;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemInodeMetaMod = 0x400;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemRenamed = 0x800;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemModified = 0x1000;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemIsFile = 0x10000;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemIsDir = 0x20000;
inline constexpr FSEventStreamEventFlags kFSEventStreamEventFlagItemIsSymlink = 0x40000;

// One changed path: a text, or with extended data a dictionary whose "path"
// entry is the text.
struct FSEventStreamEvent {
  CoreFoundation::PropertyList path;
  FSEventStreamEventFlags flags = 0;
  FSEventStreamEventId id = 0;
};

// Called on the stream's queue with one delivery's events, in order.
using FSEventStreamCallback = std::function<void(const std::vector<FSEventStreamEvent>&)>;

// One event stream. Created stopped; `start` begins delivering to the queue
// set before it; `stop` and `invalidate` end it (no callback runs once
// `invalidate` has returned, except one already queued). Dropping the last
// reference releases it. Used from one thread at a time.
class FSEventStream {
 public:
  virtual ~FSEventStream() = default;
  virtual void setDispatchQueue(Dispatch::DispatchQueue queue) = 0;
  // Returns false when the stream cannot watch its paths; `lastError` then
  // says why (an error number: `ENOSPC` when the watch table is full).
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual void invalidate() = 0;
  virtual int lastError() const { return 0; }
};

// Makes event streams.
class FSEvents {
 public:
  virtual ~FSEvents() = default;

  // Creates a stream over `paths` (resolved paths). A path that does not
  // exist when the stream starts is waited for: once its folder appears it
  // is watched and reported with `kFSEventStreamEventFlagRootChanged`, as a
  // path that went away and came back is. `latency` seconds coalesce the
  // events of a busy period into one delivery.
  // `maxDepth` (our addition; inotify watches each folder on its own) limits
  // the folders watched to that many levels below a path. Returns nothing
  // when no stream can be made.
  virtual std::shared_ptr<FSEventStream> create(FSEventStreamCallback callback, std::vector<std::string> paths,
                                                FSEventStreamEventId sinceWhen, double latency,
                                                FSEventStreamCreateFlags flags,
                                                std::optional<std::uint8_t> maxDepth) = 0;

  // The Linux streams on inotify.
  static std::shared_ptr<FSEvents> system();
  // Streams as `system()` makes them, whose reader threads call
  // `beforeRead` each time the kernel has events for them, before reading
  // any: a test holds a reader there to let the kernel's queue overflow.
  static std::shared_ptr<FSEvents> inotify(std::function<void()> beforeRead);
};

}  // namespace CoreServices
