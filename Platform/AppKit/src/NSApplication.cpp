/*
 * Runs the main loop and turns window-server events into delegate calls, notifications, menu
 * actions and window input. The shared instance owns its connection, whose event sink leads back
 * to handle(), where events are dispatched by type; requests to the server leave through the same
 * connection. The window list, front order, key window and main window are weak entries that must
 * be locked before use. Input normally passes the local monitors, then goes to the menu and
 * windows; while nextEvent() runs it is queued instead, and what remains is posted to the main
 * loop afterwards.
 */
#include "AppKit/NSApplication.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

#include "AppKit/NSDraggingSession.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKit/NSView.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSAppleEventManager.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace AppKit {

namespace {

// The shared application. Never destroyed: windows and tasks may still
// reach it while the process exits. Main thread only.
std::shared_ptr<NSApplication>& sharedApplication() {
  static Foundation::NoDestructor<std::shared_ptr<NSApplication>> application;
  return *application;
}

// Sets a value for the length of a scope and puts the previous one back,
// also when the scope ends by an exception.
template <class T>
class ScopedValue {
 public:
  // The old value is moved out and the new one moved in within one step. The place is held by
  // reference, so it has to outlive this object.
  ScopedValue(T& place, T value) : place_(place), previous_(std::exchange(place, std::move(value))) {}
  ~ScopedValue() { place_ = std::move(previous_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& place_;
  T previous_;
};

}  // namespace

std::shared_ptr<NSApplication> NSApplication::shared() {
  Dispatch::preconditionMainThread("NSApplication");
  auto& application = sharedApplication();
  // Code that asks for the application before anything was installed gets one with a null
  // connection, so callers receive an object and never a null pointer.
  if (!application) install(std::make_shared<NullWindowServerConnection>());
  return application;
}

void NSApplication::install(std::shared_ptr<WindowServerConnection> connection) {
  Dispatch::preconditionMainThread("NSApplication");
  if (!connection) Foundation::fatalError("An application needs a window-server connection");
  auto application = std::make_shared<NSApplication>(std::move(connection));
  // The application owns the connection and the connection holds this sink, so a strong capture
  // would form a cycle and keep both alive. With the weak one, events that arrive after the
  // application is gone are dropped.
  application->connection_->setEventSink(
      [weak = std::weak_ptr<NSApplication>(application)](const WindowServerEvent& event) {
        if (auto application = weak.lock()) application->handle(event);
      });
  // Published only once the sink is set. This replaces the previous shared application, which
  // lives on only as long as someone else, such as its own run() or handle(), still holds it.
  sharedApplication() = std::move(application);
}

NSApplication::NSApplication(std::shared_ptr<WindowServerConnection> connection) : connection_(std::move(connection)) {
  Dispatch::preconditionMainThread("NSApplication");
  if (!connection_) Foundation::fatalError("An application needs a window-server connection");
  // The policy the process was started with (an accessory one has no Dock
  // icon): the first switch to regular must see that it changes something.
  activationPolicy_ = connection_->activationPolicy();
  // The actions the platform's application answers itself. Hiding, the
  // about panel and arranging windows change nothing in the simulation yet.
  setAction("terminate:", [this](const NSActionSender& sender) { terminate(sender); });
  // Capturing the bare pointer is enough here, because the action is registered on the application
  // itself. The empty actions below still count as registered.
  setAction("stop:", [this](const NSActionSender& sender) { stop(sender); });
  setAction("hide:", [](const NSActionSender&) {});
  setAction("hideOtherApplications:", [](const NSActionSender&) {});
  setAction("unhideAllApplications:", [](const NSActionSender&) {});
  setAction("orderFrontStandardAboutPanel:", [](const NSActionSender&) {});
  setAction("arrangeInFront:", [](const NSActionSender&) {});
}

NSApplication::~NSApplication() {
  // The observer captures a bare pointer to this application, and the menu is shared and may
  // outlive it.
  if (mainMenu_) mainMenu_->setChangeObserver(nullptr);
}

// --- Running and terminating ----------------------------------------------

void NSApplication::run() {
  Dispatch::preconditionMainThread("NSApplication");
  if (running_) Foundation::fatalError("NSApplication.run is called while the application runs");
  // Kept alive while it runs, even when a test installs another.
  auto self = shared_from_this();
  running_ = true;
  // Cleared before launching, not after, so that a stop() called by a delegate or observer during
  // launch still ends the run before the loop handles anything. It also lets run() be called again
  // after an earlier stop().
  stopRequested_ = false;
  finishLaunching();
  auto& context = Dispatch::DispatchQueue::mainContext();
  // The loop waits for work rather than ending when it has none: the
  // window server's events come later.
  auto work = boost::asio::make_work_guard(context);
  while (!terminated_ && !stopRequested_ && !context.stopped()) context.run_one();
  // The flags are tested between handlers, so a terminate() or stop() takes effect when the
  // running handler returns. One called from outside a handler is noticed only once the loop wakes
  // for its next piece of work.
  running_ = false;
}

void NSApplication::finishLaunching() {
  Dispatch::preconditionMainThread("NSApplication");
  if (launched_) return;
  // Set before any callback, so a nested call or a second run() does not announce the launch
  // again.
  launched_ = true;
  auto self = shared_from_this();
  auto& center = *Foundation::NotificationCenter::defaultCenter();
  if (auto delegate = delegate_.lock()) delegate->applicationWillFinishLaunching(*this);
  center.post(std::string(NSApplicationWillFinishLaunchingNotification), self);
  // The delegate is looked up afresh, since the callback or an observer of the first notification
  // may have replaced or released it.
  if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching(*this);
  center.post(std::string(NSApplicationDidFinishLaunchingNotification), self);
}

void NSApplication::terminate(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSApplication");
  // A second request is ignored both after termination and while the delegate still owes its
  // answer to the first, so it is not asked twice in that time.
  if (terminated_ || terminationPending_) return;
  auto self = shared_from_this();
  auto delegate = delegate_.lock();
  // Without a delegate nobody can object, and termination goes ahead at once.
  auto reply = delegate ? delegate->applicationShouldTerminate(*this) : NSApplicationTerminateReply::now;
  switch (reply) {
    case NSApplicationTerminateReply::cancel:
      return;
    case NSApplicationTerminateReply::later:
      // Nothing is torn down yet: the main loop keeps running until
      // replyToApplicationShouldTerminate() settles the request.
      terminationPending_ = true;
      return;
    case NSApplicationTerminateReply::now:
      finishTermination();
      return;
  }
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
  Dispatch::preconditionMainThread("NSApplication");
  if (!terminationPending_) return;
  // The pending mark is cleared for either answer. After a refusal a later terminate() therefore
  // asks the delegate again, and a repeated reply finds nothing pending and does nothing.
  terminationPending_ = false;
  if (shouldTerminate) finishTermination();
}

void NSApplication::finishTermination() {
  auto self = shared_from_this();
  // Set before the delegate and observers are told, so a terminate() made from one of them returns
  // at once instead of recursing. The process is not ended here; the flag makes the loop in run()
  // finish.
  terminated_ = true;
  if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate(*this);
  Foundation::NotificationCenter::defaultCenter()->post(std::string(NSApplicationWillTerminateNotification), self);
}

void NSApplication::stop(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSApplication");
  // Unlike terminate(), this asks no delegate and posts no notification; it only makes run()
  // return, after which run() may be called again.
  stopRequested_ = true;
}

// --- Activation -----------------------------------------------------------------

void NSApplication::setAppearance(std::optional<std::string> appearance) {
  Dispatch::preconditionMainThread("NSApplication");
  appearance_ = std::move(appearance);
  NSView::effectiveAppearancesMayHaveChanged();
}

std::shared_ptr<NSAppearanceObservation> NSApplication::observeEffectiveAppearance(
    std::function<void(const std::shared_ptr<const NSAppearance>&, const std::shared_ptr<const NSAppearance>&)>
        handler) {
  Dispatch::preconditionMainThread("NSApplication");
  // Observation is borrowed from a plain view, made on first use and then kept by the application.
  // All application-level observers share that one view.
  if (!appearanceAnchor_) appearanceAnchor_ = std::make_shared<NSView>();
  return appearanceAnchor_->observeEffectiveAppearance(std::move(handler));
}

void NSApplication::activate(bool ignoringOtherApps) {
  Dispatch::preconditionMainThread("NSApplication");
  connection_->send(ActivateApplication{ignoringOtherApps});
}

void NSApplication::yieldActivation(pid_t pid) {
  Dispatch::preconditionMainThread("NSApplication");
  connection_->send(YieldActivation{pid});
}

void NSApplication::yieldActivation(const NSRunningApplication& application) {
  yieldActivation(application.processIdentifier);
}

bool NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
  Dispatch::preconditionMainThread("NSApplication");
  // The window server decides; a refused switch leaves the policy as it was.
  if (!connection_->setActivationPolicy(policy)) return false;
  activationPolicy_ = policy;
  return true;
}

void NSApplication::setActive(bool active) {
  // Repeated reports of the same state are dropped, so the delegate and observers hear only of
  // real changes.
  if (active_ == active) return;
  // Changed before anyone is told, because keyWindow() and mainWindow() depend on it and callbacks
  // should read the new state.
  active_ = active;
  auto self = shared_from_this();
  auto delegate = delegate_.lock();
  if (active) {
    if (delegate) delegate->applicationDidBecomeActive(*this);
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSApplicationDidBecomeActiveNotification), self);
  } else {
    if (delegate) delegate->applicationDidResignActive(*this);
    Foundation::NotificationCenter::defaultCenter()->post(std::string(NSApplicationDidResignActiveNotification), self);
  }
}

