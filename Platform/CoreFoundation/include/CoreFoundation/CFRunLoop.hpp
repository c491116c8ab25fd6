#pragma once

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
using CFRunLoopRef = std::shared_ptr<CFRunLoop>;
using CFRunLoopSourceRef = std::shared_ptr<CFRunLoopSource>;

// The run loop's common mode name.
inline constexpr std::string_view kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";

// What a source is told when it is added to or removed from a run loop (the
// platform's schedule and cancel callbacks). Either may be empty. Called on
// the thread that adds or removes it, outside every lock of the run loop.
struct CFRunLoopSourceContext {
  std::function<void(const CFRunLoopRef& runLoop, std::string_view mode)> schedule;
  std::function<void(const CFRunLoopRef& runLoop, std::string_view mode)> cancel;
};

// A source of work for a run loop. Shared; the context is fixed at creation.
class CFRunLoopSource {
 public:
  explicit CFRunLoopSource(CFRunLoopSourceContext context) : context_(std::move(context)) {}
  const CFRunLoopSourceContext& context() const { return context_; }

 private:
  CFRunLoopSourceContext context_;
};

// A run loop: here only the main one, whose work runs on the main queue
// (the main actor's loop). It keeps which sources are added in which modes.
// Safe from any thread.
class CFRunLoop : public std::enable_shared_from_this<CFRunLoop> {
 public:
  // Runs `work` on the run loop's thread, later, in order.
  void perform(std::function<void()> work) const;

  // Adds `source` for `mode`; schedules it when it was not there. Returns
  // whether it was added.
  bool add(const CFRunLoopSourceRef& source, std::string_view mode);
  // Removes `source` from `mode`; cancels it when it was there. Returns
  // whether it was removed.
  bool remove(const CFRunLoopSourceRef& source, std::string_view mode);
  bool contains(const CFRunLoopSourceRef& source, std::string_view mode) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<CFRunLoopSourceRef, std::string>> sources_;
};

// Returns the main thread's run loop (made once, never destroyed).
CFRunLoopRef CFRunLoopGetMain();
CFRunLoopSourceRef CFRunLoopSourceCreate(CFRunLoopSourceContext context);
void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);
// Allowed from any thread.
void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);
bool CFRunLoopContainsSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode);

}  // namespace CoreFoundation
