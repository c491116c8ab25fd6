/*
 * Gives an actor its strand, either a new one over the given or global executor or the one a
 * serial queue runs on, and ends failed isolation checks in a fatal error.
 */
#include "TolvaneKit/Concurrency/Actor.hpp"

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"

namespace tolvane {

Actor::Actor(std::string name, boost::asio::any_io_executor executor)
    : name_(std::move(name)), strand_(boost::asio::make_strand(executor ? std::move(executor) : globalExecutor())) {}

namespace {

Actor::Strand strandOf(const Dispatch::DispatchQueue& queue) {
  auto executor = queue.executor();
  const auto* strand = executor.target<Actor::Strand>();
  if (!strand) Foundation::fatalError("An actor needs a serial queue; [" + queue.label() + "] has no strand");
  // The copy refers to the same strand, so the actor's work and the queue's never overlap.
  return *strand;
}

}  // namespace

Actor::Actor(const Dispatch::DispatchQueue& queue) : name_(queue.label()), strand_(strandOf(queue)) {}

void Actor::failIsolation(std::source_location location) const {
  Foundation::fatalError("Incorrect actor executor assumption; Expected same executor as " + name_ + ".", location);
}

}  // namespace tolvane
