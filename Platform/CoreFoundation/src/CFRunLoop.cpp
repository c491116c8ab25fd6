#include "CoreFoundation/CFRunLoop.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Foundation/NoDestructor.hpp"

namespace CoreFoundation {

// One piece of work for a thread's run loop, counted as posted work until
// it has run or was dropped.
struct CFRunLoop::Work {
  std::function<void()> body;
  Dispatch::RuntimeActivity::Token token;
};

CFRunLoop::~CFRunLoop() = default;

void CFRunLoop::perform(std::function<void()> work) const {
  if (kind_ == Kind::main) {
    Dispatch::DispatchQueue::main().async(std::move(work));
    return;
  }
  auto item = std::make_shared<Work>(Work{std::move(work), {}});
  {
    std::lock_guard lock(mutex_);
    // A loop whose thread has ended runs nothing again; the work (and its
    // count) goes with `item`, outside the lock.
    if (ended_) return;
    work_.push_back(std::move(item));
  }
  wake_.notify_all();
}

void CFRunLoop::run() {
  if (kind_ == Kind::main) return;
  std::unique_lock lock(mutex_);
  running_ = true;
  for (;;) {
    // No time limit: a run loop sleeps until it has work or is stopped, as
    // the platform's does; its owner stops it (`stop`) to end it.
    wake_.wait(lock, [this] { return stopRequested_ || !work_.empty(); });
    if (stopRequested_) {
      stopRequested_ = false;
      break;
    }
    auto item = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    auto body = std::move(item->body);
    body();
    // The work's captures go before its count does, so a test that sees
    // the count drop sees what the work released.
    body = nullptr;
    item.reset();
    lock.lock();
  }
  running_ = false;
}

void CFRunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void CFRunLoop::wakeUp() const { wake_.notify_all(); }

bool CFRunLoop::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void CFRunLoop::threadEnded() {
  std::deque<std::shared_ptr<Work>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(work_);
  }
}

bool CFRunLoop::add(const CFRunLoopSourceRef& source, std::string_view mode) {
  {
    std::lock_guard lock(mutex_);
    if (std::any_of(sources_.begin(), sources_.end(),
                    [&](const auto& entry) { return entry.first == source && entry.second == mode; })) {
      return false;
    }
    sources_.emplace_back(source, std::string(mode));
  }
  if (source->context().schedule) source->context().schedule(shared_from_this(), mode);
  return true;
}

bool CFRunLoop::remove(const CFRunLoopSourceRef& source, std::string_view mode) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(sources_.begin(), sources_.end(),
                              [&](const auto& entry) { return entry.first == source && entry.second == mode; });
    if (found == sources_.end()) return false;
    sources_.erase(found);
  }
  if (source->context().cancel) source->context().cancel(shared_from_this(), mode);
  return true;
}

bool CFRunLoop::contains(const CFRunLoopSourceRef& source, std::string_view mode) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sources_.begin(), sources_.end(),
                     [&](const auto& entry) { return entry.first == source && entry.second == mode; });
}

CFRunLoopRef CFRunLoopGetMain() {
  // Never destroyed: sources may be removed while the process exits.
  static Foundation::NoDestructor<CFRunLoopRef> main(std::make_shared<CFRunLoop>());
  return *main;
}

namespace {

// A thread's own run loop; the loop is told when its thread ends, so work
// sent to it afterwards is dropped instead of waiting for ever.
struct ThreadRunLoop {
  CFRunLoopRef loop;
  ~ThreadRunLoop() {
    if (loop) loop->threadEnded();
  }
};

}  // namespace

CFRunLoopRef CFRunLoopGetCurrent() {
  if (Dispatch::DispatchQueue::isMainThread()) return CFRunLoopGetMain();
  thread_local ThreadRunLoop current;
  if (!current.loop) current.loop = std::make_shared<CFRunLoop>(CFRunLoop::Kind::thread);
  return current.loop;
}

void CFRunLoopRun() { CFRunLoopGetCurrent()->run(); }

void CFRunLoopStop(const CFRunLoopRef& runLoop) {
  if (runLoop) runLoop->stop();
}

void CFRunLoopWakeUp(const CFRunLoopRef& runLoop) {
  if (runLoop) runLoop->wakeUp();
}

void CFRunLoopPerformBlock(const CFRunLoopRef& runLoop, std::string_view /*mode*/, std::function<void()> block) {
  if (runLoop && block) runLoop->perform(std::move(block));
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFRunLoopSourceContext context) {
  return std::make_shared<CFRunLoopSource>(std::move(context));
}

bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source) { return source && source->isValid(); }

void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source) {
  if (source) source->invalidate();
}

void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  if (runLoop && source) runLoop->add(source, mode);
}

void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  if (runLoop && source) runLoop->remove(source, mode);
}

bool CFRunLoopContainsSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  return runLoop && source && runLoop->contains(source, mode);
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocator /*allocator*/, const CFMachPortRef& port, long /*order*/) {
  if (!port || !port->isValid()) return nullptr;
  return CFRunLoopSourceCreate(port->runLoopSourceContext());
}

}  // namespace CoreFoundation