// --- Windows ------------------------------------------------------------------------

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const {
  Dispatch::preconditionMainThread("NSApplication");
  std::vector<std::shared_ptr<NSWindow>> list;
  for (const auto& entry : windows_) {
    // Entries of windows that are gone or being destroyed are skipped. The returned pointers are
    // owners, so a caller can loop over them while handlers close or release windows.
    if (auto window = owned(entry)) list.push_back(std::move(window));
  }
  return list;
}

namespace {

// Whether `window` may be key or main now: it shows, and the application
// is active or the window is a non-activating panel.
bool mayLead(const NSWindow& window, bool active) {
  if (!window.isVisible()) return false;
  if (active) return true;
  // The exception for panels lets a non-activating one take typing while another application stays
  // active.
  const auto* panel = dynamic_cast<const NSPanel*>(&window);
  return panel && panel->isNonactivating();
}

}  // namespace

std::shared_ptr<NSWindow> NSApplication::owned(const WindowEntry& entry) {
  // The entry says the window's destruction has not begun; only an owner
  // may be handed out, and there is none while a window dies.
  auto alive = entry.lock();
  return alive ? alive->weak_from_this().lock() : nullptr;
}

bool NSApplication::refersTo(const WindowEntry& entry, const NSWindow& window) {
  // Compares addresses only and needs no owner, so it also recognises a window for which owned()
  // already gives null.
  auto alive = entry.lock();
  return alive && alive.get() == &window;
}

