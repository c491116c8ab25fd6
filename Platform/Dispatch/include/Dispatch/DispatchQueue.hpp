#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Dispatch/DispatchQoS.hpp"
#include "Dispatch/RuntimeActivity.hpp"

namespace Dispatch {

// The attributes of a queue: serial (the default) or concurrent.
struct DispatchQueueAttributes {
  bool concurrent = false;
  static DispatchQueueAttributes serial() { return {}; }
  static DispatchQueueAttributes concurrentQueue() { return {true}; }
  bool operator==(const DispatchQueueAttributes&) const = default;
};

// A dispatch queue: a handle (copies share one queue) of a serial queue — a
// strand on the shared thread pool, or on the thread of a queue made with
// `withThreadOfItsOwn` — or of a concurrent queue, which runs its work on the
// pool directly. The main queue is the main loop's `io_context` (see
// `bindMain`). A queue records its label and quality of service; it may be
// used from any thread.
class DispatchQueue {
 public:
  using Attributes = DispatchQueueAttributes;
  // Recorded for the platform's sake; nothing is autoreleased here.
  enum class AutoreleaseFrequency { inherit, workItem, never };

  // Makes a queue. A target queue serialises this queue's work with its own
  // when the target is serial.
  explicit DispatchQueue(std::string label, DispatchQoS qos = DispatchQoS::unspecified, Attributes attributes = {},
                         AutoreleaseFrequency autoreleaseFrequency = AutoreleaseFrequency::inherit,
                         std::optional<DispatchQueue> target = std::nullopt);

  // Returns the main queue: the `io_context` that `bindMain` registered.
  // Stops the process when no main loop is bound.
  static DispatchQueue main();

  // Makes a serial queue whose work runs on a thread of its own, started
  // here and never ended (it lives as long as the process, as the pool's
  // threads do). For the few queues whose work passes from thread to thread
  // on every step: a post to it wakes that one thread, never a second pool
  // thread for the same work. Each call starts a thread, so a program makes
  // such a queue once and targets it from the queues it serves.
  static DispatchQueue withThreadOfItsOwn(std::string label, DispatchQoS qos = DispatchQoS::unspecified);

  // Registers `context` as the main loop, run by the calling thread (the
  // main thread). A program calls it once in `main`; a test calls it on the
  // thread that runs its loop and `unbindMain` when the loop ends.
  static void bindMain(boost::asio::io_context& context);
  static void unbindMain();
  // Returns whether a main loop is bound.
  static bool hasMain();
  // Returns the bound main loop itself, for the code that runs it on the
  // main thread (the application's run loop and its modal sessions). Stops
  // the process when no main loop is bound.
  static boost::asio::io_context& mainContext();
  // Returns whether the calling thread is the main thread (the one that
  // bound the main loop).
  static bool isMainThread();

  const std::string& label() const;
  DispatchQoS qos() const;
  bool isSerial() const;
  AutoreleaseFrequency autoreleaseFrequency() const;

  // Returns the executor that runs this queue's work (a strand for a serial
  // queue), for coroutines and Asio objects that belong to the queue.
  boost::asio::any_io_executor executor() const;

  // Returns whether the caller runs on this queue (inside one of its work
  // items, or in code running on its executor for a serial queue).
  bool isCurrent() const;

  // Stops the process unless the caller runs on this queue.
  void preconditionOnQueue() const;

  // Schedules `work` and returns at once. The item counts as runtime
  // activity until it has run.
  template <class F>
  void async(F&& work) const {
    boost::asio::post(executor(),
                      [impl = impl_, activity = RuntimeActivity::Token(), work = std::forward<F>(work)]() mutable {
                        Marker marker(impl.get());
                        work();
                      });
  }

  // Runs `work` on the queue and waits for it; returns its result or throws
  // its exception. Calling it from the queue itself stops the process (the
  // queue would wait for itself).
  template <class F>
  auto sync(F&& work) const -> std::invoke_result_t<F&> {
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
      syncImpl([&work] { work(); });
    } else {
      std::optional<T> result;
      syncImpl([&work, &result] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  bool operator==(const DispatchQueue& other) const { return impl_ == other.impl_; }

  struct Impl;

 private:
  explicit DispatchQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  // Marks the running thread as working for a queue while a work item runs.
  class Marker {
   public:
    explicit Marker(const Impl* impl);
    ~Marker();
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

   private:
    const Impl* previous_;
  };

  void syncImpl(const std::function<void()>& work) const;

  std::shared_ptr<Impl> impl_;
};

}  // namespace Dispatch
