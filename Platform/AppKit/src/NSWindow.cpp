#include "AppKit/NSWindow.hpp"

#include <clocale>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSViewController.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace AppKit {

namespace {

// The defaults of the saved frames; main thread only, never destroyed.
std::shared_ptr<Foundation::NSUserDefaults>& windowFrameDefaults() {
  static Foundation::NoDestructor<std::shared_ptr<Foundation::NSUserDefaults>> defaults;
  return *defaults;
}

std::string windowFrameKey(std::string_view name) { return "NSWindow Frame " + std::string(name); }

// A number of a saved frame as the "C" locale writes it, consumed whole.
std::optional<double> windowFrameNumber(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The window frame of a saved text: four numbers (a size not negative),
// optionally followed by the four of its screen.
std::optional<Foundation::CGRect> windowFrameFromText(const std::string& text) {
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    auto next = text.find(' ', at);
    if (next == std::string::npos) next = text.size();
    auto number = windowFrameNumber(text.substr(at, next - at));
    if (!number || numbers.size() == 8) return std::nullopt;
    numbers.push_back(*number);
    at = next;
  }
  if (numbers.size() != 4 && numbers.size() != 8) return std::nullopt;
  if (numbers[2] < 0 || numbers[3] < 0) return std::nullopt;
  return Foundation::CGRect{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

std::string windowFrameText(const Foundation::CGRect& frame) {
  std::string text;
  for (double value : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
    text += fmt::format("{} ", value);
  }
  return text;
}

}  // namespace

std::shared_ptr<Foundation::NSUserDefaults> NSWindow::frameAutosaveDefaults() {
  Dispatch::preconditionMainThread("NSWindow");
  return windowFrameDefaults();
}

void NSWindow::setFrameAutosaveDefaults(std::shared_ptr<Foundation::NSUserDefaults> defaults) {
  Dispatch::preconditionMainThread("NSWindow");
  windowFrameDefaults() = std::move(defaults);
}

bool NSWindow::setFrameUsingName(std::string_view name, bool force) {
  Dispatch::preconditionMainThread("NSWindow");
  auto defaults = windowFrameDefaults();
  if (!defaults || name.empty()) return false;
  auto value = defaults->objectForKey(windowFrameKey(name));
  const auto* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr) return false;
  auto saved = windowFrameFromText(*text);
  if (!saved) return false;
  if (!force && !styleMask_.contains(NSWindowStyleMask::resizable())) saved->size = frame_.size;
  setFrame(*saved);
  return true;
}

void NSWindow::saveFrameUsingName(std::string_view name) const {
  Dispatch::preconditionMainThread("NSWindow");
  auto defaults = windowFrameDefaults();
  if (!defaults || name.empty()) return;
  // The screen's frame follows the window's, as the platform writes it.
  auto text = windowFrameText(frame_);
  if (auto onScreen = screen()) text += windowFrameText(onScreen->frame());
  defaults->setObject(CoreFoundation::PropertyList(std::move(text)), windowFrameKey(name));
}

NSWindow::NSWindow(Foundation::CGRect frame, std::string title, std::int32_t level)
    : frame_(frame), title_(std::move(title)), level_(level) {
  Dispatch::preconditionMainThread("NSWindow");
  auto application = NSApplication::shared();
  application_ = application;
  connection_ = application->connection();
  number_ = connection_->createWindow(CreateWindow{level_, frame_, title_});
  application->registerWindow(*this);
  // The platform's windows answer these; the simulation has no miniaturised
  // or zoomed state yet, so those change nothing.
  setAction("performClose:", [this](const NSActionSender& sender) { performClose(sender); });
  setAction("performMiniaturize:", [](const NSActionSender&) {});
  setAction("performZoom:", [](const NSActionSender&) {});
  setAction("toggleFullScreen:", [this](const NSActionSender& sender) { toggleFullScreen(sender); });
}

std::any NSWindow::valueForKey(std::string_view key) const {
  Foundation::NSException::raise("NSUnknownKeyException", "[<" + className() +
                                                              "> valueForUndefinedKey:]: this class is not key value "
                                                              "coding-compliant for the key " +
                                                              std::string(key) + ".");
}

NSWindow::~NSWindow() {
  // The application's lists belong to the main thread: a window that dies
  // elsewhere (or once no main loop is bound) leaves them alone, and its
  // entries there end with the liveness block below; only the passing of
  // the key is lost then.
  if (Dispatch::DispatchQueue::isMainThread()) {
    if (auto application = application_.lock()) application->unregisterWindow(*this, true);
  }
  // Every entry the application may still hold ends here, before any part
  // of the window is gone.
  liveness_.reset();
  if (!closed_) connection_->send(CloseWindow{number_});
}

void NSWindow::ensureMade() {
  if (!closed_) return;
  // A closed window that is ordered in again is a new window to the server.
  closed_ = false;
  number_ = connection_->createWindow(CreateWindow{level_, frame_, title_});
  if (collectionBehavior_.rawValue != 0) connection_->send(SetWindowCollectionBehavior{number_, collectionBehavior_});
  if (alpha_ != 1) connection_->send(SetWindowAlpha{number_, alpha_});
  if (auto application = application_.lock()) application->registerWindow(*this);
}

void NSWindow::setFrame(Foundation::CGRect frame) {
  Dispatch::preconditionMainThread("NSWindow");
  bool resized = frame.size != frame_.size;
  bool moved = frame.origin != frame_.origin;
  auto screenBefore = resized || moved ? screen() : nullptr;
  Foundation::CGPoint delta{frame.origin.x - frame_.origin.x, frame.origin.y - frame_.origin.y};
  frame_ = frame;
  if (!closed_) connection_->send(SetWindowFrame{number_, frame_});
  if (contentView_) contentView_->setFrame({{0, 0}, frame_.size});
  if (!resized && !moved) return;
  // Kept alive while observers hear of it: one may drop the last owner.
  auto self = weak_from_this().lock();
  // Children follow their parent; the chain is finite (no window is its
  // own ancestor).
  if (moved) {
    for (const auto& child : childWindows()) {
      auto at = child->frame();
      child->setFrame({{at.origin.x + delta.x, at.origin.y + delta.y}, at.size});
    }
  }
  if (!frameAutosaveName_.empty() && frame_.size.width > 0 && frame_.size.height > 0) {
    saveFrameUsingName(frameAutosaveName_);
  }
  if (resized) {
    if (auto delegate = delegate_.lock()) delegate->windowDidResize(*this);
  }
  if (!self) return;
  auto center = Foundation::NotificationCenter::defaultCenter();
  if (moved) center->post(std::string(NSWindowDidMoveNotification), self);
  if (resized) center->post(std::string(NSWindowDidResizeNotification), self);
  if (screen() != screenBefore) center->post(std::string(NSWindowDidChangeScreenNotification), self);
}

void NSWindow::setAlphaValue(double alpha) {
  Dispatch::preconditionMainThread("NSWindow");
  // The platform keeps the value within 0 and 1; a value that is no number
  // changes nothing.
  if (std::isnan(alpha)) return;
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  if (!closed_) connection_->send(SetWindowAlpha{number_, alpha_});
}

void NSWindow::orderWindow(NSWindowOrderingMode place, NSWindowNumber /*relativeTo*/) {
  switch (place) {
    case NSWindowOrderingMode::out:
      NSWindow::orderOut();
      return;
    case NSWindowOrderingMode::above:
    case NSWindowOrderingMode::below:
      // One order per level: in front of the level is where the window
      // server puts a window ordered relative to another.
      orderFront();
      return;
  }
}

void NSWindow::beginSheet(const std::shared_ptr<NSWindow>& sheet, std::function<void(std::int64_t)> completion) {
  Dispatch::preconditionMainThread("NSWindow");
  if (!sheet || sheet.get() == this) Foundation::fatalError("A window cannot be its own sheet");
  bool first = attachedSheet() == nullptr;
  sheets_.push_back(Sheet{sheet, std::move(completion)});
  if (first) sheet->orderFront();
}

void NSWindow::endSheet(const std::shared_ptr<NSWindow>& sheet, std::int64_t returnCode) {
  Dispatch::preconditionMainThread("NSWindow");
  std::erase_if(sheets_, [](const Sheet& known) { return known.window.expired(); });
  auto it = std::find_if(sheets_.begin(), sheets_.end(),
                         [&sheet](const Sheet& known) { return known.window.lock() == sheet; });
  if (it == sheets_.end()) return;
  auto completion = std::move(it->completion);
  sheets_.erase(it);
  sheet->NSWindow::orderOut();
  // The next waiting sheet shows once this one is gone.
  if (auto next = attachedSheet()) next->orderFront();
  if (completion) completion(returnCode);
}

std::shared_ptr<NSWindow> NSWindow::attachedSheet() const {
  for (const auto& known : sheets_) {
    if (auto window = known.window.lock()) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::sheets() const {
  std::vector<std::shared_ptr<NSWindow>> windows;
  for (const auto& known : sheets_) {
    if (auto window = known.window.lock()) windows.push_back(std::move(window));
  }
  return windows;
}

std::shared_ptr<NSView> NSWindow::contentView() const {
  Dispatch::preconditionMainThread("NSWindow");
  if (!contentView_) {
    // Every window has a content view; a plain one until another is set.
    auto view = std::make_shared<NSView>(Foundation::CGRect{{0, 0}, frame_.size});
    const_cast<NSWindow*>(this)->setContentView(view);
  }
  return contentView_;
}

void NSWindow::setContentView(const std::shared_ptr<NSView>& view) {
  Dispatch::preconditionMainThread("NSWindow");
  if (view == contentView_) return;
  if (auto old = contentView_) {
    contentView_.reset();
    old->setNextResponder(nullptr);
    old->setWindowOfTree({});
  }
  if (!view) return;
  // A view that was somewhere else leaves its old place first.
  view->removeFromSuperview();
  contentView_ = view;
  view->setFrame({{0, 0}, frame_.size});
  if (auto self = weak_from_this().lock()) view->setNextResponder(self);
  view->setWindowOfTree(entry());
}

void NSWindow::setContentViewController(const std::shared_ptr<NSViewController>& controller) {
  Dispatch::preconditionMainThread("NSWindow");
  contentViewController_ = controller;
  if (controller) setContentView(controller->view());
}

void NSWindow::setLevel(std::int32_t level) {
  Dispatch::preconditionMainThread("NSWindow");
  level_ = level;
  if (!closed_) connection_->send(SetWindowLevel{number_, level_});
}

void NSWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  Dispatch::preconditionMainThread("NSWindow");
  collectionBehavior_ = behavior;
  if (!closed_) connection_->send(SetWindowCollectionBehavior{number_, collectionBehavior_});
}

void NSWindow::occlusionChanged(bool visible) {
  auto state = visible ? NSWindowOcclusionState::visible() : NSWindowOcclusionState{};
  if (state == occlusionState_) return;
  occlusionState_ = state;
  // Kept alive while observers hear of it: one may drop the last owner.
  auto self = weak_from_this().lock();
  if (auto delegate = delegate_.lock()) delegate->windowDidChangeOcclusionState(*this);
  if (self) {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowDidChangeOcclusionStateNotification),
                                                          self);
  }
}

