#include "TolvaneKitTesting/DrivenMainLoop.hpp"

#include "Foundation/FatalError.hpp"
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
  if (!MainActor::isMainThread()) Foundation::fatalError("A driven main loop is polled off the thread that bound it");
  return context_.poll();
}

}  // namespace tolvane::testing
