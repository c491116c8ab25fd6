/*
 * Holds one lazily created process pool, or the error its creation gave, in a single slot, plus
 * one spare pool. pool() hands out the slot's pool, rotate() exchanges it for the spare or a new
 * one, and replace() installs a given pool and keeps the old one as the spare. These calls are
 * bound to the main thread, which guards the state without a lock.
 */
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"

namespace tolvane {

SharedWebProcessPool::SharedWebProcessPool(Factory factory, bool usesSingleWebProcess)
    : factory_(std::move(factory)), usesSingleWebProcess_(usesSingleWebProcess) {}

// A failed creation fills the slot too, so later pool() calls raise the same error without running
// the factory again, until rotate() or replace() puts a pool in its place.
void SharedWebProcessPool::ensureCreated() {
  if (slot_) return;
  try {
    slot_.emplace(factory_(usesSingleWebProcess_));
  } catch (const Foundation::Error& error) {
    slot_.emplace(Foundation::AnyError(error.clone()));
  }
}

SharedWebProcessPool::Pool SharedWebProcessPool::pool() {
  Dispatch::preconditionMainThread("SharedWebProcessPool");
  ensureCreated();
  if (const auto* error = std::get_if<Foundation::AnyError>(&*slot_)) (*error)->raise();
  return std::get<Pool>(*slot_);
}

SharedWebProcessPool::Pool SharedWebProcessPool::rotate() {
  Dispatch::preconditionMainThread("SharedWebProcessPool");
  ensureCreated();
  Pool previous;
  if (const auto* pool = std::get_if<Pool>(&*slot_)) previous = *pool;
  // With A in the slot and B as the spare, the slot becomes B and the spare A, so repeated
  // rotations alternate between two pools. After a failed creation previous is null, and so is the
  // new spare.
  if (spare_) {
    slot_.emplace(std::exchange(spare_, previous));
    return previous;
  }
  auto fresh = factory_(usesSingleWebProcess_);  // a throw changes nothing
  slot_.emplace(std::move(fresh));
  spare_ = previous;
  return previous;
}

void SharedWebProcessPool::replace(Pool pool) {
  Dispatch::preconditionMainThread("SharedWebProcessPool");
  if (!pool) return;
  ensureCreated();
  Pool current;
  if (const auto* held = std::get_if<Pool>(&*slot_)) current = *held;
  // Only one old pool is kept: the former spare is let go here.
  spare_ = std::move(current);
  slot_.emplace(std::move(pool));
}

std::shared_ptr<SharedWebProcessPool> makeSharedWebProcessPool(bool usesSingleWebProcess) {
  return std::make_shared<SharedWebProcessPool>(&WebKitPrivate::makeProcessPool, usesSingleWebProcess);
}

}  // namespace tolvane