void NSWindow::orderFront(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSWindow");
  ensureMade();
  orderedIn_ = true;
  connection_->send(OrderWindow{number_, OrderWindow::Place::front});
  if (auto application = application_.lock()) application->windowOrdered(*this);
  // Child windows move with their parent and stay above it.
  for (const auto& child : childWindows()) {
    if (child->isVisible()) child->orderFront();
  }
}

void NSWindow::orderFrontRegardless() { orderFront(); }

void NSWindow::orderOut(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_) return;
  for (const auto& child : childWindows()) child->NSWindow::orderOut();
  if (!orderedIn_) return;
  orderedIn_ = false;
  connection_->send(OrderWindow{number_, OrderWindow::Place::out});
  // Kept alive while observers hear of it: one may drop the last owner.
  auto self = weak_from_this().lock();
  if (auto application = application_.lock()) application->windowLeft(*this);
  if (self)
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowDidOrderOffScreenNotification), self);
}

void NSWindow::miniaturize(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_ || miniaturized_) return;
  miniaturized_ = true;
  auto self = weak_from_this().lock();
  if (self)
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowDidMiniaturizeNotification), self);
}

void NSWindow::makeKeyWindow() {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_ || !canBecomeKeyWindow()) return;
  // Held while the delegates hear of the change: one of them may let go of
  // the window.
  auto self = weak_from_this().lock();
  if (!self) return;
  if (auto application = application_.lock()) application->setKey(self);
}

