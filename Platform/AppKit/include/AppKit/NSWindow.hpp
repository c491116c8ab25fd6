#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSUndoManager.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CADisplayLink.hpp"

namespace Foundation {
class NSUserDefaults;
}

namespace AppKit {

class NSAppearance;
class NSApplication;
class NSButton;
class NSScreen;
class NSToolbar;
class NSTrackingArea;
class NSView;
class NSViewController;
class NSWindow;

// Whether a window shows on a screen, as the window server last told its
// application (the platform's `NSWindow.OcclusionState` bits).
struct NSWindowOcclusionState {
  std::uint64_t rawValue = 0;
  static constexpr NSWindowOcclusionState visible() { return {1ULL << 1}; }
  constexpr bool contains(NSWindowOcclusionState other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr bool operator==(NSWindowOcclusionState, NSWindowOcclusionState) = default;
};

// Posted by a window when its occlusion state changes; the object is the window.
inline constexpr const char* NSWindowDidChangeOcclusionStateNotification =
    "NSWindowDidChangeOcclusionStateNotification";

// Posted by a window once it was ordered off screen (AppKit's private
// notification, which the web engine's visibility observer hears) and once
// it was miniaturised; the object is the window.
inline constexpr const char* NSWindowDidOrderOffScreenNotification = "NSWindowDidOrderOffScreenNotification";
inline constexpr const char* NSWindowDidMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
// Posted by a window that became the application's main window
// (`makeMainWindow`); the object is the window.
inline constexpr const char* NSWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";

// Posted by a window before and after the user moves it; the object is
// the window. The window's own drag code posts the will-move one; every
// change of the frame's origin posts the did-move one.
inline constexpr const char* NSWindowWillMoveNotification = "NSWindowWillMoveNotification";
inline constexpr const char* NSWindowDidMoveNotification = "NSWindowDidMoveNotification";
// Posted by a window when the window server starts a live resize of it;
// the object is the window.
inline constexpr const char* NSWindowWillStartLiveResizeNotification = "NSWindowWillStartLiveResizeNotification";
// Posted by a window after its frame changed size, and after a frame change
// put it on another screen (or on none); the object is the window.
inline constexpr const char* NSWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* NSWindowDidChangeScreenNotification = "NSWindowDidChangeScreenNotification";

// The application's presentation options (the platform's
// `NSApplication.PresentationOptions` bits) as far as windows change them.
struct NSApplicationPresentationOptions {
  std::uint64_t rawValue = 0;
  static constexpr NSApplicationPresentationOptions autoHideToolbar() { return {1ULL << 11}; }
  constexpr bool contains(NSApplicationPresentationOptions other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  friend constexpr NSApplicationPresentationOptions operator|(NSApplicationPresentationOptions a,
                                                              NSApplicationPresentationOptions b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSApplicationPresentationOptions, NSApplicationPresentationOptions) = default;
};

// The window levels the system uses (the platform's values and names).
inline constexpr std::int32_t NSNormalWindowLevel = 0;
inline constexpr std::int32_t NSFloatingWindowLevel = 3;
inline constexpr std::int32_t NSModalPanelWindowLevel = 8;
inline constexpr std::int32_t NSMainMenuWindowLevel = 24;
inline constexpr std::int32_t NSStatusWindowLevel = 25;
inline constexpr std::int32_t NSPopUpMenuWindowLevel = 101;
inline constexpr std::int32_t NSScreenSaverWindowLevel = 1000;

// The style of a window (the platform's bits).
struct NSWindowStyleMask {
  std::uint64_t rawValue = 0;
  static constexpr NSWindowStyleMask borderless() { return {0}; }
  static constexpr NSWindowStyleMask titled() { return {1ULL << 0}; }
  static constexpr NSWindowStyleMask closable() { return {1ULL << 1}; }
  static constexpr NSWindowStyleMask miniaturizable() { return {1ULL << 2}; }
  static constexpr NSWindowStyleMask resizable() { return {1ULL << 3}; }
  static constexpr NSWindowStyleMask nonactivatingPanel() { return {1ULL << 7}; }
  // Set while the window is in full screen (the window server sets it).
  static constexpr NSWindowStyleMask fullScreen() { return {1ULL << 14}; }
  static constexpr NSWindowStyleMask fullSizeContentView() { return {1ULL << 15}; }
  constexpr bool contains(NSWindowStyleMask other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr NSWindowStyleMask operator|(NSWindowStyleMask a, NSWindowStyleMask b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSWindowStyleMask, NSWindowStyleMask) = default;
};

// Whether a window joins the system's window tabs (the platform's values).
enum class NSWindowTabbingMode : std::int64_t { automatic = 0, preferred = 1, disallowed = 2 };
// Whether a window shows its title (the platform's values).
enum class NSWindowTitleVisibility : std::int64_t { visible = 0, hidden = 1 };
// How a window animates when it is ordered in and out (the platform's values).
enum class NSWindowAnimationBehavior : std::int64_t {
  automatic = 0,  // the platform's "default"
  none = 2,
  documentWindow = 3,
  utilityWindow = 4,
  alertPanel = 5,
};

// The standard buttons of a window's title bar (the platform's values).
enum class NSWindowButton : std::int64_t { closeButton = 0, miniaturizeButton = 1, zoomButton = 2 };
// How a window's title bar and toolbar are laid out (the platform's values).
enum class NSWindowToolbarStyle : std::int64_t {
  automatic = 0,
  expanded = 1,
  preference = 2,
  unified = 3,
  unifiedCompact = 4,
};

// The proxy that animates a window's changes (`NSWindow::animator`): each
// setter changes the window at once and, when the current animation
// context has a positive duration, times an animation of the key ("frame",
// "alphaValue") over it with the installed animation timer, so the
// context's group waits for it. Refers to its window weakly.
class NSWindowAnimator {
 public:
  void setFrame(Foundation::CGRect frame, bool display = true) const;
  void setAlphaValue(double alpha) const;
  // Moves the window's origin (the size stays). When the window's
  // animations name "frameOrigin", that animation is timed (its own
  // duration) and the window ends at `origin`; otherwise as `setFrame`.
  void setFrameOrigin(Foundation::CGPoint origin) const;

