#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// A window's number in the window server.
using NSWindowNumber = std::int64_t;

// How an application takes part in the user interface (the platform's
// `NSApplication.ActivationPolicy`, with its raw values).
enum class NSApplicationActivationPolicy : std::int64_t { regular = 0, accessory = 1, prohibited = 2 };

// One menu item as the window server is told it: what a menu bar or a
// status menu shows. `enabled` is the item's state after validation when
// the snapshot was taken. A plain value.
struct MenuItemSnapshot {
  std::string title;
  bool separator = false;
  std::string keyEquivalent;
  std::uint64_t modifierMask = 0;
  // The action's selector ("copy:"); nothing for an item without one.
  std::optional<std::string> action;
  // True when choosing the item runs its own handler.
  bool hasHandler = false;
  std::optional<std::string> imageName;
  std::optional<std::string> symbolName;
  bool enabled = true;
  bool alternate = false;
  std::int64_t tag = 0;
  // The items of its submenu; nothing when it has none.
  std::optional<std::vector<MenuItemSnapshot>> submenu;
  // Whether the image is drawn as a template (in the menu's own colour).
  bool imageIsTemplate = false;
  // A hidden item is not shown and cannot be chosen with the pointer.
  bool hidden = false;
  // The item shows a view of the application's in place of its title.
  bool hasView = false;
  bool operator==(const MenuItemSnapshot&) const = default;
};

// A whole menu as the window server is told it.
struct MenuSnapshot {
  std::string title;
  std::vector<MenuItemSnapshot> items;
  bool operator==(const MenuSnapshot&) const = default;
};

// One screen as the window server describes it to an application, in the
// framework's screen coordinates (origin at the bottom left of the first
// screen, y upwards).
struct ScreenInfo {
  // The display's number (the device description's "NSScreenNumber").
  std::uint32_t displayID = 0;
  Foundation::CGRect frame;
  // The frame less the menu bar and the dock.
  Foundation::CGRect visibleFrame;
  // The part of the frame a camera housing or rounded corners hide.
  Foundation::NSEdgeInsets safeAreaInsets;
  double backingScaleFactor = 2;
  // The display's name as the system shows it to the user.
  std::string localizedName;
  // The parts of the top strip left and right of a camera housing, in the
  // same coordinates; nothing on a screen without one.
  std::optional<Foundation::CGRect> auxiliaryTopLeftArea = {};
  std::optional<Foundation::CGRect> auxiliaryTopRightArea = {};
  // How many times a second the display refreshes.
  double refreshRate = 60;
  bool operator==(const ScreenInfo&) const = default;
};