void NSWindow::resignKey() {
  Dispatch::preconditionMainThread("NSWindow");
  auto self = weak_from_this().lock();
  auto application = application_.lock();
  if (!self || !application || application->keyWindow() != self) return;
  application->setKey(nullptr);
}

void NSWindow::makeKeyAndOrderFront(const NSActionSender& sender) {
  orderFront(sender);
  makeKeyWindow();
}

void NSWindow::makeMainWindow() {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_ || !canBecomeMainWindow()) return;
  auto application = application_.lock();
  if (!application) return;
  bool wasMain = application->mainWindow().get() == this;
  application->setMain(*this);
  auto self = weak_from_this().lock();
  if (!wasMain && self) {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowDidBecomeMainNotification), self);
  }
}

bool NSWindow::isKeyWindow() const {
  auto application = application_.lock();
  return application && application->keyWindow().get() == this;
}

bool NSWindow::isMainWindow() const {
  auto application = application_.lock();
  return application && application->mainWindow().get() == this;
}

void NSWindow::performClose(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_) return;
  if (auto delegate = delegate_.lock(); delegate && !delegate->windowShouldClose(*this)) return;
  close();
}

void NSWindow::close() {
  Dispatch::preconditionMainThread("NSWindow");
  if (closed_) return;
  // Kept alive while it closes: an observer may drop the last owner.
  auto self = weak_from_this().lock();
  if (auto delegate = delegate_.lock()) delegate->windowWillClose(*this);
  if (self) {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowWillCloseNotification), self);
  } else {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowWillCloseNotification));
  }
  // The platform's own order-out: a subclass's refusals do not stop a close.
  NSWindow::orderOut();
  if (auto parent = parent_.lock()) parent->removeChildWindow(self);
  closed_ = true;
  if (auto application = application_.lock()) application->unregisterWindow(*this, false);
  connection_->send(CloseWindow{number_});
  number_ = -1;
  // The server forgets the window, so no news of it leaving the screen will
  // come; ordered in again it is a new window, which starts not visible.
  if (occlusionState_.contains(NSWindowOcclusionState::visible())) occlusionChanged(false);
}

