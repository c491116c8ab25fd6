#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/InputSourceAutoSwitcher.hpp"
#include "TolvaneDesktopApp/Records/MainWindow+DisplayMode.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Placement.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Trace.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"
#include "TolvaneMacOSUI/NSWindow+TrafficLightButtonsHiding.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/WebKit/WKWindowVisibilitySwizzle.hpp"

namespace AppKit {
class NSLayoutConstraint;
}

namespace tolvane {
class WebView;
}

namespace tolvane::WebViewWindows {

// The launcher panel (`MainWindow`): the floating command window the
// global hotkey toggles. Its content is the page `main` in a window
// container; it owns its two display modes and their sizes at the user's
// zoom, its place on a screen (cached per screen), its drag, the key
// equivalents it swallows, the reveal and hide with their checks, the key
// recovery after a reveal, the hidden priming of its page and the
// input-source switching around it.
//
// Main actor only (every entry checks it). Made shared (`make`); the window
// controller owns it. Its tasks hold it weakly, except the drag, which
// holds it until the drag ends. Logs in the application's domain
// ("macos-app").
class MainWindow final : public WebViewPanel,
                         public MacOSUI::NSWindow::CustomizableCornerRadius,
                         public MacOSUI::NSWindow::TrafficLightButtonsHiding,
                         public ::tolvane::NSWindow::PersistentWebKitVisibility,
                         public ::tolvane::NSWindow::PositionResetting {
 public:
  using DisplayMode = ::tolvane::MainWindow::DisplayMode;
  using PresentationMode = MacOSUI::NSWindow::PresentationMode;
  using CGFloat = Foundation::CGFloat;

  // What the window takes from its owner: its clock (the continuous one;
  // every pause and the reveal's uptime read it), the build flavor, the
  // emulated operating system, what the hotkey does and the Quick Look
  // question. A plain value, copied by `makeCopy`.
  struct Environment {
    std::shared_ptr<const Clock> clock = continuousClock();
    BuildFlavor flavor = BuildFlavor::production;
    std::optional<EmulatedOS> emulatedOS;
    // Runs on the main actor when the launcher's hotkey is pressed (the
    // window controller's toggle or its hand-over from the welcome window).
    std::function<void(MainWindow&)> hotkeyPressed;
    // Whether the shared Quick Look panel is on screen.
    std::function<bool()> quickLookIsActive = [] { return false; };
  };

  // The style of the panel: titled, non-activating, full-size content.
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x8081};
  // The sizes at zoom 1, in points.
  static constexpr CGFloat kWidth = 750;
  static constexpr CGFloat kRegularHeight = 475;
  static constexpr CGFloat kCompactHeight = 64;
  static constexpr CGFloat kCompactHeightUnderWindows = 66;

  // `init(startupTracer:)`: a hidden launcher (alpha 0, compact, at the
  // origin). With `endStartupTrace`, a task waits for the page (at most
  // 30 s) and then calls it and removes the page's load-tracing script.
  static std::shared_ptr<MainWindow> make(Environment environment,
                                          std::optional<Trace::DistributedMetadata> tracingContext = std::nullopt,
                                          std::function<void()> endStartupTrace = {});
  // `init(copying:)`: a new hidden launcher with `original`'s delegate,
  // presentation mode, zoom, display mode, frame, keep-visible setting and
  // input source (a failure to set that up again is logged as "Failed to
  // restore input source auto-switch on main window"). The shortcut is not
  // copied.
  static std::shared_ptr<MainWindow> makeCopy(MainWindow& original);
  ~MainWindow() override;

  // `defaultOrigin(on:width:height:)`: the top-left corner of a launcher of
  // that size on `screen` by default: centred (x rounded down), its bottom
  // at 73 % of the free height (54 % on a screen under 1.8 heights), y
  // rounded half away from zero.
  static MacOSUI::NSWindow::TopLeftOrigin defaultOrigin(const AppKit::NSScreen& screen, CGFloat width, CGFloat height);
  // The regular and the compact size at `zoom` (rounded half away from
  // zero); the compact height is 66 under an emulated Windows.
  static Foundation::CGSize regularSize(CGFloat zoom);
  Foundation::CGSize compactSize(CGFloat zoom) const;
  Foundation::CGSize displayModeSize() const;

  const Environment& environment() const { return environment_; }

