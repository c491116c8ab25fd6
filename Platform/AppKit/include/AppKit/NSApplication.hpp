#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplicationTerminateReply.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

class NSApplication;
class NSScreen;
class NSAppearanceObservation;
class NSView;

// The notifications the application posts on the default notification
// centre (`Foundation::NotificationCenter::defaultCenter()`), with the
// platform's names; the object is the shared application.
inline constexpr std::string_view NSApplicationWillFinishLaunchingNotification =
    "NSApplicationWillFinishLaunchingNotification";
inline constexpr std::string_view NSApplicationDidFinishLaunchingNotification =
    "NSApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view NSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline constexpr std::string_view NSApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr std::string_view NSApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";
// Posted by a window as it closes; the object is the window.
inline constexpr std::string_view NSWindowWillCloseNotification = "NSWindowWillCloseNotification";
// Posted by a window as it becomes or stops being the key window, after its
// delegate heard of it; the object is the window (posted as an `NSWindow`).
inline constexpr std::string_view NSWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr std::string_view NSWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";

// What the application asks and tells its delegate. Every call comes on the
// main thread. The delegate is also the last link of the responder chain:
// it answers actions by selector name (`NSActionTarget`).
class NSApplicationDelegate : public NSActionTarget {
 public:
  virtual void applicationWillFinishLaunching(NSApplication& /*application*/) {}
  virtual void applicationDidFinishLaunching(NSApplication& /*application*/) {}
  // Asked by `terminate`: cancel keeps running, now terminates, later waits
  // for `replyToApplicationShouldTerminate`.
  virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication& /*application*/) {
    return NSApplicationTerminateReply::now;
  }
  virtual void applicationWillTerminate(NSApplication& /*application*/) {}
  virtual void applicationOpenURLs(NSApplication& /*application*/, const std::vector<Foundation::URL>& /*urls*/) {}
  // Returns whether the platform's own reopen handling runs.
  virtual bool applicationShouldHandleReopen(NSApplication& /*application*/, bool /*hasVisibleWindows*/) {
    return true;
  }
  virtual void applicationDidBecomeActive(NSApplication& /*application*/) {}
  virtual void applicationDidResignActive(NSApplication& /*application*/) {}
};

// The application: the process's one object that runs the main loop,
// decides termination with its delegate, knows whether the application is
// active, lists its windows and the key and main one, holds the current
// event and the menus, and is a link of the responder chain. It talks to
// the window server through a `WindowServerConnection`. Main thread only
// (checked at each entry), including `shared()`.
class NSApplication : public NSResponder, public std::enable_shared_from_this<NSApplication> {
 public:
  // Returns the shared application, made on first use over the installed
  // connection (a `NullWindowServerConnection` when none was installed).
  static std::shared_ptr<NSApplication> shared();
  // Makes a new shared application over `connection`, which replaces the
  // current one (a program calls it once before it starts; each test gets a
  // fresh application). Windows of the previous one stay with it.
  static void install(std::shared_ptr<WindowServerConnection> connection);

  explicit NSApplication(std::shared_ptr<WindowServerConnection> connection);
  ~NSApplication() override;
  NSApplication(const NSApplication&) = delete;
  NSApplication& operator=(const NSApplication&) = delete;

  const std::shared_ptr<WindowServerConnection>& connection() const { return connection_; }