std::vector<std::shared_ptr<NSWindow>> NSWindow::childWindows() const {
  std::vector<std::shared_ptr<NSWindow>> children;
  for (const auto& weak : children_) {
    if (auto child = weak.lock()) children.push_back(std::move(child));
  }
  return children;
}

void NSWindow::addChildWindow(const std::shared_ptr<NSWindow>& child) {
  Dispatch::preconditionMainThread("NSWindow");
  if (!child || child.get() == this) Foundation::fatalError("A window cannot be its own child");
  // A window that is already an ancestor would make the parent chain loop.
  for (auto ancestor = parentWindow(); ancestor; ancestor = ancestor->parentWindow()) {
    if (ancestor == child) Foundation::fatalError("A window cannot be the child of its own child");
  }
  if (auto previous = child->parentWindow()) previous->removeChildWindow(child);
  child->parent_ = weak_from_this();
  children_.push_back(child);
}

void NSWindow::removeChildWindow(const std::shared_ptr<NSWindow>& child) {
  Dispatch::preconditionMainThread("NSWindow");
  std::erase_if(children_, [&](const std::weak_ptr<NSWindow>& weak) {
    auto known = weak.lock();
    return !known || known == child;
  });
  if (child && child->parent_.lock().get() == this) child->parent_.reset();
}