  PresentationMode presentationMode() const { return presentationMode_; }
  void setPresentationMode(PresentationMode mode) { presentationMode_ = mode; }
  DisplayMode displayMode() const { return displayMode_; }
  // Resizes the window to the mode's size keeping its top edge, when the
  // mode changes.
  void setDisplayMode(DisplayMode mode);
  CGFloat uiZoom() const { return uiZoom_; }
  // Scales every size by `zoom` (the same value, or one that is not a
  // positive finite number, changes nothing). A hidden or primed window
  // resizes at once, its bottom-left corner kept; a visible one in a task
  // that hides the page, animates to the new size (at its default place
  // when it sat there, else at the same relative height and centre), waits
  // 0.2 s and fades the page in again. A newer change cancels the task.
  void setUiZoom(CGFloat zoom);
  // Stores the zoom only, for a copy that resizes for it itself.
  void setUiZoomForCopy(CGFloat zoom) { uiZoom_ = zoom; }
  // Sets the width constraints of the web view's size to `size`'s width and
  // the height ones to its height; others are left alone.
  void updateWebViewSizeConstraints(Foundation::CGSize size);
  const std::optional<Task<void>>& uiZoomWindowResizeTask() const { return uiZoomWindowResizeTask_; }
  bool keepVisibleOnResignKey() const { return keepVisibleOnResignKey_; }
  void setKeepVisibleOnResignKey(bool keep) { keepVisibleOnResignKey_ = keep; }
  bool isHotkeyPresentedView() const { return isHotkeyPresentedView_; }
  void setHotkeyPresentedView(bool presented) { isHotkeyPresentedView_ = presented; }

  // The web view of the content arrangement; stops the process when it is
  // not in place (a programming error).
  std::shared_ptr<WebView> webView() const;
  const std::vector<std::shared_ptr<AppKit::NSLayoutConstraint>>& webViewSizeConstraints() const {
    return webViewSizeConstraints_;
  }
  const std::shared_ptr<AppKit::NSLayoutConstraint>& webViewRightConstraint() const { return webViewRightConstraint_; }

  // Visible: ordered in with an alpha above 0.
  bool isRevealed() const { return isVisible() && alphaValue() > 0; }

  // --- Position ----------------------------------------------------------------
  // Places the window's top-left corner at the cached origin for `screen`,
  // else at the default origin for the regular size; size kept.
  void place(const AppKit::NSScreen& screen);
  // Caches the current top-left corner for the window's screen unless it is
  // within 1 point of the default origin (then the cached one is dropped).
  bool updateCachedPosition();
  // Forgets every cached origin and moves to the default origin of the
  // window's screen (else the presentation mode's); without a screen logs
  // "Failed to reset main window position because no screen was found.".
  void resetPosition(bool animated) override;

  // --- Key equivalents and the drag ----------------------------------------------
  // Swallows ⌘⇧? while no activation token is held.
  bool performKeyEquivalent(const AppKit::NSEvent& event) override;
  // Starts the guided drag unless one runs.
  void performWindowDrag(const AppKit::NSEvent& event) override;
  bool isDragging() const { return draggingTask_.has_value(); }

  // --- Reveal and hide -------------------------------------------------------------
  // Places (on `screen`, else the presentation mode's), makes opaque and
  // key, and starts the focus and page-visibility checks; a visible window
  // is left alone ("Main window reveal skipped, it is already visible").
  void makeKeyAndOrderFront(const AppKit::NSActionSender& sender, std::shared_ptr<AppKit::NSScreen> screen);
  void makeKeyAndOrderFront(const AppKit::NSActionSender& sender = {}) override;
  // Saves the position (ready page only), stops the recovery, the focus
  // check and the drag, makes transparent and orders out; refused while a
  // sheet is attached.
  void orderOut(const AppKit::NSActionSender& sender = {}) override;
  // Closes the window and waits until it is no longer occlusion-visible,
  // at most `timeout` (plus 0.1 s); a hidden window is left alone.
  static Async<void> closeAndAwaitOcclusionChange(std::weak_ptr<MainWindow> window, Duration timeout);
  // Ends the hotkey and the drag and orders out at alpha 0, bypassing
  // `orderOut`.
  void retireForReplacement(const AppKit::NSActionSender& sender = {});
  std::optional<ClockInstant> lastRevealUptime() const { return lastRevealUptime_; }
  int spuriousKeyRevokeRecoveries() const { return spuriousKeyRevokeRecoveries_; }