 private:
  friend class NSWindow;
  explicit NSWindowAnimator(std::weak_ptr<NSWindow> window) : window_(std::move(window)) {}
  std::weak_ptr<NSWindow> window_;
};

// What a window asks its delegate and tells it. Held weakly by the window.
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  // Asked by `performClose`; false keeps the window open.
  virtual bool windowShouldClose(NSWindow& /*window*/) { return true; }
  virtual void windowWillClose(NSWindow& /*window*/) {}
  virtual void windowDidBecomeKey(NSWindow& /*window*/) {}
  virtual void windowDidResignKey(NSWindow& /*window*/) {}
  virtual void windowDidChangeOcclusionState(NSWindow& /*window*/) {}
  // Told after the window's frame changed size.
  virtual void windowDidResize(NSWindow& /*window*/) {}
  // Asked when the window enters full screen: the application's
  // presentation options to use, from the proposed ones.
  virtual NSApplicationPresentationOptions windowWillUseFullScreenPresentationOptions(
      NSWindow& /*window*/, NSApplicationPresentationOptions proposed) {
    return proposed;
  }
};

// A window of this process: its frame, title and level, whether it is
// ordered in, key or main, its parent and child windows, its first
// responder, its undo manager and its delegate. It keeps its state as the
// platform's window does and tells the window server by one-way messages
// over the shared application's connection. The application lists it in
// `windows` from its making until it is closed. Made shared (the system's
// windows derive from it; `std::make_shared`); its owner keeps it alive,
// the application does not. Main thread only.
class NSWindow : public NSResponder, public std::enable_shared_from_this<NSWindow> {
 public:
  explicit NSWindow(Foundation::CGRect frame, std::string title = {}, std::int32_t level = NSNormalWindowLevel);
  ~NSWindow() override;
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;

  // The name of the window's class, as the platform's runtime reports it
  // ("NSWindow", "NSPanel", a private class's own name).
  virtual std::string className() const { return "NSWindow"; }
  // Key-value reading of the window's own keys: a plain window has none,
  // so every key raises "NSUnknownKeyException"; a class with private keys
  // answers them.
  virtual std::any valueForKey(std::string_view key) const;

  // The window server's number; -1 once closed.
  NSWindowNumber windowNumber() const { return number_; }

