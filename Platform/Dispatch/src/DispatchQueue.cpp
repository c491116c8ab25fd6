/*
 * Runs work items on Asio executors under the rules of dispatch queues. A queue is a shared `Impl`
 * around an executor: a strand or the bare executor of the pool or of a target, a loop with its
 * own thread, or the main loop that `bindMain` registers. A `Marker` notes the running queue in a
 * thread-local, and `isCurrent` follows it along the targets before it asks the executors
 * themselves. `syncImpl` and `preconditionOnQueue` stop the process depending on that answer.
 * `bindMain` must come before `main` and `mainContext`, which are fatal without it.
 */
#include "Dispatch/DispatchQueue.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace Dispatch {

struct DispatchQueue::Impl {
  std::string label;
  DispatchQoS qos;
  Attributes attributes;
  AutoreleaseFrequency autoreleaseFrequency;
  // Keeps the target alive as long as this queue, and is the link that `isCurrent` follows.
  std::shared_ptr<Impl> target;
  boost::asio::any_io_executor executor;
  // Set for serial queues on the pool or on a target. It is the same strand as in `executor`, kept
  // with its type because `any_io_executor` cannot tell whether it runs in this thread.
  std::optional<boost::asio::strand<boost::asio::any_io_executor>> strand;
  boost::asio::io_context* mainContext = nullptr;
  // The loop of a queue with a thread of its own.
  std::optional<boost::asio::io_context::executor_type> ownContextExecutor;
};

namespace {

// The innermost queue marked on this thread, null outside marked work. A plain pointer: whoever
// sets a `Marker` keeps the `Impl` alive until the marker is gone.
thread_local const DispatchQueue::Impl* currentQueue = nullptr;

struct MainBinding {
  std::mutex mutex;
  std::shared_ptr<DispatchQueue::Impl> queue;
  // Atomic so that `isMainThread` needs no lock; the default id means that no loop is bound.
  std::atomic<std::thread::id> thread{};
};

MainBinding& mainBinding() {
  static Foundation::NoDestructor<MainBinding> binding;
  return *binding;
}

}  // namespace

DispatchQueue::Marker::Marker(const Impl* impl) : previous_(currentQueue) { currentQueue = impl; }
// Puts back the outer queue rather than null, so markers may nest on one thread.
DispatchQueue::Marker::~Marker() { currentQueue = previous_; }

DispatchQueue::DispatchQueue(std::string label, DispatchQoS qos, Attributes attributes,
                             AutoreleaseFrequency autoreleaseFrequency, std::optional<DispatchQueue> target) {
  auto impl = std::make_shared<Impl>();
  impl->label = std::move(label);
  impl->qos = qos;
  impl->attributes = attributes;
  impl->autoreleaseFrequency = autoreleaseFrequency;
  boost::asio::any_io_executor base = sharedThreadPool().get_executor();
  if (target) {
    impl->target = target->impl_;
    base = target->executor();
  }
  if (attributes.concurrent) {
    // No strand of its own, so items may overlap as far as the base allows; on a serial target
    // they still run one at a time.
    impl->executor = base;
  } else {
    // A strand over the target's executor keeps this queue's order, while the target's own strand,
    // if it has one, also keeps its children from overlapping each other.
    impl->strand.emplace(boost::asio::make_strand(base));
    impl->executor = *impl->strand;
  }
  impl_ = std::move(impl);
}

namespace {

// A loop run by one thread until the process ends. Never destroyed: work
// may still be posted to it, and run, while the process exits.
class OwnThread {
 public:
  // The thread may enter `run` before this constructor ends, so `context_` and `work_` must stay
  // declared before `thread_`: members are built in that order.
  explicit OwnThread(const std::string& label) : thread_([this] { context_.run(); }) {
    // The label names the thread in debuggers and profiles (15 bytes at most).
    pthread_setname_np(thread_.native_handle(), label.substr(0, 15).c_str());
    // Last, because a detached `std::thread` no longer has a native handle to name.
    thread_.detach();
  }
  boost::asio::io_context::executor_type executor() { return context_.get_executor(); }

 private:
  // One thread runs it: Asio then keeps the work a handler posts to the
  // loop on that thread and wakes nobody for it.
  boost::asio::io_context context_{1};
  // Without this guard `run` would return as soon as the loop had no work, and the thread would
  // end.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{context_.get_executor()};
  std::thread thread_;
};

// Every such loop, kept for the process's life.
struct OwnThreads {
  std::mutex mutex;
  // Held by pointer: the running thread has captured the loop's `this`, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<OwnThread>> loops;
};

OwnThreads& ownThreads() {
  static Foundation::NoDestructor<OwnThreads> threads;
  return *threads;
}

}  // namespace

