#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSUndoManager.hpp"

namespace AppKit {

// The sender of an action: usually the `std::shared_ptr<NSMenuItem>` that
// was chosen; empty for none.
using NSActionSender = std::any;

// An object that answers actions by selector name ("copy:", "openSettings"):
// the responders, the application and its delegate. Subclasses register
// their actions (`setAction`) or override the two members. Main thread only.
class NSActionTarget {
 public:
  using ActionHandler = std::function<void(const NSActionSender&)>;

  virtual ~NSActionTarget() = default;

  // Returns whether this object answers `selector`.
  virtual bool respondsToAction(std::string_view selector) const;
  // Performs `selector` with `sender`; returns false (doing nothing) when
  // this object does not answer it.
  virtual bool performAction(std::string_view selector, const NSActionSender& sender);

  // Makes this object answer `selector` with `handler`; an empty handler
  // removes the answer.
  void setAction(std::string selector, ActionHandler handler);

 private:
  std::map<std::string, ActionHandler, std::less<>> actions_;
};

// A link of the responder chain: windows, views and the application. An
// action travels from the key window's first responder along
// `nextResponder` to the window, then to the application and its delegate
// (`NSApplication::sendAction`). Main thread only.
class NSResponder : public NSActionTarget {
 public:
  // The next link; nothing ends the chain below the window.
  std::shared_ptr<NSResponder> nextResponder() const { return nextResponder_.lock(); }
  void setNextResponder(const std::shared_ptr<NSResponder>& next) { nextResponder_ = next; }

  // The undo manager of this responder: by default the next responder's.
  virtual std::shared_ptr<NSUndoManager> undoManager() const;

  // Mouse events: by default each passes to the next responder (and ends
  // where the chain ends).
  virtual void mouseDown(const NSEvent& event);
  virtual void mouseUp(const NSEvent& event);
  virtual void mouseDragged(const NSEvent& event);
  virtual void mouseMoved(const NSEvent& event);
  virtual void mouseEntered(const NSEvent& event);
  virtual void mouseExited(const NSEvent& event);
  virtual void rightMouseDown(const NSEvent& event);
  virtual void rightMouseUp(const NSEvent& event);
  virtual void scrollWheel(const NSEvent& event);
  // A key-down for the key window's responders: by default it passes to
  // the next responder too.
  virtual void keyDown(const NSEvent& event);
  // The user's cancel (`cancelOperation:`): Escape that no responder took
  // reaches it through the window. By default it passes to the next
  // responder too.
  virtual void cancelOperation(const NSActionSender& sender);

 private:
  // Weak: a responder does not keep its window or its parent alive.
  std::weak_ptr<NSResponder> nextResponder_;
};

}  // namespace AppKit