  Foundation::CGRect frame() const { return frame_; }
  // Sets the frame; its child windows move by the change of its origin.
  // Posts the did-move, did-resize and did-change-screen notifications of
  // what changed, and saves the frame under the autosave name.
  void setFrame(Foundation::CGRect frame);
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::int32_t level() const { return level_; }
  void setLevel(std::int32_t level);
  // Places the window so that its top-left corner is at `point` (screen
  // coordinates), keeping its size.
  void setFrameTopLeftPoint(Foundation::CGPoint point);
  // How opaque the window is, 0 to 1 (the platform keeps a value outside
  // that range at its bound); the window server is told. A window at alpha
  // 0 is still ordered in, but covers nothing.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // The smallest and largest size the user may give the window; kept as
  // set (the simulation has no resizing by the user).
  Foundation::CGSize minSize() const { return minSize_; }
  void setMinSize(Foundation::CGSize size) { minSize_ = size; }
  Foundation::CGSize maxSize() const { return maxSize_; }
  void setMaxSize(Foundation::CGSize size) { maxSize_ = size; }
  // The screen holding the largest part of the window; nothing when it lies
  // on none.
  std::shared_ptr<NSScreen> screen() const;

  // On which spaces the window shows; the window server is told.
  NSWindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(NSWindowCollectionBehavior behavior);
  // Whether the window shows on a screen, as the window server last said
  // (none until it said so).
  NSWindowOcclusionState occlusionState() const { return occlusionState_; }