  // --- The hotkey and the input source -----------------------------------------------
  // The subscribed shortcut; none without one.
  std::optional<Keyboard::Shortcut> shortcut() const;
  // Subscribes `shortcut` globally (none: no hotkey); the same shortcut
  // again keeps the subscription. A failed subscription leaves none.
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut);
  // Makes a switcher for the input source `id` (none drops it). A rejected
  // id drops the working switcher too and is thrown.
  void autoSwitchInputSource(std::optional<std::string> id);
  // The switcher's appear and disappear events around a reveal.
  void prepareInputSourceForShow();
  void restoreInputSourceIfNeeded();
  const InputSourceAutoSwitcher* inputSourceAutoSwitcher() const { return inputSourceAutoSwitcher_.get(); }

  // --- Key status ------------------------------------------------------------------
  // Reports a become-key without focus in the web view, then the
  // switcher's key event.
  void becomeKeyWindow() override;
  // Hides unless kept visible (development and internal builds' setting, or
  // Quick Look), recovering a revoke within 250 ms of a reveal twice.
  void resignKeyWindow() override;
  void resignKey(bool keepWindowVisible);
  // Whether the first responder is the web view or lies inside it.
  bool webViewHoldsFocus() const;
  // Milliseconds since the last reveal, rounded; none before one.
  std::optional<std::int64_t> millisecondsSinceReveal() const;

  // --- Priming of the page's visibility ---------------------------------------------
  // Orders the hidden window in at alpha 0 until its page reports visible,
  // then out again, so the page is visible from the first reveal on.
  static Async<void> primePersistentWebKitVisibility(std::weak_ptr<MainWindow> window);
  // Whether the page reports itself visible; false on any failure.
  static Async<bool> pageReportsVisible(std::weak_ptr<MainWindow> window);

  // --- The position cache, corner radius, traffic lights ----------------------------
  // The per-screen position cache under "tolvane_window_cachedPosition_main".
  MacOSUI::NSWindow::CacheablePosition& positionCache() { return positionCache_; }
  std::optional<CGFloat> cornerRadius() const override;
  bool trafficLightButtonsHidden() const override { return cornerRadius().has_value(); }

  // Which pieces of work are pending, for tests.
  bool hasKeyStatusVerificationTask() const { return keyStatusVerificationTask_.has_value(); }
  bool hasLatchVerificationTask() const { return latchVerificationTask_.has_value(); }
  bool hasKeyReassertionTask() const { return keyReassertionTask_.has_value(); }

 private:
  MainWindow(Environment environment, std::optional<Trace::DistributedMetadata> tracingContext);
  void buildMainContent(const std::optional<Trace::DistributedMetadata>& tracingContext);
  void startStartupTrace(std::function<void()> endStartupTrace);
  // Sets the frame so that its top-left corner is `origin`, size kept.
  void setTopLeft(MacOSUI::NSWindow::TopLeftOrigin origin);
  // Restarts a task field with `body` (run with the window, weakly held).
  using WindowTask = std::function<Async<void>(std::weak_ptr<MainWindow>)>;
  void restart(std::optional<Task<void>>& field, WindowTask body);
  static void cancel(std::optional<Task<void>>& field);

  // Listens to the window's occlusion changes, runs `act` and, when it
  // answers true, waits until the window's occlusion-visible state is
  // `target` or `timeout` (+0.1 s) passes; a time-out is no failure.
  static Async<void> awaitOcclusion(std::weak_ptr<MainWindow> weak, bool target, Duration timeout,
                                    std::function<bool(MainWindow&)> act);
  void recoverFromSpuriousKeyRevoke();
  void reportMissingWebViewFirstResponder();
  static Async<void> reassertKey(std::weak_ptr<MainWindow> weak);
  static Async<bool> waitForPageVisibility(std::weak_ptr<MainWindow> weak);
  // The focus check after a reveal; the page check after a reveal.
  static Async<void> verifyKeyboardFocusAfterReveal(std::weak_ptr<MainWindow> weak);
  static Async<void> verifyPersistentWebKitVisibilityAfterShow(std::weak_ptr<MainWindow> weak);
  // The animated zoom resize from the regular size `previous` to `next`.
  static Async<void> runUiZoomResize(std::weak_ptr<MainWindow> weak, Foundation::CGSize previous,
                                     Foundation::CGSize next);

  // The window's `NSWindow.CacheablePosition`, identified as "main" (the
  // page's own identity is its `FrontendIdentifier`). Owned by the window.
  class PositionCache final : public MacOSUI::NSWindow::CacheablePosition {
   public:
    explicit PositionCache(MainWindow& window) : window_(window) {}
    std::string id() const override { return "main"; }
    AppKit::NSWindow& cacheableWindow() override { return window_; }

   private:
    MainWindow& window_;
  };

  Environment environment_;
  PositionCache positionCache_{*this};
  PresentationMode presentationMode_ = PresentationMode::screenContainingMouse;
  DisplayMode displayMode_ = DisplayMode::compact;
  CGFloat uiZoom_ = 1.0;
  std::vector<std::shared_ptr<AppKit::NSLayoutConstraint>> webViewSizeConstraints_;
  std::shared_ptr<AppKit::NSLayoutConstraint> webViewRightConstraint_;
  std::unique_ptr<InputSourceAutoSwitcher> inputSourceAutoSwitcher_;
  std::shared_ptr<Keyboard::Shortcut::Subscription> shortcutSubscription_;
  std::optional<Task<void>> draggingTask_;
  std::optional<Task<void>> uiZoomWindowResizeTask_;
  std::optional<Task<void>> latchVerificationTask_;
  std::optional<Task<void>> startupTraceTask_;
  std::optional<Task<void>> keyStatusVerificationTask_;
  std::optional<ClockInstant> lastRevealUptime_;
  int spuriousKeyRevokeRecoveries_ = 0;
  std::optional<Task<void>> keyReassertionTask_;
  bool keepVisibleOnResignKey_ = false;
  bool isHotkeyPresentedView_ = false;
};

}  // namespace tolvane::WebViewWindows