  // The delegate, held weakly as the platform does: its owner keeps it.
  std::shared_ptr<NSApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) { delegate_ = delegate; }

  // --- Running and terminating --------------------------------------------

  // Finishes launching (once: will-finish, then did-finish, each with its
  // notification) and runs the main loop (the `io_context` bound as the
  // main actor) until the application terminates; then returns.
  void run();
  // Finishes launching now, once (`run` does it when nothing did). A
  // program that calls it in a handler of its own, before the handler that
  // runs, has the work the launch started queued in the loop when that
  // handler returns.
  void finishLaunching();
  bool isRunning() const { return running_; }
  // Whether termination was carried out (after a now reply).
  bool isTerminated() const { return terminated_; }
  // Asks the delegate whether to terminate. Cancel: nothing. Now: posts
  // the will-terminate notification, tells the delegate, and ends the run
  // loop so that `run` returns. Later: waits for
  // `replyToApplicationShouldTerminate`.
  void terminate(const NSActionSender& sender = {});
  // The delegate's late answer to a later reply.
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  // Stops the run loop without terminating (`run` returns).
  void stop(const NSActionSender& sender = {});

  // --- Activation ------------------------------------------------------------

  // Asks the window server to make the application active.
  void activate(bool ignoringOtherApps = false);
  // Lets the application with `pid` come forward at its next activation.
  void yieldActivation(pid_t pid);
  void yieldActivation(const NSRunningApplication& application);
  // Whether the application is active, as the window server last said.
  bool isActive() const { return active_; }
  NSApplicationActivationPolicy activationPolicy() const { return activationPolicy_; }
  // Sets the policy; returns whether it was set.
  bool setActivationPolicy(NSApplicationActivationPolicy policy);

  // --- Appearance ---------------------------------------------------------------

  // The application's own appearance name; nothing follows the system.
  const std::optional<std::string>& appearance() const { return appearance_; }
  // Views observing their effective appearance hear of the change.
  void setAppearance(std::optional<std::string> appearance);
  // The application's appearance, else the system's.
  std::string effectiveAppearance() const { return appearance_.value_or(systemAppearance_); }
  // Observes the effective appearance (what observing the platform's
  // `effectiveAppearance` key of the application gives): the handler hears
  // each change of its name, the application's own or the system's, on the
  // main thread, until the observation ends.
  std::shared_ptr<NSAppearanceObservation> observeEffectiveAppearance(
      std::function<void(const std::shared_ptr<const NSAppearance>& oldValue,
                         const std::shared_ptr<const NSAppearance>& newValue)>
          handler);

  // --- Windows -------------------------------------------------------------------

  // The windows of this application that are not closed, in the order made.
  std::vector<std::shared_ptr<NSWindow>> windows() const;
  // The key window: the window made key last while it shows, when the
  // application is active (or it is a non-activating panel); else nothing.
  std::shared_ptr<NSWindow> keyWindow() const;
  std::shared_ptr<NSWindow> mainWindow() const;
  // Whether any window of this application is visible.
  bool hasVisibleWindows() const;

  // --- Events ------------------------------------------------------------------------

  // The event being handled now (a key-down while a key equivalent runs, a
  // mouse-down while a menu item chosen with the pointer runs); else nothing.
  const std::optional<NSEvent>& currentEvent() const { return currentEvent_; }
  // Plays the system beep (a message to the window server).
  void beep();

  // A monitor's token, for `removeMonitor`.
  class EventMonitor {
   public:
    explicit EventMonitor(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const { return id_; }

   private:
    std::uint64_t id_;
  };
  using LocalMonitorHandler = std::function<std::optional<NSEvent>(const NSEvent& event)>;
  using GlobalMonitorHandler = std::function<void(const NSEvent& event)>;
  // Adds a monitor of this application's own events of the types in
  // `mask`: it sees each before the menus and the key window, and returns
  // the event, a changed one, or nothing to swallow it. Monitors run in
  // the order added.
  std::shared_ptr<EventMonitor> addLocalMonitorForEvents(NSEvent::EventTypeMask mask, LocalMonitorHandler handler);
  // Adds a monitor of other processes' events of the types in `mask`; it
  // only watches.
  std::shared_ptr<EventMonitor> addGlobalMonitorForEvents(NSEvent::EventTypeMask mask, GlobalMonitorHandler handler);
  // Removes a monitor; an unknown or removed one changes nothing.
  void removeMonitor(const std::shared_ptr<EventMonitor>& monitor);

  // A tracking loop's next event: the first input event of a type in `mask`
  // from the application's queue, running the main loop until one comes.
  // While a tracking loop runs, input events queue instead of being
  // dispatched; those it does not take are dispatched in order once the
  // outermost loop ends. With `dequeue` false the event stays queued. When
  // no event comes and the connection says a loop may not wait (a test's:
  // nothing would come), it stops the process with "tracking loop waiting
  // for an event no control queued"; otherwise it waits, each wait for the
  // next handler bounded by `bound` (nothing after it).
  std::optional<NSEvent> nextEvent(NSEvent::EventTypeMask mask, bool dequeue = true,
                                   std::chrono::milliseconds bound = std::chrono::hours(24));

  // --- Screens ----------------------------------------------------------------

  // The window server's screens, cached from the first call and renewed at
  // each screens-changed event (`NSScreen::screens`).
  std::vector<std::shared_ptr<NSScreen>> screens();

  // --- Menus ---------------------------------------------------------------------------

  const std::shared_ptr<NSMenu>& mainMenu() const { return mainMenu_; }
  // Installs the main menu: the window server gets its snapshot now and
  // after each later change.
  void setMainMenu(std::shared_ptr<NSMenu> menu);
  const std::shared_ptr<NSMenu>& servicesMenu() const { return servicesMenu_; }
  void setServicesMenu(std::shared_ptr<NSMenu> menu) { servicesMenu_ = std::move(menu); }
  const std::shared_ptr<NSMenu>& windowsMenu() const { return windowsMenu_; }
  void setWindowsMenu(std::shared_ptr<NSMenu> menu) { windowsMenu_ = std::move(menu); }
  const std::shared_ptr<NSMenu>& helpMenu() const { return helpMenu_; }
  void setHelpMenu(std::shared_ptr<NSMenu> menu) { helpMenu_ = std::move(menu); }

  // --- The responder chain ---------------------------------------------------------

  // The first object on the chain that answers `selector`: the key window's
  // first responder and its next responders, the key window, the
  // application, its delegate. Nothing when none answers.
  std::shared_ptr<NSActionTarget> targetForAction(std::string_view selector) const;
  // Sends `selector` to `target`, or along the chain when it is null.
  // Returns whether an object performed it.
  bool sendAction(std::string_view selector, const std::shared_ptr<NSActionTarget>& target,
                  const NSActionSender& sender);
  // Whether `item` can be chosen now (see `NSMenu`).
  bool validate(const NSMenuItem& item) const;

  // --- Window-server events ----------------------------------------------------------

  // Handles one event of the window server (the connection's sink calls
  // it; tests may too).
  void handle(const WindowServerEvent& event);

  // Runs the main loop one handler at a time until `done` holds, waiting at
  // most `bound` (real time) for each next handler; returns whether `done`
  // holds. What a modal session does while it waits for its answer.
  static bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

 private:
  friend class NSWindow;
  // A window's entry: a weak reference that ends when the window starts to
  // die (`NSWindow::entry`).
  using WindowEntry = std::weak_ptr<NSWindow>;
  // The window of `entry` through an owner, or nothing when it is gone or
  // dying.
  static std::shared_ptr<NSWindow> owned(const WindowEntry& entry);
  static bool refersTo(const WindowEntry& entry, const NSWindow& window);
  void registerWindow(NSWindow& window);
  void unregisterWindow(NSWindow& window, bool dying);
  void windowOrdered(NSWindow& window);
  void windowLeft(NSWindow& window);
  void setMain(NSWindow& window);
  std::shared_ptr<NSWindow> nextKeyWindow() const;
  void setKey(const std::shared_ptr<NSWindow>& window);
  // Tells the window server the key window, when it is another than the
  // one told last: the keyboard focus follows it.
  void tellKeyWindow(const std::shared_ptr<NSWindow>& window);
  void finishTermination();
  void setActive(bool active);
  void chooseMenuItem(const MenuItemChosen& choice);
  void handleQuit(pid_t sender);
  void handleInputEvent(const NSEvent& event);
  void handleGlobalEvent(const NSEvent& event);
  void sendGlobalEventMask();
  void updateScreens(const std::vector<ScreenInfo>& infos);
  void occlusionChanged(const WindowOcclusionChanged& change);
  void dispatchQueuedEvents();

  struct LocalMonitor {
    std::uint64_t id = 0;
    NSEvent::EventTypeMask mask;
    std::shared_ptr<const LocalMonitorHandler> handler;
  };
  struct GlobalMonitor {
    std::uint64_t id = 0;
    NSEvent::EventTypeMask mask;
    std::shared_ptr<const GlobalMonitorHandler> handler;
  };
  std::vector<LocalMonitor> localMonitors_;
  std::vector<GlobalMonitor> globalMonitors_;
  std::uint64_t nextMonitor_ = 1;
  std::uint64_t sentGlobalMask_ = 0;

  std::shared_ptr<WindowServerConnection> connection_;
  std::weak_ptr<NSApplicationDelegate> delegate_;
  bool launched_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  bool terminated_ = false;
  bool terminationPending_ = false;
  bool active_ = false;
  NSApplicationActivationPolicy activationPolicy_ = NSApplicationActivationPolicy::regular;
  std::optional<std::string> appearance_;
  std::string systemAppearance_{NSAppearanceNameAqua};
  // A view in no window and of no appearance of its own: its effective
  // appearance is the application's, so its observations are the
  // application's (made at the first one).
  std::shared_ptr<NSView> appearanceAnchor_;
  // The windows, in the order made; each removes itself when it closes or
  // dies, and an entry of a window that is gone ends by itself, so none
  // ever reaches a dead window.
  std::vector<WindowEntry> windows_;
  // Windows in the order they were last ordered front (latest last).
  std::vector<WindowEntry> orderedFront_;
  WindowEntry keyWindow_;
  WindowEntry mainWindow_;
  // What the window server was told of the key window last.
  SetKeyWindow toldKeyWindow_;
  std::optional<NSEvent> currentEvent_;
  // Input events that arrived while a tracking loop ran, in order.
  std::deque<NSEvent> eventQueue_;
  int trackingDepth_ = 0;
  std::vector<std::shared_ptr<NSScreen>> screens_;
  bool screensLoaded_ = false;
  std::shared_ptr<NSMenu> mainMenu_;
  std::shared_ptr<NSMenu> servicesMenu_;
  std::shared_ptr<NSMenu> windowsMenu_;
  std::shared_ptr<NSMenu> helpMenu_;
};

// Plays the system beep through the shared application.
void NSBeep();

}  // namespace AppKit