std::shared_ptr<NSResponder> NSWindow::firstResponder() const {
  if (auto responder = firstResponder_.lock()) return responder;
  return std::const_pointer_cast<NSWindow>(weak_from_this().lock());
}

bool NSWindow::makeFirstResponder(const std::shared_ptr<NSResponder>& responder) {
  Dispatch::preconditionMainThread("NSWindow");
  firstResponder_ = responder;
  return true;
}

void NSWindow::keyDown(const NSEvent& event) {
  Dispatch::preconditionMainThread("NSWindow");
  constexpr std::uint16_t kEscapeKeyCode = 53;
  if (event.keyCode == kEscapeKeyCode) {
    cancelOperation(NSActionSender{});
    return;
  }
  NSResponder::keyDown(event);
}

void NSWindow::sendEvent(const NSEvent& event) {
  Dispatch::preconditionMainThread("NSWindow");
  // Kept alive while the event runs: a handler may let go of the window.
  auto self = shared_from_this();
  using Type = NSEvent::EventType;
  auto hit = [&]() -> std::shared_ptr<NSResponder> {
    // The content view's superview is the window: its coordinates are the event's.
    if (auto view = contentView()->hitTest(event.locationInWindow)) return view;
    return self;
  };
  // A window under a sheet takes no presses: the sheet hears them.
  if (auto sheet = attachedSheet(); sheet && sheet != self) {
    switch (event.type) {
      case Type::leftMouseDown:
        sheet->mouseDown(event);
        return;
      case Type::leftMouseUp:
        sheet->mouseUp(event);
        return;
      case Type::leftMouseDragged:
        sheet->mouseDragged(event);
        return;
      case Type::rightMouseDown:
        sheet->rightMouseDown(event);
        return;
      case Type::rightMouseUp:
        sheet->rightMouseUp(event);
        return;
      default:
        break;
    }
  }
  switch (event.type) {
    case Type::leftMouseDown:
    case Type::rightMouseDown: {
      auto target = hit();
      mouseDownView_ = std::dynamic_pointer_cast<NSView>(target);
      if (event.type == Type::leftMouseDown) leftMouseDownLocation_ = event.locationInWindow;
      if (event.type == Type::leftMouseDown) {
        target->mouseDown(event);
      } else {
        target->rightMouseDown(event);
      }
      return;
    }
    case Type::leftMouseUp:
    case Type::rightMouseUp: {
      std::shared_ptr<NSResponder> target = mouseDownView_.lock();
      mouseDownView_.reset();
      if (event.type == Type::leftMouseUp) leftMouseDownLocation_.reset();
      if (!target) target = hit();
      if (event.type == Type::leftMouseUp) {
        target->mouseUp(event);
      } else {
        target->rightMouseUp(event);
      }
      return;
    }
    case Type::leftMouseDragged: {
      std::shared_ptr<NSResponder> target = mouseDownView_.lock();
      if (!target) target = hit();
      target->mouseDragged(event);
      return;
    }
    case Type::mouseMoved:
      updateTrackingAreas(event);
      return;
    default:
      return;
  }
}

