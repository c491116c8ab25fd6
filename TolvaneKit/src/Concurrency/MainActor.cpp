/*
 * Expresses the main-actor operations through the main dispatch queue, so binding, executor access
 * and isolation checks share that queue's state.
 */
#include "TolvaneKit/Concurrency/MainActor.hpp"

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"

namespace tolvane::MainActor {

void bind(boost::asio::io_context& context) { Dispatch::DispatchQueue::bindMain(context); }

void unbind() { Dispatch::DispatchQueue::unbindMain(); }

boost::asio::any_io_executor executor() { return Dispatch::DispatchQueue::main().executor(); }

bool isMainThread() { return Dispatch::DispatchQueue::isMainThread(); }

// Both tests must pass: being on the main thread does not suffice unless the main queue is current
// too.
bool isCurrent() { return isMainThread() && Dispatch::DispatchQueue::main().isCurrent(); }

void preconditionIsolated() {
  if (!isCurrent()) Foundation::fatalError("Incorrect actor executor assumption; Expected same executor as MainActor.");
}

}  // namespace tolvane::MainActor
