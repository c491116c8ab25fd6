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

namespace {

// Passes an event along the chain; chains are made by the program, but one
// that loops back must not recurse without end (256 links, as above).
template <class Member>
void passOn(const NSResponder& responder, Member member, const NSEvent& event) {
  thread_local int depth = 0;
  if (depth >= 256) return;
  auto next = responder.nextResponder();
  if (!next) return;
  ++depth;
  ((*next).*member)(event);
  --depth;
}

}  // namespace

void NSResponder::mouseDown(const NSEvent& event) { passOn(*this, &NSResponder::mouseDown, event); }
void NSResponder::mouseUp(const NSEvent& event) { passOn(*this, &NSResponder::mouseUp, event); }
void NSResponder::mouseDragged(const NSEvent& event) { passOn(*this, &NSResponder::mouseDragged, event); }
void NSResponder::mouseMoved(const NSEvent& event) { passOn(*this, &NSResponder::mouseMoved, event); }
void NSResponder::mouseEntered(const NSEvent& event) { passOn(*this, &NSResponder::mouseEntered, event); }
void NSResponder::mouseExited(const NSEvent& event) { passOn(*this, &NSResponder::mouseExited, event); }
void NSResponder::rightMouseDown(const NSEvent& event) { passOn(*this, &NSResponder::rightMouseDown, event); }
void NSResponder::rightMouseUp(const NSEvent& event) { passOn(*this, &NSResponder::rightMouseUp, event); }
void NSResponder::scrollWheel(const NSEvent& event) { passOn(*this, &NSResponder::scrollWheel, event); }
void NSResponder::keyDown(const NSEvent& event) { passOn(*this, &NSResponder::keyDown, event); }

void NSResponder::cancelOperation(const NSActionSender& sender) {
  thread_local int depth = 0;
  if (depth >= 256) return;
  auto next = nextResponder();
  if (!next) return;
  ++depth;
  next->cancelOperation(sender);
  --depth;
}

}  // namespace AppKit