void NSWindow::updateTrackingAreas(const NSEvent& event) {
  struct Change {
    std::shared_ptr<NSResponder> owner;
    NSEvent::EventType type;
  };
  std::vector<Change> changes;
  std::vector<std::weak_ptr<NSTrackingArea>> inside;
  std::vector<std::shared_ptr<NSTrackingArea>> visited;
  auto wasInside = [this](const std::shared_ptr<NSTrackingArea>& area) {
    return std::any_of(areasInside_.begin(), areasInside_.end(),
                       [&](const std::weak_ptr<NSTrackingArea>& known) { return known.lock() == area; });
  };
  // Depth first over the visible views; the walk is bounded by the tree the
  // window owns, and nothing runs until it is done, so no handler changes it
  // under the walk.
  std::vector<std::shared_ptr<NSView>> pending{contentView()};
  while (!pending.empty()) {
    auto view = std::move(pending.back());
    pending.pop_back();
    if (view->isHidden()) continue;
    for (const auto& subview : view->subviews()) pending.push_back(subview);
    auto local = view->convertPointFromView(event.locationInWindow, nullptr);
    for (const auto& area : view->trackingAreas()) {
      auto rect = area->options().contains(NSTrackingAreaOptions::inVisibleRect()) ? view->visibleRect() : area->rect();
      bool now = view->mouseInRect(local, rect);
      bool before = wasInside(area);
      auto owner = area->owner();
      visited.push_back(area);
      if (now) inside.push_back(area);
      if (!owner) continue;
      bool enteredAndExited = area->options().contains(NSTrackingAreaOptions::mouseEnteredAndExited());
      if (now && !before && enteredAndExited) changes.push_back({owner, NSEvent::EventType::mouseEntered});
      if (now && area->options().contains(NSTrackingAreaOptions::mouseMoved())) {
        changes.push_back({owner, NSEvent::EventType::mouseMoved});
      }
      if (!now && before && enteredAndExited) changes.push_back({owner, NSEvent::EventType::mouseExited});
    }
  }
  // Areas the walk did not meet (their views left the window or hid) count as left.
  for (const auto& known : areasInside_) {
    auto area = known.lock();
    if (!area || std::find(visited.begin(), visited.end(), area) != visited.end()) continue;
    auto owner = area->owner();
    if (owner && area->options().contains(NSTrackingAreaOptions::mouseEnteredAndExited())) {
      changes.push_back({owner, NSEvent::EventType::mouseExited});
    }
  }
  areasInside_ = std::move(inside);
  for (const auto& change : changes) {
    auto delivered = event;
    delivered.type = change.type;
    switch (change.type) {
      case NSEvent::EventType::mouseEntered:
        change.owner->mouseEntered(delivered);
        break;
      case NSEvent::EventType::mouseExited:
        change.owner->mouseExited(delivered);
        break;
      default:
        change.owner->mouseMoved(delivered);
        break;
    }
  }
}

void NSWindow::performWindowDrag(const NSEvent& event) {
  Dispatch::preconditionMainThread("NSWindow");
  if (!leftMouseDownLocation_) return;
  // Kept alive through the loop: a handler of the main loop may let go.
  auto self = shared_from_this();
  auto origin = frame_.origin;
  if (event.type != NSEvent::EventType::leftMouseDown) {
    origin.x += event.locationInWindow.x - leftMouseDownLocation_->x;
    origin.y += event.locationInWindow.y - leftMouseDownLocation_->y;
    setFrame({origin, frame_.size});
  }
  // The loop ends at the release; a press always has one, and the loop
  // waits for it as the pointer sends it (a test queues the whole gesture
  // first, and the framework stops a loop that would wait on nothing).
  auto application = NSApplication::shared();
  const auto mask = NSEvent::EventTypeMask::leftMouseDragged() | NSEvent::EventTypeMask::leftMouseUp();
  for (;;) {
    auto next = application->nextEvent(mask);
    if (!next) break;
    if (next->type == NSEvent::EventType::leftMouseUp) {
      // Handed on at once, before the events that came after it.
      application->handle(InputEventReceived{*next});
      break;
    }
    if (!std::isfinite(next->deltaX) || !std::isfinite(next->deltaY)) continue;
    // The deltas grow downwards; the frame's y grows upwards.
    origin.x += next->deltaX;
    origin.y -= next->deltaY;
    setFrame({origin, frame_.size});
  }
}

Foundation::CGPoint NSWindow::mouseLocationOutsideOfEventStream() const {
  Dispatch::preconditionMainThread("NSWindow");
  auto location = NSEvent::mouseLocation();
  return {location.x - frame_.origin.x, location.y - frame_.origin.y};
}

std::optional<NSEvent> NSWindow::nextEventMatchingMask(NSEvent::EventTypeMask mask) {
  Dispatch::preconditionMainThread("NSWindow");
  return NSApplication::shared()->nextEvent(mask);
}

void NSPanel::setFloatingPanel(bool floating) {
  floatingPanel_ = floating;
  setLevel(floating ? NSFloatingWindowLevel : NSNormalWindowLevel);
}

}  // namespace AppKit
