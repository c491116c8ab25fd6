/*
 * Binds a loop context to the constructing thread and runs its handlers only inside poll, which
 * insists on that thread; teardown unbinds the main actor before the context is retired.
 */
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/LoopContext.hpp"

namespace tolvane::testing {

DrivenMainLoop::DrivenMainLoop() : context_(makeLoopContext()), work_(context_.get_executor()) {
  MainActor::bind(context_);
}

DrivenMainLoop::~DrivenMainLoop() {
  work_.reset();
  MainActor::unbind();
  retireLoopContext(context_);
}

std::size_t DrivenMainLoop::poll() {
  Dispatch::preconditionMainThread("A driven main loop");
  return context_.poll();
}

}  // namespace tolvane::testing