  // The window's style and chrome: kept as set; the simulation draws no
  // title bar, so the window server is not told.
  NSWindowStyleMask styleMask() const { return styleMask_; }
  // Also enables each standard title-bar button by its bit (closable,
  // miniaturizable, resizable), as the platform does when the mask changes.
  void setStyleMask(NSWindowStyleMask mask);
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool value) { releasedWhenClosed_ = value; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool value) { opaque_ = value; }
  NSWindowTabbingMode tabbingMode() const { return tabbingMode_; }
  void setTabbingMode(NSWindowTabbingMode mode) { tabbingMode_ = mode; }
  bool isMovable() const { return movable_; }
  void setMovable(bool value) { movable_ = value; }
  bool isMovableByWindowBackground() const { return movableByWindowBackground_; }
  void setMovableByWindowBackground(bool value) { movableByWindowBackground_ = value; }
  NSWindowTitleVisibility titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(NSWindowTitleVisibility visibility) { titleVisibility_ = visibility; }
  bool titlebarAppearsTransparent() const { return titlebarAppearsTransparent_; }
  void setTitlebarAppearsTransparent(bool value) { titlebarAppearsTransparent_ = value; }
  NSWindowAnimationBehavior animationBehavior() const { return animationBehavior_; }
  void setAnimationBehavior(NSWindowAnimationBehavior behavior) { animationBehavior_ = behavior; }
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool value) { hasShadow_ = value; }
  // The colour behind the content (nothing: the platform's window colour).
  const std::optional<NSColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<NSColor> color) { backgroundColor_ = std::move(color); }
  // Mouse handling, kept as set: the simulated pointer does not consult it.
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool value) { ignoresMouseEvents_ = value; }
  bool acceptsMouseMovedEvents() const { return acceptsMouseMovedEvents_; }
  void setAcceptsMouseMovedEvents(bool value) { acceptsMouseMovedEvents_ = value; }

  // Whether it can become the key window (receive keys) or the main window.
  virtual bool canBecomeKeyWindow() const { return true; }
  virtual bool canBecomeMainWindow() const { return true; }

  // Orders it to the front of its level. A closed window is made again.
  void orderFront(const NSActionSender& sender = {});
  // Orders it to the front even while the application is not active.
  void orderFrontRegardless();
  // Orders it out; a subclass may refuse or add work, so the platform's
  // own implementation is `NSWindow::orderOut` (qualified).
  virtual void orderOut(const NSActionSender& sender = {});
  // Orders it in above or below the window `relativeTo` of its level (0:
  // all of them), or out. The window server keeps one order per level, so
  // relative to another window is the same as to the front or back.
  void orderWindow(NSWindowOrderingMode place, NSWindowNumber relativeTo);
  // Makes it the key window (and the main window when it can be one).
  // Activating the application is not part of it.
  virtual void makeKeyWindow();
  virtual void makeKeyAndOrderFront(const NSActionSender& sender = {});
  // The platform's `resignKey()`: when it is the application's key window,
  // it stops being key and no other window takes its place.
  void resignKey();
  void makeMainWindow();
  // Told by the application as the window becomes or stops being the key
  // window, before its delegate hears of it. They do nothing here;
  // subclasses add their work.
  virtual void becomeKeyWindow() {}
  virtual void resignKeyWindow() {}

  // A key-down the application hands the key window first: returns whether
  // the window (its views) used it as a key equivalent. Nothing here.
  virtual bool performKeyEquivalent(const NSEvent& /*event*/) { return false; }
  // Starts the user's move of the window from a mouse event of the press
  // the window is handling: the window follows the pointer (the press's
  // drags, each by its deltas) until the release, which it then hands on
  // as it came (to the view that took the press). Called with a drag, the
  // window first
  // catches up with the pointer's way since the press. Without a press in
  // progress (no left mouse-down since the last release) nothing happens.
  virtual void performWindowDrag(const NSEvent& event);
  // Zooming, as the title bar's zoom button does: only a titled, resizable
  // window can be zoomed. `zoom` moves it to its standard frame (its
  // screen's visible frame, else the main screen's), animated, and from
  // there back to the frame it had before; nothing when it cannot be
  // zoomed or has no screen.
  bool isZoomable() const;
  bool isZoomed() const;
  void zoom();

  // Sheets: `sheet` is attached to this window and ordered in; the
  // completion runs with the return code when it ends. A second sheet
  // waits behind the first (it is listed but not attached).
  void beginSheet(const std::shared_ptr<NSWindow>& sheet, std::function<void(std::int64_t)> completion = {});
  // Ends `sheet`: it is ordered out and detached, and its completion runs.
  // A window that is not a sheet of this one is ignored.
  void endSheet(const std::shared_ptr<NSWindow>& sheet, std::int64_t returnCode = 0);
  // The sheet shown now; nothing without one.
  std::shared_ptr<NSWindow> attachedSheet() const;
  // Every sheet begun and not ended, the attached one first.
  std::vector<std::shared_ptr<NSWindow>> sheets() const;

  bool isVisible() const { return orderedIn_; }
  // Whether the window is on the active space (`isOnActiveSpace`): true
  // until the window server says otherwise (`setOnActiveSpace`).
  bool isOnActiveSpace() const { return onActiveSpace_; }
  void setOnActiveSpace(bool onActiveSpace) { onActiveSpace_ = onActiveSpace; }
  // Miniaturises it (`miniaturize:`): marks it miniaturised and posts
  // `NSWindowDidMiniaturizeNotification`; the Dock's picture of it is not
  // modelled, so it stays where it is for the window server.
  void miniaturize(const NSActionSender& sender = {});
  bool isMiniaturized() const { return miniaturized_; }
  // Whether it is the application's key window (see `NSApplication::keyWindow`);
  // overridable, as the platform's is (a panel may report itself key).
  virtual bool isKeyWindow() const;
  bool isMainWindow() const;

  // Asks the delegate (`windowShouldClose`) and closes the window unless it
  // refuses.
  void performClose(const NSActionSender& sender = {});
  // Closes it: the delegate's `windowWillClose`, the will-close
  // notification, its child windows ordered out, the window ordered out,
  // taken from the application's `windows` and from the window server.
  // Closing a closed window does nothing. Overridable, as the platform's
  // "close" is (a page window may ask its page first).
  virtual void close();
  bool isClosed() const { return closed_; }

  std::shared_ptr<NSWindow> parentWindow() const { return parent_.lock(); }
  std::vector<std::shared_ptr<NSWindow>> childWindows() const;
  // Makes `child` a child of this window, ordered above it: it comes to
  // the front whenever this window does, and moves with it (by the change
  // of this window's origin).
  void addChildWindow(const std::shared_ptr<NSWindow>& child);
  void removeChildWindow(const std::shared_ptr<NSWindow>& child);

  // The responder that receives keys and actions first: the window itself
  // unless another was made first responder. Held weakly.
  std::shared_ptr<NSResponder> firstResponder() const;
  // Makes `responder` the first responder (nothing: the window itself).
  bool makeFirstResponder(const std::shared_ptr<NSResponder>& responder);

  std::shared_ptr<NSUndoManager> undoManager() const override { return undoManager_; }

  std::shared_ptr<NSWindowDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSWindowDelegate>& delegate) { delegate_ = delegate; }

  // The root of the window's view tree, covering the whole frame (the
  // simulation draws no title bar): a plain view until another is set.
  // Setting one moves the old one out of the window; the new one is sized
  // to the frame and follows it. Its next responder is the window.
  std::shared_ptr<NSView> contentView() const;
  void setContentView(const std::shared_ptr<NSView>& view);
  // The controller whose view is the content view; setting one makes its
  // view (loaded first) the content view.
  const std::shared_ptr<NSViewController>& contentViewController() const { return contentViewController_; }
  void setContentViewController(const std::shared_ptr<NSViewController>& controller);

  // Delivers one of this window's mouse events (the application calls it):
  // a press goes to the deepest view under it (the window itself when none
  // is), the drags and the release that follow go to that same view; a
  // move goes to the tracking areas of the window's views (below). While a
  // sheet is attached, the presses, drags and releases go to the sheet's
  // own handlers (with this window's event) instead.
  virtual void sendEvent(const NSEvent& event);
  // A key-down that the window's responders passed on: Escape (key code 53)
  // becomes the window's `cancelOperation`, as the platform's key binding
  // makes it; any other key passes on.
  void keyDown(const NSEvent& event) override;
  // The pointer's location now in this window's coordinates (origin at its
  // bottom left), read from the window server, not from the event stream.
  Foundation::CGPoint mouseLocationOutsideOfEventStream() const;
  // A tracking loop's next event of a type in `mask` (the application's
  // `nextEvent`).
  std::optional<NSEvent> nextEventMatchingMask(NSEvent::EventTypeMask mask);

  // --- Full screen, the title bar, the toolbar, sizes --------------------------

  // Enters full screen (the full-screen style bit, the frame of its screen)
  // or leaves it (the frame it had before). A window whose collection
  // behaviour rules out full screen (none, or auxiliary without primary),
  // or that is neither primary nor resizable, stays as it is. The
  // "toggleFullScreen:" action calls it.
  virtual void toggleFullScreen(const NSActionSender& sender = {});
  bool isInFullScreen() const { return styleMask_.contains(NSWindowStyleMask::fullScreen()); }
  // The number of the front-most shown window at `point` (screen
  // coordinates) below the window `belowWindowWithWindowNumber` (0: of
  // all), whatever application owns it; 0 when none is there. Asks the
  // shared application's window server.
  static NSWindowNumber windowNumberAtPoint(Foundation::CGPoint point, NSWindowNumber belowWindowWithWindowNumber);
  // The title bar's standard button of `button`: nothing for a window
  // without a title bar; each enabled when the style mask holds its bit
  // (closable, miniaturizable, resizable). The same button each time, a
  // subview of the title-bar container.
  std::shared_ptr<NSButton> standardWindowButton(NSWindowButton button) const;
  // The view that holds the title bar (the framework's private one,
  // reached by the key "_titlebarContainerView"): the top strip of the
  // window, `kTitlebarHeight` high, in the window's coordinates; nothing
  // for a window without a title bar.
  std::shared_ptr<NSView> titlebarContainerView() const;
  static constexpr Foundation::CGFloat kTitlebarHeight = 28;

  const std::shared_ptr<NSToolbar>& toolbar() const { return toolbar_; }
  void setToolbar(std::shared_ptr<NSToolbar> toolbar) { toolbar_ = std::move(toolbar); }
  NSWindowToolbarStyle toolbarStyle() const { return toolbarStyle_; }
  void setToolbarStyle(NSWindowToolbarStyle style) { toolbarStyle_ = style; }
  // The window's own appearance (nothing: the application's).
  const std::shared_ptr<const NSAppearance>& appearance() const { return appearance_; }
  void setAppearance(std::shared_ptr<const NSAppearance> appearance) { appearance_ = std::move(appearance); }
  // Gives the content (the whole window here: no title bar is drawn) the
  // size, keeping the window's top-left corner where it is.
  void setContentSize(Foundation::CGSize size);
  // Centres it horizontally on its screen's visible frame (the main screen
  // when it is on none), somewhat above the middle, keeping its size.
  void center();
  // Sets the frame, redrawing when `display` (the simulation draws
  // nothing, so both are the frame's change); with `animate`, inside an
  // animation group of `animationResizeTime` through the animator, which
  // calls the two-argument form. Overridable, as the platform's
  // "setFrame:display:" and "setFrame:display:animate:" are.
  virtual void setFrame(Foundation::CGRect frame, bool display);
  virtual void setFrame(Foundation::CGRect frame, bool display, bool animate);
  // How long an animated resize to `newFrame` takes.
  virtual double animationResizeTime(Foundation::CGRect /*newFrame*/) const { return kDefaultAnimationResizeTime; }
  static constexpr double kDefaultAnimationResizeTime = 0.2;
  NSWindowAnimator animator() { return NSWindowAnimator(entry()); }
  // The framework's private question whether the window may show in
  // another application's full-screen space with `behavior`
  // ("_allowedInOtherAppsFullScreenSpaceWithCollectionBehavior:", a method
  // of "NSWindow" in the registry that calls this one): the system's
  // answer is whether `behavior` holds the full-screen auxiliary bit.
  virtual bool allowedInOtherAppsFullScreenSpace(NSWindowCollectionBehavior behavior) const;
  // Whether the user is resizing the window now (the window server's live
  // resize); the frames of the resize come through `setFrame(frame,
  // display)`.
  bool inLiveResize() const { return inLiveResize_; }
  // The name under which the window's frame is remembered (empty: none):
  // while it has one, every change of the frame to a positive size is saved
  // under it (`saveFrameUsingName`). Setting it restores nothing.
  const std::string& frameAutosaveName() const { return frameAutosaveName_; }
  void setFrameAutosaveName(std::string name) { frameAutosaveName_ = std::move(name); }
  // Sets the frame saved under `name`: false when none is saved or the
  // saved text is no frame. Unless `force`, a window that is not resizable
  // takes only the saved origin.
  bool setFrameUsingName(std::string_view name, bool force = false);
  // Saves the frame (with its screen's frame) under `name` as the platform
  // writes it: the key "NSWindow Frame <name>", a text of numbers.
  void saveFrameUsingName(std::string_view name) const;
  // The defaults that hold the saved frames (the application's standard
  // defaults; the application sets them at launch). Nothing: frames are
  // neither saved nor found. Main thread only.
  static std::shared_ptr<Foundation::NSUserDefaults> frameAutosaveDefaults();
  static void setFrameAutosaveDefaults(std::shared_ptr<Foundation::NSUserDefaults> defaults);

  // --- Animations and display links ------------------------------------------

  // The animations the window's animator proxy uses by key ("frameOrigin",
  // "alphaValue"); empty: the default ones.
  using Animations = std::map<std::string, std::shared_ptr<QuartzCore::CAAnimation>, std::less<>>;
  const Animations& animations() const { return animations_; }
  void setAnimations(Animations animations) { animations_ = std::move(animations); }
  // Moves the origin, keeping the size.
  void setFrameOrigin(Foundation::CGPoint origin);
  // The platform's `displayLink(target:selector:)`: a link that sends
  // `selector` to `target` (held weakly: a gone target is not called) once
  // per refresh of the window's screen (`NSScreen::maximumFramesPerSecond`,
  // 60 without a screen), from when it is added to the main run loop.
  std::shared_ptr<QuartzCore::CADisplayLink> displayLink(std::weak_ptr<NSActionTarget> target,
                                                         std::string selector) const;

  // The platform's associated objects: `value` is kept under `key` (any
  // address private to the caller) until replaced or the window goes; an
  // empty value removes the entry.
  void setAssociatedObject(const void* key, std::shared_ptr<void> value) {
    if (value) {
      associatedObjects_.insert_or_assign(key, std::move(value));
    } else {
      associatedObjects_.erase(key);
    }
  }
  std::shared_ptr<void> associatedObject(const void* key) const {
    auto found = associatedObjects_.find(key);
    return found == associatedObjects_.end() ? nullptr : found->second;
  }

 private:
  friend class NSApplication;
  // Tells each tracking area of the visible views whether the pointer at
  // `event`'s location entered, moved in or left it: the area's owner gets
  // `mouseEntered`, `mouseMoved` (with the moved option, while inside) and
  // `mouseExited`. An area follows the view's visible rectangle with the
  // in-visible-rect option, else its own rectangle.
  void updateTrackingAreas(const NSEvent& event);
  friend class NSView;
  void ensureMade();
  // The window server's live resize: its state, then the frame it gives.
  void liveResize(bool inLiveResize, const std::optional<Foundation::CGRect>& frame);
  // The window server's occlusion news: the state, the delegate, the notification.
  void occlusionChanged(bool visible);
  // What the application keeps of the window: a reference that ends as
  // soon as the window starts to die. Available from the constructor on,
  // when `weak_from_this` is not yet.
  std::weak_ptr<NSWindow> entry() { return std::shared_ptr<NSWindow>(liveness_, this); }

  // Lives exactly as long as the window's own destruction has not begun.
  std::shared_ptr<const void> liveness_ = std::make_shared<char>();

  std::shared_ptr<WindowServerConnection> connection_;
  // The application that lists the window (weak: it lives on its own).
  std::weak_ptr<NSApplication> application_;
  NSWindowNumber number_ = -1;
  Foundation::CGRect frame_;
  std::string title_;
  std::int32_t level_;
  bool orderedIn_ = false;
  bool closed_ = false;
  NSWindowCollectionBehavior collectionBehavior_;
  NSWindowOcclusionState occlusionState_;
  bool onActiveSpace_ = true;
  bool miniaturized_ = false;
  NSWindowStyleMask styleMask_ = NSWindowStyleMask::titled();
  bool releasedWhenClosed_ = true;
  bool opaque_ = true;
  // The frame before the last zoom to the standard frame.
  std::optional<Foundation::CGRect> frameBeforeZoom_;
  NSWindowTabbingMode tabbingMode_ = NSWindowTabbingMode::automatic;
  bool movable_ = true;
  bool movableByWindowBackground_ = false;
  NSWindowTitleVisibility titleVisibility_ = NSWindowTitleVisibility::visible;
  bool titlebarAppearsTransparent_ = false;
  double alpha_ = 1;
  Foundation::CGSize minSize_{0, 0};
  Foundation::CGSize maxSize_{3.40282347e+38, 3.40282347e+38};
  struct Sheet {
    std::weak_ptr<NSWindow> window;
    std::function<void(std::int64_t)> completion;
  };
  std::vector<Sheet> sheets_;
  NSWindowAnimationBehavior animationBehavior_ = NSWindowAnimationBehavior::automatic;
  bool hasShadow_ = true;
  std::optional<NSColor> backgroundColor_;
  bool ignoresMouseEvents_ = false;
  bool acceptsMouseMovedEvents_ = false;
  std::weak_ptr<NSWindow> parent_;
  std::vector<std::weak_ptr<NSWindow>> children_;
  std::weak_ptr<NSResponder> firstResponder_;
  std::shared_ptr<NSUndoManager> undoManager_ = std::make_shared<NSUndoManager>();
  std::weak_ptr<NSWindowDelegate> delegate_;
  mutable std::shared_ptr<NSView> contentView_;
  std::shared_ptr<NSViewController> contentViewController_;
  // The view that took the last press: it gets the drags and the release.
  std::weak_ptr<NSView> mouseDownView_;
  // Where the left button went down, until its release.
  std::optional<Foundation::CGPoint> leftMouseDownLocation_;
  // The tracking areas the pointer was last inside.
  std::vector<std::weak_ptr<NSTrackingArea>> areasInside_;
  // The frame before full screen, while in it.
  std::optional<Foundation::CGRect> windowedFrame_;
  // Made at the first look, for a titled window.
  mutable std::shared_ptr<NSView> titlebarContainer_;
  mutable std::vector<std::shared_ptr<NSButton>> standardButtons_;
  std::shared_ptr<NSToolbar> toolbar_;
  NSWindowToolbarStyle toolbarStyle_ = NSWindowToolbarStyle::automatic;
  std::shared_ptr<const NSAppearance> appearance_;
  std::string frameAutosaveName_;
  std::map<const void*, std::shared_ptr<void>> associatedObjects_;
  bool inLiveResize_ = false;
  Animations animations_;
};

// A panel: a window that may become key only when needed and may float;
// a non-activating panel takes keys while its application is not active.
class NSPanel : public NSWindow {
 public:
  using NSWindow::NSWindow;

  std::string className() const override { return "NSPanel"; }

  bool isFloatingPanel() const { return floatingPanel_; }
  void setFloatingPanel(bool floating);
  bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool value) { becomesKeyOnlyIfNeeded_ = value; }
  // A panel made with the non-activating style bit is one too.
  bool isNonactivating() const {
    return nonactivating_ || styleMask().contains(NSWindowStyleMask::nonactivatingPanel());
  }
  void setNonactivating(bool value) { nonactivating_ = value; }

  // A panel is never the main window.
  bool canBecomeMainWindow() const override { return false; }

 private:
  bool floatingPanel_ = false;
  bool becomesKeyOnlyIfNeeded_ = false;
  bool nonactivating_ = false;
};

}  // namespace AppKit