std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
  Dispatch::preconditionMainThread("NSApplication");
  auto window = owned(keyWindow_);
  // The stored entry is left alone when the window may not lead at present. If the application
  // goes inactive with an ordinary key window, this gives null; once it is active again, the same
  // window is reported without a new setKey().
  if (!window || !mayLead(*window, active_)) return nullptr;
  return window;
}

std::shared_ptr<NSWindow> NSApplication::mainWindow() const {
  Dispatch::preconditionMainThread("NSApplication");
  auto window = owned(mainWindow_);
  if (!window || !mayLead(*window, active_)) return nullptr;
  return window;
}

bool NSApplication::hasVisibleWindows() const {
  Dispatch::preconditionMainThread("NSApplication");
  return std::any_of(windows_.begin(), windows_.end(), [](const WindowEntry& entry) {
    auto window = owned(entry);
    return window && window->isVisible();
  });
}

void NSApplication::registerWindow(NSWindow& window) {
  // Expired entries are swept out on each registration, and a window already in the list is not
  // added twice.
  std::erase_if(windows_, [](const WindowEntry& entry) { return entry.expired(); });
  auto known = std::any_of(windows_.begin(), windows_.end(),
                           [&window](const WindowEntry& entry) { return refersTo(entry, window); });
  if (!known) windows_.push_back(window.entry());
}