// The window's collection behaviour: on which spaces it shows (the
// platform's `NSWindow.CollectionBehavior` bits).
struct NSWindowCollectionBehavior {
  std::uint64_t rawValue = 0;
  static constexpr NSWindowCollectionBehavior canJoinAllSpaces() { return {1ULL << 0}; }
  static constexpr NSWindowCollectionBehavior moveToActiveSpace() { return {1ULL << 1}; }
  static constexpr NSWindowCollectionBehavior managed() { return {1ULL << 2}; }
  static constexpr NSWindowCollectionBehavior transient() { return {1ULL << 3}; }
  static constexpr NSWindowCollectionBehavior stationary() { return {1ULL << 4}; }
  static constexpr NSWindowCollectionBehavior participatesInCycle() { return {1ULL << 5}; }
  static constexpr NSWindowCollectionBehavior ignoresCycle() { return {1ULL << 6}; }
  static constexpr NSWindowCollectionBehavior fullScreenPrimary() { return {1ULL << 7}; }
  static constexpr NSWindowCollectionBehavior fullScreenAuxiliary() { return {1ULL << 8}; }
  // The window may not enter full screen.
  static constexpr NSWindowCollectionBehavior fullScreenNone() { return {1ULL << 9}; }
  // The window's role for Stage Manager and tiling: a primary window or an
  // auxiliary one.
  static constexpr NSWindowCollectionBehavior primary() { return {1ULL << 16}; }
  static constexpr NSWindowCollectionBehavior auxiliary() { return {1ULL << 17}; }
  static constexpr NSWindowCollectionBehavior canJoinAllApplications() { return {1ULL << 18}; }
  constexpr bool contains(NSWindowCollectionBehavior other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  friend constexpr NSWindowCollectionBehavior operator|(NSWindowCollectionBehavior a, NSWindowCollectionBehavior b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSWindowCollectionBehavior, NSWindowCollectionBehavior) = default;
};

// What a new window is (`WindowServerConnection::createWindow`).
struct CreateWindow {
  std::int32_t level = 0;
  Foundation::CGRect frame;
  std::string title;
  bool operator==(const CreateWindow&) const = default;
};

// --- Messages: the application to the window server (one-way) ------------

struct OrderWindow {
  enum class Place : std::uint8_t { front, out };
  NSWindowNumber window = 0;
  Place place = Place::front;
  bool operator==(const OrderWindow&) const = default;
};
struct SetWindowFrame {
  NSWindowNumber window = 0;
  Foundation::CGRect frame;
  bool operator==(const SetWindowFrame&) const = default;
};
struct SetWindowLevel {
  NSWindowNumber window = 0;
  std::int32_t level = 0;
  bool operator==(const SetWindowLevel&) const = default;
};
struct CloseWindow {
  NSWindowNumber window = 0;
  bool operator==(const CloseWindow&) const = default;
};
struct ActivateApplication {
  bool ignoringOtherApps = false;
  bool operator==(const ActivateApplication&) const = default;
};
// Lets the application with `pid` come to the front at its next activation.
struct YieldActivation {
  pid_t pid = 0;
  bool operator==(const YieldActivation&) const = default;
};
struct SetActivationPolicy {
  NSApplicationActivationPolicy policy = NSApplicationActivationPolicy::regular;
  bool operator==(const SetActivationPolicy&) const = default;
};
struct Beep {
  bool operator==(const Beep&) const = default;
};
// The application's main menu; nothing clears it.
struct SetMainMenu {
  std::optional<MenuSnapshot> menu;
  bool operator==(const SetMainMenu&) const = default;
};
// Adds or replaces the status item `id` of this application.
struct SetStatusItem {
  std::uint64_t id = 0;
  double length = -1;
  std::optional<std::string> imageName;
  std::optional<MenuSnapshot> menu;
  // Whether the button's image is drawn as a template.
  bool imageIsTemplate = false;
  // Whether the item shows in the status bar (a hidden one keeps its place).
  bool visible = true;
  // The button's title and tool tip (empty: none).
  std::string title = {};
  std::string toolTip = {};
  // The item's autosave name and the position its default held when the
  // name was set (none: no saved position).
  std::string autosaveName = {};
  std::optional<double> preferredPosition = {};
  // `NSStatusItem::Behavior`'s raw value: whether the user may drag it out.
  std::uint64_t behavior = 0;
  // Whether a click sends the button's action (an item without a menu).
  bool hasAction = false;
  bool operator==(const SetStatusItem&) const = default;
};
struct RemoveStatusItem {
  std::uint64_t id = 0;
  bool operator==(const RemoveStatusItem&) const = default;
};

// The event types the application's global monitors watch (none: no
// global monitor), so the window server sends it other processes' events
// of those types.
struct SetGlobalEventMask {
  std::uint64_t mask = 0;
  bool operator==(const SetGlobalEventMask&) const = default;
};

// Decides on which spaces the window shows (`NSWindowCollectionBehavior`).
struct SetWindowCollectionBehavior {
  NSWindowNumber window = 0;
  NSWindowCollectionBehavior behavior;
  bool operator==(const SetWindowCollectionBehavior&) const = default;
};

// A haptic feedback the application performs (the platform's pattern and
// performance-time numbers).
struct PerformHapticFeedback {
  std::int64_t pattern = 0;
  std::int64_t performanceTime = 0;
  bool operator==(const PerformHapticFeedback&) const = default;
};

// How opaque the window is, 0 to 1: a window below 1 covers nothing
// behind it.
struct SetWindowAlpha {
  NSWindowNumber window = 0;
  double alpha = 1;
  bool operator==(const SetWindowAlpha&) const = default;
};

// The application's key window changed (nothing: it has none now). The
// window server gives the keyboard focus by it: a non-activating panel
// takes the keys while another application stays frontmost.
struct SetKeyWindow {
  std::optional<NSWindowNumber> window;
  bool nonactivatingPanel = false;
  bool operator==(const SetKeyWindow&) const = default;
};

// A dragging session began in this application (`NSView::beginDraggingSession`):
// the pointer's gesture now carries it. `types` are the pasteboard types
// its items offer, `promises` how many of them are file promises.
struct BeginDraggingSession {
  std::int64_t session = 0;
  std::int64_t items = 0;
  std::int64_t promises = 0;
  std::vector<std::string> types;
  bool operator==(const BeginDraggingSession&) const = default;
};
// The session ended with `operation` (`NSDragOperation`'s raw value) after
// asking `promisesAsked` file promises to write.
struct EndDraggingSession {
  std::int64_t session = 0;
  std::uint64_t operation = 0;
  std::int64_t promisesAsked = 0;
  bool operator==(const EndDraggingSession&) const = default;
};

// A menu popped up at `location` (screen coordinates, its top-left corner)
// outside any menu bar, as a context menu; it shows until the window server
// reports a choice in it or its dismissal (`PopUpMenuClosed`).
struct PopUpMenu {
  MenuSnapshot menu;
  Foundation::CGPoint location;
  bool operator==(const PopUpMenu&) const = default;
};

using WindowServerMessage =
    std::variant<OrderWindow, SetWindowFrame, SetWindowLevel, CloseWindow, ActivateApplication, YieldActivation,
                 SetActivationPolicy, Beep, SetMainMenu, SetStatusItem, RemoveStatusItem, SetGlobalEventMask,
                 SetWindowCollectionBehavior, PerformHapticFeedback, SetWindowAlpha, SetKeyWindow, BeginDraggingSession,
                 EndDraggingSession, PopUpMenu>;

// Returns the message's name ("OrderWindow"), for logs and test failures.
std::string_view messageName(const WindowServerMessage& message);

// --- Events: the window server to the application (on the main actor) ----

// The application became active (frontmost) or stopped being so.
struct ApplicationActivationChanged {
  bool active = false;
  bool operator==(const ApplicationActivationChanged&) const = default;
};
// The system's appearance changed (a named appearance).
struct SystemAppearanceChanged {
  std::string name;
  bool operator==(const SystemAppearanceChanged&) const = default;
};
// A key equivalent was pressed while the application is frontmost: the
// main menu is asked to perform it.
struct KeyEquivalentPressed {
  NSEvent event;
  bool operator==(const KeyEquivalentPressed&) const = default;
};
// A menu item was chosen with the pointer: the main menu's or a status
// item's (`statusItem`), found by its titles from the top (the first title
// names a top-level item). `event` is the current event while it runs.
struct MenuItemChosen {
  std::optional<std::uint64_t> statusItem;
  std::vector<std::string> titlePath;
  std::optional<NSEvent> event;
  bool operator==(const MenuItemChosen&) const = default;
};
// The quit Apple event arrived, sent by process `senderPID`.
struct QuitRequested {
  pid_t senderPID = 0;
  bool operator==(const QuitRequested&) const = default;
};
// The user reopened the application (the Dock icon or the file viewer).
struct ReopenRequested {
  bool operator==(const ReopenRequested&) const = default;
};
// URLs of a scheme the application declares were opened.
struct OpenURLsRequested {
  std::vector<Foundation::URL> urls;
  bool operator==(const OpenURLsRequested&) const = default;
};

// An input event for this application (it is frontmost, or the event was
// posted to it): local monitors, then menu key equivalents, then the key
// window.
struct InputEventReceived {
  NSEvent event;
  bool operator==(const InputEventReceived&) const = default;
};
// An input event of another process, for the global monitors.
struct GlobalEventReceived {
  NSEvent event;
  bool operator==(const GlobalEventReceived&) const = default;
};

// The screens changed (one was added, removed or rearranged): the whole
// new list, the first the primary screen.
struct ScreensChanged {
  std::vector<ScreenInfo> screens;
  bool operator==(const ScreensChanged&) const = default;
};
// Whether a window of this application shows changed (its occlusion
// state), told after the window server's policy delay.
struct WindowOcclusionChanged {
  NSWindowNumber window = 0;
  bool visible = false;
  bool operator==(const WindowOcclusionChanged&) const = default;
};

// The user's live resize of a window of this application: it began
// (`inLiveResize` true, no frame), gave the window a frame (screen
// coordinates) or ended (false, no frame).
struct WindowLiveResize {
  NSWindowNumber window = 0;
  bool inLiveResize = false;
  std::optional<Foundation::CGRect> frame;
  bool operator==(const WindowLiveResize&) const = default;
};

// Keyboard focus left this application's non-activating panel (another
// application was activated or its window pressed): the key window
// resigns and none takes its place.
struct KeyFocusRevoked {
  bool operator==(const KeyFocusRevoked&) const = default;
};

// The pointer carrying this application's dragging session was released
// at `location` (screen coordinates). `accepted`: over an application that
// takes one of the session's types; `promiseFolder` is where it wants
// promised files (empty: it takes none).
struct DraggingSessionReleased {
  std::int64_t session = 0;
  Foundation::CGPoint location;
  bool accepted = false;
  std::string promiseFolder;
  bool operator==(const DraggingSessionReleased&) const = default;
};

// The user clicked the status item `statusItem` of this application with
// mouse button `button` (0 left, 1 right) holding `modifiers`
// (`NSEvent::ModifierFlags`' raw value): its menu opens, or its button's
// action is sent.
struct StatusItemClicked {
  std::uint64_t statusItem = 0;
  std::int64_t button = 0;
  std::uint64_t modifiers = 0;
  bool operator==(const StatusItemClicked&) const = default;
};
// The user dragged the status item out of the status bar (Command-drag):
// it is no longer visible.
struct StatusItemRemovedByUser {
  std::uint64_t statusItem = 0;
  bool operator==(const StatusItemRemovedByUser&) const = default;
};

// The popped-up menu closed: the user chose the item at `titlePath` (its
// titles from the menu's own items down), or dismissed it (none).
struct PopUpMenuClosed {
  std::optional<std::vector<std::string>> titlePath;
  bool operator==(const PopUpMenuClosed&) const = default;
};

using WindowServerEvent =
    std::variant<ApplicationActivationChanged, SystemAppearanceChanged, KeyEquivalentPressed, MenuItemChosen,
                 QuitRequested, ReopenRequested, OpenURLsRequested, InputEventReceived, GlobalEventReceived,
                 ScreensChanged, WindowOcclusionChanged, KeyFocusRevoked, WindowLiveResize, DraggingSessionReleased,
                 StatusItemClicked, StatusItemRemovedByUser, PopUpMenuClosed>;

// The seam between the application layer (`NSApplication`, `NSWindow`,
// `NSMenu`, `NSStatusItem`, the beep) and the window server. The simulated
// desktop implements it over its world; plain unit tests use a recording
// one (AppKitTesting). Called on the main thread only; events reach the
// sink on the main actor, never inside a call of the application.
class WindowServerConnection {
 public:
  virtual ~WindowServerConnection() = default;

