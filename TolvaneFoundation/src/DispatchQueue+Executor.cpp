/*
 * Connects task priorities and actors to dispatch queues.
 */
#include "TolvaneFoundation/DispatchQueue+Executor.hpp"

namespace tolvane {

// A priority equal to none of the three named ones gets the default class.
Dispatch::DispatchQoS dispatchQoS(TaskPriority priority) {
  if (priority == TaskPriority::high) return Dispatch::DispatchQoS::userInitiated;
  if (priority == TaskPriority::low) return Dispatch::DispatchQoS::utility;
  if (priority == TaskPriority::background) return Dispatch::DispatchQoS::background;
  return Dispatch::DispatchQoS::default_;
}

Dispatch::DispatchQueue makeDispatchQueue(const ReverseDNS& dns, Dispatch::DispatchQoS qos,
                                          Dispatch::DispatchQueue::Attributes attributes,
                                          Dispatch::DispatchQueue::AutoreleaseFrequency autoreleaseFrequency,
                                          std::optional<Dispatch::DispatchQueue> target) {
  return Dispatch::DispatchQueue(dns.rawValue(), qos, attributes, autoreleaseFrequency, std::move(target));
}

// Makes its own queue, and makes it serial so that the actor's jobs can't overlap.
DispatchQueueExecutor::DispatchQueueExecutor(const ReverseDNS& label, Dispatch::DispatchQoS qos,
                                             Dispatch::DispatchQueue::AutoreleaseFrequency autoreleaseFrequency)
    : DispatchQueueExecutor(Dispatch::DispatchQueue(
          label.rawValue(), qos, Dispatch::DispatchQueue::Attributes::serial(), autoreleaseFrequency)) {}

// Takes the queue as it is, so the caller must see to it that it runs jobs one at a time. The base
// is initialized before the member, so it gets a copy while `queue` is still intact and the move
// comes last.
DispatchQueueExecutor::DispatchQueueExecutor(Dispatch::DispatchQueue queue) : Actor(queue), queue_(std::move(queue)) {}

}  // namespace tolvane