void NSApplication::unregisterWindow(NSWindow& window, bool dying) {
  auto isWindow = [&window](const WindowEntry& entry) { return entry.expired() || refersTo(entry, window); };
  // The window leaves the list first, so that callbacks triggered further down no longer find it
  // in windows().
  std::erase_if(windows_, isWindow);
  if (dying && refersTo(keyWindow_, window)) {
    // A window that is being destroyed is told nothing more: its delegate
    // would see a half-destroyed window.
    keyWindow_.reset();
    std::erase_if(orderedFront_, isWindow);
    if (refersTo(mainWindow_, window)) mainWindow_.reset();
    // With the key entry already reset, setKey() finds no previous window and skips the resign
    // calls. The dying window is also out of the front order by now, so it cannot be chosen as its
    // own successor.
    setKey(nextKeyWindow());
    return;
  }
  // The path for a window that is still whole, which does hear that it lost the key, and for a
  // dying window that was not key.
  windowLeft(window);
}

void NSApplication::windowOrdered(NSWindow& window) {
  // The old position is removed before the window is added at the back, so each window appears
  // once and the back is the frontmost. Ordering A, B, then A again leaves B, A.
  std::erase_if(orderedFront_,
                [&window](const WindowEntry& entry) { return entry.expired() || refersTo(entry, window); });
  orderedFront_.push_back(window.entry());
}

std::shared_ptr<NSWindow> NSApplication::nextKeyWindow() const {
  // The key passes to the window ordered front most recently that can
  // take it, as the platform does when the key window goes.
  for (auto it = orderedFront_.rbegin(); it != orderedFront_.rend(); ++it) {
    // Windows that are hidden or cannot become key are passed over but stay in the order. With A,
    // B, C ordered in turn and C leaving, B is tried first, then A.
    auto window = owned(*it);
    if (window && window->isVisible() && window->canBecomeKeyWindow()) return window;
  }
  return nullptr;
}

void NSApplication::windowLeft(NSWindow& window) {
  std::erase_if(orderedFront_,
                [&window](const WindowEntry& entry) { return entry.expired() || refersTo(entry, window); });
  // Main is dropped before the key moves on, because setKey() may make the next key window main as
  // well; resetting it afterwards could undo that. The window must also be out of the front order
  // by now, or nextKeyWindow() could return it.
  if (refersTo(mainWindow_, window)) mainWindow_.reset();
  if (refersTo(keyWindow_, window)) setKey(nextKeyWindow());
}

void NSApplication::setMain(NSWindow& window) { mainWindow_ = window.entry(); }

void NSApplication::setKey(const std::shared_ptr<NSWindow>& window) {
  // Both are owned while their delegates hear of the change, which may let
  // go of either.
  auto previous = owned(keyWindow_);
  // A null window clears the key. State is updated before any callback, so handlers that ask for
  // the key window see the new one.
  keyWindow_ = window ? window->entry() : WindowEntry();
  // A window that can be key but not main, such as a panel may be, leaves the main window as it
  // was.
  if (window && window->canBecomeMainWindow()) mainWindow_ = window->entry();
  // Done even when the key window stays the same, since what the server was last told may differ
  // from its present state; tellKeyWindow() itself suppresses repeats.
  tellKeyWindow(window);
  if (previous == window) return;
  auto& center = *Foundation::NotificationCenter::defaultCenter();
  if (previous) {
    // The window hears of it before its delegate, as on the platform.
    previous->resignKeyWindow();
    if (auto delegate = previous->delegate()) delegate->windowDidResignKey(*previous);
    center.post(std::string(NSWindowDidResignKeyNotification), previous);
  }
  // The resign callbacks above may have moved the key elsewhere through a nested setKey(). The
  // check then keeps this outer call from announcing a window that is no longer key.
  if (window && refersTo(keyWindow_, *window)) {
    window->becomeKeyWindow();
    if (auto delegate = window->delegate()) delegate->windowDidBecomeKey(*window);
    center.post(std::string(NSWindowDidBecomeKeyNotification), window);
  }
}

void NSApplication::tellKeyWindow(const std::shared_ptr<NSWindow>& window) {
  SetKeyWindow told;
  // A closed window is reported like no window at all, with the default message.
  if (window && !window->isClosed()) {
    told.window = window->windowNumber();
    const auto* panel = dynamic_cast<const NSPanel*>(window.get());
    told.nonactivatingPanel = panel && panel->isNonactivating();
  }
  // Only a difference from the last message is sent. The record is updated before sending, so a
  // nested call compares against the newest message.
  if (told == toldKeyWindow_) return;
  toldKeyWindow_ = told;
  connection_->send(told);
}

// --- Events and menus -------------------------------------------------------------

