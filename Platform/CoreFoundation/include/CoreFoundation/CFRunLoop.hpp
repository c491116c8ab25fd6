#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CoreFoundation {

class CFRunLoop;
class CFRunLoopSource;
class CFMachPort;
using CFRunLoopRef = std::shared_ptr<CFRunLoop>;
using CFRunLoopSourceRef = std::shared_ptr<CFRunLoopSource>;
using CFMachPortRef = std::shared_ptr<CFMachPort>;

// The run loop's mode names.
inline constexpr std::string_view kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline constexpr std::string_view kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// What a source is told when it is added to or removed from a run loop (the
// platform's schedule and cancel callbacks). Either may be empty. Called on
// the thread that adds or removes it, outside every lock of the run loop.
struct CFRunLoopSourceContext {
  std::function<void(const CFRunLoopRef& runLoop, std::string_view mode)> schedule;
  std::function<void(const CFRunLoopRef& runLoop, std::string_view mode)> cancel;
};

// A source of work for a run loop. Shared; the context is fixed at creation.
// Valid until invalidated (any thread).
class CFRunLoopSource {
 public:
  explicit CFRunLoopSource(CFRunLoopSourceContext context) : context_(std::move(context)) {}
  const CFRunLoopSourceContext& context() const { return context_; }
  bool isValid() const { return valid_.load(std::memory_order_acquire); }
  void invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  CFRunLoopSourceContext context_;
  std::atomic<bool> valid_{true};
};

// A run loop: the main one, whose work runs on the main queue (the main
// actor's loop), or one of a thread of our own, whose work runs while that
// thread is inside `run()`. It keeps which sources are added in which
// modes. Safe from any thread.
class CFRunLoop : public std::enable_shared_from_this<CFRunLoop> {
 public:
  enum class Kind : std::uint8_t { main, thread };

  explicit CFRunLoop(Kind kind = Kind::main) : kind_(kind) {}
  ~CFRunLoop();
  CFRunLoop(const CFRunLoop&) = delete;
  CFRunLoop& operator=(const CFRunLoop&) = delete;

  Kind kind() const { return kind_; }

  // Runs `work` on the run loop's thread, later, in order. Work for a
  // thread's run loop counts as posted work (`Dispatch::RuntimeActivity`)
  // until it has run, so a test sees what is in flight there; work for one
  // whose thread has ended is dropped.
  void perform(std::function<void()> work) const;

  // Thread run loops only, on their own thread: runs work as it comes until
  // `stop()`. A stop that comes while the loop is not running is kept for
  // its next run, so a stop sent right after the thread started is never
  // lost. Returns at once on the main run loop.
  void run();
  // Makes the running (or next) `run()` return. Any thread.
  void stop();
  // Wakes the loop; work and stops wake it already, so there is nothing
  // more to do here than on the platform's spurious wake-up.
  void wakeUp() const;
  // Whether a thread is inside `run()` now.
  bool isRunning() const;
  // Called as the owning thread ends: later work is dropped.
  void threadEnded();

  // Adds `source` for `mode`; schedules it when it was not there. Returns
  // whether it was added.
  bool add(const CFRunLoopSourceRef& source, std::string_view mode);
  // Removes `source` from `mode`; cancels it when it was there. Returns
  // whether it was removed.
  bool remove(const CFRunLoopSourceRef& source, std::string_view mode);
  bool contains(const CFRunLoopSourceRef& source, std::string_view mode) const;

 private:
  struct Work;

  Kind kind_;
  mutable std::mutex mutex_;
  std::vector<std::pair<CFRunLoopSourceRef, std::string>> sources_;
  // Thread run loops only, under `mutex_`.
  mutable std::condition_variable wake_;
  mutable std::deque<std::shared_ptr<Work>> work_;
  bool stopRequested_ = false;
  bool running_ = false;
  bool ended_ = false;
};

// A port whose messages a run-loop source delivers (an event tap is one).
// Its kind makes the source's context; valid until invalidated.
class CFMachPort {
 public:
  virtual ~CFMachPort() = default;
  bool isValid() const { return valid_.load(std::memory_order_acquire); }
  virtual void invalidate() { valid_.store(false, std::memory_order_release); }
  // The context of the port's run-loop source.
  virtual CFRunLoopSourceContext runLoopSourceContext() = 0;

 private:
  std::atomic<bool> valid_{true};
};

// The allocator argument of the calls that take one; only the default exists.
struct CFAllocator {};
inline constexpr CFAllocator kCFAllocatorDefault{};

// Returns the main thread's run loop (made once, never destroyed).
CFRunLoopRef CFRunLoopGetMain();
// Returns the calling thread's run loop: the main one on the main thread,
// else the thread's own, made at its first call and ended with the thread.
CFRunLoopRef CFRunLoopGetCurrent();
// Runs the calling thread's run loop until it is stopped.
void CFRunLoopRun();
void CFRunLoopStop(const CFRunLoopRef& runLoop);
void CFRunLoopWakeUp(const CFRunLoopRef& runLoop);
// Runs `block` on the run loop's thread (every mode is a common one here).
void CFRunLoopPerformBlock(const CFRunLoopRef& runLoop, std::string_view mode, std::function<void()> block);
CFRunLoopSourceRef CFRunLoopSourceCreate(CFRunLoopSourceContext context);
bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source);
void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source);
void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);
// Allowed from any thread.
void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);
bool CFRunLoopContainsSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);
// Makes the run-loop source of `port` (order ignored: one source per port
// here); nothing for a missing or invalid port.
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocator allocator, const CFMachPortRef& port, long order);

}  // namespace CoreFoundation
