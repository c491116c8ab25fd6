#include "AppKit/NSResponder.hpp"

#include <utility>

namespace AppKit {

bool NSActionTarget::respondsToAction(std::string_view selector) const {
  return actions_.find(selector) != actions_.end();
}

bool NSActionTarget::performAction(std::string_view selector, const NSActionSender& sender) {
  auto found = actions_.find(selector);
  if (found == actions_.end()) return false;
  // A copy: the handler may replace its own entry while it runs.
  auto handler = found->second;
  handler(sender);
  return true;
}

void NSActionTarget::setAction(std::string selector, ActionHandler handler) {
  if (!handler) {
    actions_.erase(selector);
    return;
  }
  actions_.insert_or_assign(std::move(selector), std::move(handler));
}

std::shared_ptr<NSUndoManager> NSResponder::undoManager() const {
  // Chains are made by the program, but one that loops back must not
  // recurse without end: 256 links are far more than any real chain.
  thread_local int depth = 0;
  if (depth >= 256) return nullptr;
  auto next = nextResponder();
  if (!next) return nullptr;
  ++depth;
  auto manager = next->undoManager();
  --depth;
  return manager;
}

}  // namespace AppKit