void NSApplication::beep() {
  Dispatch::preconditionMainThread("NSApplication");
  connection_->send(Beep{});
}

void NSBeep() { NSApplication::shared()->beep(); }

void NSApplication::setMainMenu(std::shared_ptr<NSMenu> menu) {
  Dispatch::preconditionMainThread("NSApplication");
  // The old menu is detached first; otherwise its later changes would still make the application
  // send snapshots.
  if (mainMenu_) mainMenu_->setChangeObserver(nullptr);
  mainMenu_ = std::move(menu);
  if (!mainMenu_) {
    connection_->send(SetMainMenu{std::nullopt});
    return;
  }
  // Cleared when the application lets go of the menu, so it never runs
  // after the application is gone.
  mainMenu_->setChangeObserver([this] { connection_->send(SetMainMenu{mainMenu_->snapshot()}); });
  // The first snapshot goes out now, and the observer sends a fresh one for each later change.
  connection_->send(SetMainMenu{mainMenu_->snapshot()});
}

std::shared_ptr<NSActionTarget> NSApplication::targetForAction(std::string_view selector) const {
  Dispatch::preconditionMainThread("NSApplication");
  // The search runs from the most specific receiver outwards: the responder chain, the key window,
  // the application, then its delegate. The first that responds wins, and with no key window it
  // starts at the application.
  if (auto key = keyWindow()) {
    // The first responder and its next responders up to the window; a chain
    // that never reaches it ends after 256 links.
    auto responder = key->firstResponder();
    for (int depth = 0; responder && responder != key && depth < 256; ++depth) {
      if (responder->respondsToAction(selector)) return responder;
      responder = responder->nextResponder();
    }
    if (key->respondsToAction(selector)) return key;
  }
  if (respondsToAction(selector)) return std::const_pointer_cast<NSApplication>(shared_from_this());
  if (auto delegate = delegate_.lock(); delegate && delegate->respondsToAction(selector)) return delegate;
  return nullptr;
}

bool NSApplication::sendAction(std::string_view selector, const std::shared_ptr<NSActionTarget>& target,
                               const NSActionSender& sender) {
  Dispatch::preconditionMainThread("NSApplication");
  // An explicit target is used as given, with no fallback to the responder chain; the chain is
  // searched only when the target is null.
  auto receiver = target ? target : targetForAction(selector);
  if (!receiver) return false;
  return receiver->performAction(selector, sender);
}

bool NSApplication::validate(const NSMenuItem& item) const {
  Dispatch::preconditionMainThread("NSApplication");
  if (item.isSeparatorItem()) return false;
  // An item with its own handler or a submenu needs no receiver. The rest need an action and
  // someone to answer it: the item's target if it has one, otherwise whatever sendAction() would
  // find.
  if (item.handler() || item.hasSubmenu()) return true;
  if (!item.action()) return false;
  if (auto target = item.target()) return target->respondsToAction(*item.action());
  return targetForAction(*item.action()) != nullptr;
}