  // Makes a window of this process (ordered out) and returns its number.
  // Synchronous: a window has its number from the start.
  virtual NSWindowNumber createWindow(const CreateWindow& window) = 0;
  // Sends a one-way message; messages keep their order.
  virtual void send(WindowServerMessage message) = 0;
  // Asks for the application's activation policy to become `policy` and
  // returns whether the window server set it; a refusal changes nothing.
  // Synchronous, as the platform's call is; it keeps its place among the
  // messages. A connection that cannot refuse sends `SetActivationPolicy`
  // and reports success.
  virtual bool setActivationPolicy(NSApplicationActivationPolicy policy);
  // The activation policy the application was started with (a synchronous
  // question, asked once when the application is made). Regular by
  // default, as for a process without a bundle.
  virtual NSApplicationActivationPolicy activationPolicy() { return NSApplicationActivationPolicy::regular; }
  // Sets the one receiver of the window server's events (the shared
  // application); a later call replaces it.
  virtual void setEventSink(std::function<void(const WindowServerEvent&)> sink) = 0;
  // Runs `work` on the main actor after `delay` on the process's continuous
  // clock (virtual in tests).
  virtual void after(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
  // The screens now, the first the primary one (a synchronous question; the
  // application caches the answer and renews it at `ScreensChanged`). None
  // by default.
  virtual std::vector<ScreenInfo> screens() { return {}; }
  // The mouse location now, in screen coordinates (synchronous).
  virtual Foundation::CGPoint mouseLocation() { return {}; }
  // The number of the front-most shown window at `point` (screen
  // coordinates) of any application, below the window
  // `belowWindowWithWindowNumber` (0: of all); 0 when none is there
  // (synchronous). None by default.
  virtual NSWindowNumber windowNumberAtPoint(Foundation::CGPoint /*point*/,
                                             NSWindowNumber /*belowWindowWithWindowNumber*/) {
    return 0;
  }
  // Whether a tracking loop (`NSApplication::nextEvent`) that finds no
  // event may wait for one. A test's connection says no: nothing would
  // ever come, so the loop stops the test instead of hanging.
  virtual bool trackingLoopsMayWait() const { return true; }
};

// A connection to no window server: windows get numbers from 1 up, messages
// and timed work are dropped and no event ever comes. What the shared
// application uses until a program installs a real connection.
class NullWindowServerConnection final : public WindowServerConnection {
 public:
  NSWindowNumber createWindow(const CreateWindow& window) override;
  void send(WindowServerMessage message) override;
  void setEventSink(std::function<void(const WindowServerEvent&)> sink) override;
  void after(std::chrono::nanoseconds delay, std::function<void()> work) override;

 private:
  NSWindowNumber nextWindow_ = 1;
};

}  // namespace AppKit
