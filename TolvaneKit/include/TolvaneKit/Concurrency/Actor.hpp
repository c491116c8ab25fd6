#pragma once

// The one way to write an actor: an object whose state is touched only on
// its own strand. See the "Actors" section of docs/architecture.md.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace Dispatch {
class DispatchQueue;
}

namespace tolvane {

namespace detail {

// Waits for an actor's job to end and resumes the caller by a post to its
// own executor, never inline: the job ends inside the strand, and a caller
// on the same thread pool resumed there would go on holding the strand.
// The caller's executor counts the wait as outstanding work, so a loop that
// runs the caller does not run out of work meanwhile.
struct ActorReturn {
  std::shared_ptr<TaskCore> core;

  template <class Handler>
  void operator()(Handler handler) const {
    auto caller = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked);
    UniqueFunction<void()> resume = [caller = std::move(caller), handler = std::move(handler)]() mutable {
      boost::asio::post(caller, std::move(handler));
    };
    if (core->addFinishCallback(resume)) return;
    resume();
  }
};

// Runs `operation` as a child of the calling task on `strand` and waits
// for it (see `Actor::isolated`). The strand is taken by value, so the
// actor may go away while its job runs.
template <class F>
Async<OperationValue<F>> runIsolated(boost::asio::any_io_executor strand, F operation) {
  using T = OperationValue<F>;
  auto task = start(std::move(operation), TaskOptions{std::nullopt, std::nullopt, std::move(strand)}, StartMode::post,
                    Inheritance::context, CurrentTask::core());
  ActorReturn wait{task.state()};
  // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(wait),
                                                                                      boost::asio::use_awaitable);
  const auto& state = *task.state();
  if (state.error()) std::rethrow_exception(state.error());
  if constexpr (!std::is_void_v<T>) co_return *state.storedValue();
}

}  // namespace detail

// An actor: a strand whose jobs run one at a time, and the state that only
// those jobs touch. A class that is an actor holds one (or derives from
// it), gives each awaitable method the form `return actor_.isolated(op)`,
// and states with `preconditionIsolated()` wherever code assumes the strand.
// No lock guards actor state. Copies share one strand; safe to use from any
// thread.
//
//   class Counter {
//    public:
//     Async<int> increment() {
//       return actor_.isolated([this]() -> Async<int> { co_return ++count_; });
//     }
//
//    private:
//     Actor actor_{"Counter"};
//     int count_ = 0;  // on actor_
//   };
class Actor {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  // Makes an actor with a strand of its own on `executor` (the shared thread
  // pool when empty). `name` names it in isolation failures.
  explicit Actor(std::string name, boost::asio::any_io_executor executor = {});
  // Makes the actor of a serial dispatch queue: its jobs are the queue's, and
  // it is named by the queue's label. Stops the process for a concurrent queue
  // or the main queue, which have no strand.
  explicit Actor(const Dispatch::DispatchQueue& queue);

  const std::string& name() const { return name_; }

  // Returns the actor's strand, to start tasks on (`TaskOptions::executor`) or
  // to post callbacks from other threads to.
  boost::asio::any_io_executor executor() const { return strand_; }

  // Returns whether the caller runs on the actor's strand.
  bool isIsolated() const noexcept { return strand_.running_in_this_thread(); }

  // Stops the process unless the caller runs on the actor's strand, with
  // "Incorrect actor executor assumption; Expected same executor as <name>.".
  void preconditionIsolated(std::source_location location = std::source_location::current()) const {
    if (!isIsolated()) [[unlikely]]
      failIsolation(location);
  }

  // Runs `operation` (a callable returning an `Async<T>`) on the actor's
  // strand and returns its value or rethrows its error; the caller goes on
  // on its own executor. The operation is a child of the calling task (the
  // caller's cancellation reaches it, it takes the caller's priority) and
  // never starts inside the caller, also when the caller is on the strand
  // already, so an actor may await its own methods. What `operation`
  // refers to (a captured `this`) must outlive it: awaiting at once does.
  template <class F>
  Async<detail::OperationValue<F>> isolated(F operation) const {
    return detail::runIsolated(executor(), std::move(operation));
  }

 private:
  [[noreturn]] void failIsolation(std::source_location location) const;

  std::string name_;
  Strand strand_;
};

}  // namespace tolvane