void NSApplication::handle(const WindowServerEvent& event) {
  Dispatch::preconditionMainThread("NSApplication");
  // Kept alive while it handles the event: a handler may install another.
  auto self = shared_from_this();
  std::visit(
      [this](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ApplicationActivationChanged>) {
          setActive(value.active);
        } else if constexpr (std::is_same_v<T, SystemAppearanceChanged>) {
          systemAppearance_ = value.name;
          NSView::effectiveAppearancesMayHaveChanged();
        } else if constexpr (std::is_same_v<T, KeyEquivalentPressed>) {
          // The key event is current only while the menu handles it; the earlier value comes back
          // afterwards, even if an action throws.
          ScopedValue<std::optional<NSEvent>> current(currentEvent_, value.event);
          if (auto menu = mainMenu_) menu->performKeyEquivalent(value.event);
        } else if constexpr (std::is_same_v<T, MenuItemChosen>) {
          chooseMenuItem(value);
        } else if constexpr (std::is_same_v<T, QuitRequested>) {
          handleQuit(value.senderPID);
        } else if constexpr (std::is_same_v<T, ReopenRequested>) {
          if (auto delegate = delegate_.lock()) delegate->applicationShouldHandleReopen(*this, hasVisibleWindows());
        } else if constexpr (std::is_same_v<T, OpenURLsRequested>) {
          if (auto delegate = delegate_.lock()) delegate->applicationOpenURLs(*this, value.urls);
        } else if constexpr (std::is_same_v<T, InputEventReceived>) {
          // A tracking loop takes the events it asks for from the queue.
          if (trackingDepth_ > 0) {
            // Held back so that the loop in nextEvent() can pick the types it wants, without
            // monitors or windows seeing them first.
            eventQueue_.push_back(value.event);
          } else {
            handleInputEvent(value.event);
          }
        } else if constexpr (std::is_same_v<T, ScreensChanged>) {
          screensLoaded_ = true;
          // The new screens are in place before the notification, so observers that read them get
          // the new arrangement.
          updateScreens(value.screens);
          Foundation::NotificationCenter::defaultCenter()->post(
              std::string(NSApplicationDidChangeScreenParametersNotification), shared_from_this());
        } else if constexpr (std::is_same_v<T, WindowOcclusionChanged>) {
          occlusionChanged(value);
        } else if constexpr (std::is_same_v<T, GlobalEventReceived>) {
          handleGlobalEvent(value.event);
        } else if constexpr (std::is_same_v<T, KeyFocusRevoked>) {
          setKey(nullptr);
        } else if constexpr (std::is_same_v<T, StatusItemClicked>) {
          if (auto item = NSStatusBar::system().item(value.statusItem)) {
            // The click is the current event while it is handled: the
            // button's mouse-up, with the modifiers held.
            NSEvent click;
            // Button 1 counts as a right click, and any other number as a left click.
            click.type = value.button == 1 ? NSEvent::EventType::rightMouseUp : NSEvent::EventType::leftMouseUp;
            click.buttonNumber = value.button;
            click.modifierFlags = NSEvent::ModifierFlags{value.modifiers};
            click.clickCount = 1;
            currentEvent_ = click;
            item->windowServerClicked(value);
          }
        } else if constexpr (std::is_same_v<T, StatusItemRemovedByUser>) {
          // The item is looked up by its identifier and the message dropped if there is none, as
          // it may be gone by the time the message arrives.
          if (auto item = NSStatusBar::system().item(value.statusItem)) item->windowServerRemovedByUser();
        } else if constexpr (std::is_same_v<T, DraggingSessionReleased>) {
          NSDraggingSession::windowServerReleased(value);
        } else if constexpr (std::is_same_v<T, PopUpMenuClosed>) {
          NSMenu::windowServerPopUpClosed(value);
        } else if constexpr (std::is_same_v<T, WindowLiveResize>) {
          for (const auto& window : windows()) {
            if (window->windowNumber() == value.window) window->liveResize(value.inLiveResize, value.frame);
          }
        }
      },
      event);
}

std::shared_ptr<NSApplication::EventMonitor> NSApplication::addLocalMonitorForEvents(NSEvent::EventTypeMask mask,
                                                                                     LocalMonitorHandler handler) {
  Dispatch::preconditionMainThread("NSApplication");
  auto id = nextMonitor_++;
  // The handler sits behind a shared pointer, so copying the monitor list while dispatching shares
  // it, and a monitor that removes itself does not destroy the function it is running in.
  localMonitors_.push_back(LocalMonitor{id, mask, std::make_shared<const LocalMonitorHandler>(std::move(handler))});
  return std::make_shared<EventMonitor>(id);
}

std::shared_ptr<NSApplication::EventMonitor> NSApplication::addGlobalMonitorForEvents(NSEvent::EventTypeMask mask,
                                                                                      GlobalMonitorHandler handler) {
  Dispatch::preconditionMainThread("NSApplication");
  auto id = nextMonitor_++;
  globalMonitors_.push_back(GlobalMonitor{id, mask, std::make_shared<const GlobalMonitorHandler>(std::move(handler))});
  sendGlobalEventMask();
  return std::make_shared<EventMonitor>(id);
}

void NSApplication::removeMonitor(const std::shared_ptr<EventMonitor>& monitor) {
  Dispatch::preconditionMainThread("NSApplication");
  if (!monitor) return;
  // Both kinds draw their numbers from one counter, so an id can match in only one of the two
  // lists. Removing a monitor twice does nothing.
  std::erase_if(localMonitors_, [&](const LocalMonitor& known) { return known.id == monitor->id(); });
  if (std::erase_if(globalMonitors_, [&](const GlobalMonitor& known) { return known.id == monitor->id(); }) > 0) {
    sendGlobalEventMask();
  }
}

