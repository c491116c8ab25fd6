#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <optional>
#include <string>

#include "Dispatch/DispatchQoS.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"

namespace tolvane {

// Returns the quality of service of a task priority: high gives
// user-initiated, low utility, background background, any other default.
Dispatch::DispatchQoS dispatchQoS(TaskPriority priority);

// Returns a dispatch queue labelled by a reverse-DNS name (its text), with
// everything else passed through.
Dispatch::DispatchQueue makeDispatchQueue(const ReverseDNS& dns, Dispatch::DispatchQoS qos,
                                          Dispatch::DispatchQueue::Attributes attributes,
                                          Dispatch::DispatchQueue::AutoreleaseFrequency autoreleaseFrequency,
                                          std::optional<Dispatch::DispatchQueue> target);

// An executor that runs tasks and jobs on a serial dispatch queue of its
// own, labelled by a reverse-DNS name: tasks started with `executor()` run
// there one job at a time. It is the actor of that queue: `isolated(op)`
// hops onto the queue and back, and `preconditionIsolated()` states the
// assumption inside (see `Actor`).
class DispatchQueueExecutor : public Actor {
 public:
  DispatchQueueExecutor(const ReverseDNS& label, Dispatch::DispatchQoS qos,
                        Dispatch::DispatchQueue::AutoreleaseFrequency autoreleaseFrequency);

  const Dispatch::DispatchQueue& queue() const { return queue_; }

  // Runs `job` on the queue, in submission order; returns at once.
  template <class F>
  void enqueue(F job) const {
    queue_.async(std::move(job));
  }

  // Stops the process unless the caller runs on the queue, with the
  // queue's own precondition message.
  void checkIsolated() const { queue_.preconditionOnQueue(); }

 private:
  explicit DispatchQueueExecutor(Dispatch::DispatchQueue queue);

  Dispatch::DispatchQueue queue_;
};

}  // namespace tolvane
