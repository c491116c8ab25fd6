/*
 * The constructor returns only once its new thread has bound the context, so main-actor work may
 * follow at once; the destructor joins that thread before it unbinds and retires the context.
 */
#include "TolvaneKitTesting/MainActorLoop.hpp"

#include <future>

#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/LoopContext.hpp"

namespace tolvane::testing {

MainActorLoop::MainActorLoop() : context_(makeLoopContext()), work_(context_.get_executor()) {
  std::promise<void> bound;
  auto ready = bound.get_future();
  thread_ = std::thread([this, &bound] {
    MainActor::bind(context_);
    bound.set_value();
    context_.run();
  });
  ready.wait();
}

MainActorLoop::~MainActorLoop() {
  work_.reset();
  context_.stop();
  thread_.join();
  MainActor::unbind();
  retireLoopContext(context_);
}

}  // namespace tolvane::testing