void NSApplication::sendGlobalEventMask() {
  std::uint64_t mask = 0;
  // The server gets one mask for all global monitors together: masks 0b0011 and 0b0110 give
  // 0b0111. Removing the second sends 0b0011, and removing the last sends 0.
  for (const auto& monitor : globalMonitors_) mask |= monitor.mask.rawValue;
  if (mask == sentGlobalMask_) return;
  sentGlobalMask_ = mask;
  connection_->send(SetGlobalEventMask{mask});
}

void NSApplication::handleInputEvent(const NSEvent& incoming) {
  std::optional<NSEvent> event = incoming;
  // A copy: a monitor may add or remove monitors while it runs.
  auto monitors = localMonitors_;
  for (const auto& monitor : monitors) {
    // The mask is tested against the event as earlier monitors left it, so a monitor that changes
    // the type affects which later ones run.
    if (!monitor.mask.matches(event->type)) continue;
    event = (*monitor.handler)(*event);
    // A monitor that returns nothing swallows the event: later monitors, the menu and the windows
    // do not see it, and the current event stays as it was.
    if (!event) return;
  }
  // The event stays the current one after its handling, as on the
  // platform: work it starts (a close it asks for) still reads it.
  currentEvent_ = *event;
  if (event->type == NSEvent::EventType::keyDown) {
    // The main menu has first claim on a key press, so a shortcut there wins over the same one in
    // the key window.
    if (auto menu = mainMenu_; menu && menu->performKeyEquivalent(*event)) return;
    // Then the key window: its key equivalents, then its first responder
    // and the responders after it.
    if (auto key = keyWindow()) {
      if (key->performKeyEquivalent(*event)) return;
      if (auto responder = key->firstResponder()) responder->keyDown(*event);
    }
    return;
  }
  // A mouse event goes to its window.
  if (event->isMouseEvent()) {
    // The list holds owners, so the window survives its own event handling even if that closes it.
    // An event whose number matches no window is dropped.
    for (const auto& window : windows()) {
      if (window->windowNumber() == event->windowNumber) {
        window->sendEvent(*event);
        return;
      }
    }
  }
}

void NSApplication::handleGlobalEvent(const NSEvent& event) {
  // A copy, as for local monitors. Global monitors only watch: they return nothing and cannot
  // alter or stop an event.
  auto monitors = globalMonitors_;
  for (const auto& monitor : monitors) {
    if (monitor.mask.matches(event.type)) (*monitor.handler)(event);
  }
}

void NSApplication::chooseMenuItem(const MenuItemChosen& choice) {
  std::shared_ptr<NSMenu> menu;
  if (choice.statusItem) {
    auto item = NSStatusBar::system().item(*choice.statusItem);
    // The choice may arrive after the item was removed or hidden, and is then ignored.
    if (!item || !item->isVisible()) return;
    menu = item->menu();
    // A status item's menu showed for the choice and closes before the
    // chosen item acts, as on the platform.
    if (menu) {
      menu->open();
      menu->close();
    }
  } else {
    menu = mainMenu_;
  }
  if (!menu || choice.titlePath.empty()) return;
  // Each title but the last leads into a submenu. For {"File", "Open"}, level 0 finds File and
  // moves into its submenu, and level 1 finds Open and performs it. A missing title, a hidden item
  // or a missing submenu on the way ends the walk with no action.
  for (std::size_t level = 0; level < choice.titlePath.size(); ++level) {
    auto item = menu->itemWithTitle(choice.titlePath[level]);
    // The pointer cannot reach a hidden item.
    if (!item || item->isHidden()) return;
    if (level + 1 == choice.titlePath.size()) {
      // Only the action itself runs with the choice's event as the current one.
      ScopedValue<std::optional<NSEvent>> current(currentEvent_, choice.event);
      if (auto index = menu->indexOfItem(item)) menu->performActionForItem(*index);
      return;
    }
    menu = item->submenu();
    if (!menu) return;
  }
}