// Each call starts another thread that lasts as long as the process, even after the last copy of
// the queue is gone; meant for a few long-lived queues.
DispatchQueue DispatchQueue::withThreadOfItsOwn(std::string label, DispatchQoS qos) {
  OwnThread* loop = nullptr;
  {
    auto& threads = ownThreads();
    std::lock_guard lock(threads.mutex);
    loop = threads.loops.emplace_back(std::make_unique<OwnThread>(label)).get();
  }
  auto impl = std::make_shared<Impl>();
  impl->label = std::move(label);
  impl->qos = qos;
  impl->autoreleaseFrequency = AutoreleaseFrequency::inherit;
  // One thread runs its work in order: the loop itself is serial, and
  // `isCurrent` knows it by the loop's own check.
  impl->executor = loop->executor();
  impl->ownContextExecutor = loop->executor();
  return DispatchQueue(std::move(impl));
}

DispatchQueue DispatchQueue::main() {
  auto& binding = mainBinding();
  std::lock_guard lock(binding.mutex);
  if (!binding.queue) Foundation::fatalError("The main queue is used before a main loop was bound");
  return DispatchQueue(binding.queue);
}

// The caller keeps ownership of the loop and must keep it alive while copies of the main queue are
// in use, even after `unbindMain`. A later call replaces the binding.
void DispatchQueue::bindMain(boost::asio::io_context& context) {
  auto impl = std::make_shared<Impl>();
  impl->label = "com.apple.main-thread";
  impl->qos = DispatchQoS::userInteractive;
  impl->autoreleaseFrequency = AutoreleaseFrequency::inherit;
  impl->executor = context.get_executor();
  impl->mainContext = &context;
  auto& binding = mainBinding();
  std::lock_guard lock(binding.mutex);
  binding.queue = std::move(impl);
  // The calling thread becomes the main thread, so it must also be the one that runs the loop;
  // otherwise `isCurrent` stays false for work that the loop runs without a marker.
  binding.thread.store(std::this_thread::get_id());
}

void DispatchQueue::unbindMain() {
  auto& binding = mainBinding();
  std::lock_guard lock(binding.mutex);
  binding.queue.reset();
  binding.thread.store(std::thread::id{});
}

bool DispatchQueue::hasMain() {
  auto& binding = mainBinding();
  std::lock_guard lock(binding.mutex);
  return binding.queue != nullptr;
}

boost::asio::io_context& DispatchQueue::mainContext() {
  auto& binding = mainBinding();
  std::lock_guard lock(binding.mutex);
  if (!binding.queue) Foundation::fatalError("The main loop is run before a main loop was bound");
  return *binding.queue->mainContext;
}

bool DispatchQueue::isMainThread() {
  auto id = mainBinding().thread.load();
  // The first test rules out the unbound state, in which no thread is the main one.
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

const std::string& DispatchQueue::label() const { return impl_->label; }
DispatchQoS DispatchQueue::qos() const { return impl_->qos; }
bool DispatchQueue::isSerial() const { return !impl_->attributes.concurrent; }
DispatchQueue::AutoreleaseFrequency DispatchQueue::autoreleaseFrequency() const { return impl_->autoreleaseFrequency; }
boost::asio::any_io_executor DispatchQueue::executor() const { return impl_->executor; }

bool DispatchQueue::isCurrent() const {
  // Goes from the running queue up to its targets, never down: with `child` targeting `target`,
  // work of `child` is on both, but work of `target` is not on `child`.
  for (auto* queue = currentQueue; queue; queue = queue->target.get()) {
    if (queue == impl_.get()) return true;
  }
  if (impl_->strand && impl_->strand->running_in_this_thread()) return true;
  if (impl_->ownContextExecutor && impl_->ownContextExecutor->running_in_this_thread()) return true;
  if (impl_->mainContext) {
    // Being on the main thread is not enough: the loop must be running here, so code before `run`
    // is not on the queue.
    return isMainThread() && impl_->mainContext->get_executor().running_in_this_thread();
  }
  return false;
}

void DispatchQueue::preconditionOnQueue() const {
  if (!isCurrent()) {
    Foundation::fatalError("BUG IN CLIENT OF LIBDISPATCH: Assertion failed: Block was expected to execute on queue [" +
                           impl_->label + "]");
  }
}

void DispatchQueue::syncImpl(const std::function<void()>& work) const {
  // Waiting here for a serial queue that this thread is already running would never end, as the
  // new item could only start after the current one. A concurrent queue is let through.
  if (isSerial() && isCurrent()) {
    Foundation::fatalError(
        "BUG IN CLIENT OF LIBDISPATCH: dispatch_sync called on queue already owned by current thread");
  }
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
  std::exception_ptr error;
  // Capturing the locals by reference works because the caller stays blocked below until the item
  // has finished with `work` and `error`. The token counts the item as pending until the handler
  // is destroyed.
  boost::asio::post(executor(), [&, impl = impl_.get(), activity = RuntimeActivity::Token()] {
    {
      Marker marker(impl);
      try {
        work();
      } catch (...) {
        // An exception must not escape into the executor's thread; it is carried back to the
        // caller.
        error = std::current_exception();
      }
    }
    std::lock_guard lock(mutex);
    done = true;
    // Notified under the lock, so the waiter cannot return and destroy the condition on its stack
    // during the call.
    condition.notify_one();
  });
  std::unique_lock lock(mutex);
  condition.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

}  // namespace Dispatch