void NSApplication::handleQuit(pid_t sender) {
  // The quit Apple event is the current event while the application
  // decides, as on the platform; the previous one comes back afterwards.
  auto& manager = Foundation::NSAppleEventManager::shared();
  auto previous = manager.currentAppleEvent();
  Foundation::NSAppleEventDescriptor quit;
  quit.eventClass = Foundation::kCoreEventClass;
  quit.eventID = Foundation::kAEQuitApplication;
  quit.int32Attributes.emplace(Foundation::keySenderPIDAttr, static_cast<std::int32_t>(sender));
  manager.setCurrentAppleEvent(quit);
  struct Restore {
    Foundation::NSAppleEventManager& manager;
    std::optional<Foundation::NSAppleEventDescriptor> previous;
    // Restoring in a destructor covers an exception from the delegate as well as a normal return.
    ~Restore() { manager.setCurrentAppleEvent(std::move(previous)); }
  } restore{manager, std::move(previous)};
  // When the delegate answers later, this returns at once, so the quit event is current only while
  // the question is asked, not when the reply comes.
  terminate();
}

void NSApplication::occlusionChanged(const WindowOcclusionChanged& change) {
  for (const auto& window : windows()) {
    if (window->windowNumber() == change.window) {
      window->occlusionChanged(change.visible);
      return;
    }
  }
}

std::optional<NSEvent> NSApplication::nextEvent(NSEvent::EventTypeMask mask, bool dequeue,
                                                std::chrono::milliseconds bound) {
  Dispatch::preconditionMainThread("NSApplication");
  // Declared first and so released last: the exit guard below still uses the application when it
  // runs.
  auto self = shared_from_this();
  // From here on handle() queues input events. It is a depth and not a flag because a handler run
  // by this loop may start another tracking loop; only the outermost one hands the leftovers back.
  ++trackingDepth_;
  struct Leave {
    NSApplication& application;
    ~Leave() {
      if (--application.trackingDepth_ == 0) application.dispatchQueuedEvents();
    }
  } leave{*this};
  auto& context = Dispatch::DispatchQueue::mainContext();
  auto work = boost::asio::make_work_guard(context);
  for (;;) {
    // Searched from the front on every pass, since each handler run below may add or take events.
    // The oldest match is returned, and events of other types keep their place.
    auto found = std::find_if(eventQueue_.begin(), eventQueue_.end(),
                              [mask](const NSEvent& event) { return mask.matches(event.type); });
    if (found != eventQueue_.end()) {
      NSEvent event = *found;
      // Without dequeue the event stays queued, so another call can find it, or it is dispatched
      // normally once tracking ends.
      if (dequeue) eventQueue_.erase(found);
      return event;
    }
    if (context.stopped()) return std::nullopt;
    // Work that is ready runs first without waiting, one handler at a time, with the queue checked
    // after each. Only when nothing is ready does the loop consider blocking.
    if (context.poll_one() > 0) continue;
    if (!connection_->trackingLoopsMayWait()) {
      // With a connection that does not let tracking loops wait, an empty queue with no ready work
      // would leave the loop without its event, so it stops the program with a message.
      Foundation::fatalError("tracking loop waiting for an event no control queued");
    }
    // The bound limits each wait for a handler, not the whole call: unrelated work that keeps
    // arriving starts it anew. Zero means that nothing ran in that time or the context was
    // stopped.
    if (context.run_one_for(bound) == 0) return std::nullopt;
  }
}

void NSApplication::dispatchQueuedEvents() {
  // The events no tracking loop took reach the application in order, each
  // in its own turn of the main loop, as they would have.
  while (!eventQueue_.empty()) {
    auto event = std::move(eventQueue_.front());
    eventQueue_.pop_front();
    // Posted events go through handle() again, so if another tracking loop is active by then they
    // are queued for it. The weak reference drops them when the application is gone.
    boost::asio::post(Dispatch::DispatchQueue::mainContext(), [weak = weak_from_this(), event = std::move(event)] {
      if (auto application = weak.lock()) application->handle(InputEventReceived{event});
    });
  }
}

bool NSApplication::runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  Dispatch::preconditionMainThread("NSApplication");
  auto& context = Dispatch::DispatchQueue::mainContext();
  auto work = boost::asio::make_work_guard(context);
  // The condition is checked before any work runs, so one that already holds returns true without
  // touching the loop.
  while (!done()) {
    if (context.stopped()) return false;
    // As in nextEvent(), the bound applies to each wait. After a wait in which nothing ran, the
    // condition is asked once more, since it may depend on something other than main-loop work,
    // such as elapsed time.
    if (context.run_one_for(bound) == 0) return done();
  }
  return true;
}

}  // namespace AppKit
