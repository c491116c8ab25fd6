#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Placement.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Trace.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"

namespace tolvane::WebViewWindows {

// The notes panel (`NotesWindow`): the notes page in a floating,
// non-activating panel that joins every space and shows over another
// application's full screen, 40 pt from the right edge and 100 pt below
// the top of its screen unless it remembers a place. Its title-bar buttons
// show only while the pointer is over it (and the page is told so by the
// "window-hovered" attribute of its document). It shows only once its page
// has drawn, asks its page before it closes, and scales with the zoom
// (396 × 162 at zoom 1, at least 396 × 128).
//
// Made shared (`make`), hidden; the window controller owns it (it is never
// released when closed). Main actor only (every entry checks it). Its
// tasks hold it weakly.
class NotesWindow final : public WebViewPanel,
                          public ZoomableWindow,
                          public PageWindowInterface,
                          public ::tolvane::NSWindow::PageSizedPanel,
                          public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  // What it takes from its owner: the clock of its waits, its defaults
  // (the position cache), the emulated operating system and its page's
  // requests (the caching and activation members are not used).
  using Environment = WebViewWindow::Environment;

  // Titled, closable, resizable, non-activating, full-size content (0x808B).
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x808B};
  // All spaces, managed, in the cycle, full-screen auxiliary, all
  // applications (0x40125).
  static constexpr AppKit::NSWindowCollectionBehavior kNotesCollectionBehavior{0x40125};
  // Entered and exited, always active, in the visible rectangle (0x281).
  static constexpr AppKit::NSTrackingAreaOptions kTrackingOptions{0x281};
  // The title-bar height its buttons are laid out in.
  static constexpr CGFloat kTrafficLightButtonSize = 52;
  static constexpr const char* kHoveredScript = "document.documentElement.setAttribute('window-hovered', '');";
  static constexpr const char* kUnhoveredScript = "document.documentElement.removeAttribute('window-hovered');";

  // `init(screen:noteId:bootJSON:zoom:)`: the page gets the one query item
  // "noteId" when a note is given, and the boot data. Placed on `screen` at
  // its cached top-left corner, else at the default frame; without a
  // screen the frame keeps its origin.
  static std::shared_ptr<NotesWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                           std::optional<std::string> noteId, std::optional<std::string> bootJSON,
                                           CGFloat zoom, Environment environment);
  ~NotesWindow() override;

  // The sizes at `zoom`, rounded half away from zero.
  static Foundation::CGSize minimumSize(CGFloat zoom);
  static Foundation::CGSize defaultSize(CGFloat zoom);
  // The frame of w × h 40 pt from the right and 100 pt below the top of
  // `screen`'s frame (less its safe area), rounded.
  static Foundation::CGRect defaultFrame(const AppKit::NSScreen& screen, CGFloat width, CGFloat height);
  // Whether the frame lies within 2 pt of the default frame for w × h on
  // its screen (else the main screen) in its left and top edges; false
  // without any screen.
  bool isAtDefaultPosition(CGFloat width, CGFloat height) const;

  // Starts the reveal and returns: once the page is ready (30 s at most,
  // else the panel stays hidden) the panel is ordered in unseen, waits for
  // one presentation of its page (0.25 s at most), lets the page prepare
  // its focus and becomes key and opaque. Each call opens the trace
  // "Opening Notes Window", ended when its reveal ends.
  void makeKeyAndOrderFrontAferPresentationUpdate(const AppKit::NSActionSender& sender);
  // Asks the page "general.shouldCloseWindow" (timed in the performance
  // log, no time limit of its own) and closes on yes or on a failed
  // request; does nothing while an earlier request waits.
  Async<void> requestClose();
  // Moves the panel, animated, to its default frame for its current size
  // on its screen (else the main screen); nothing without a screen.
  void zoom();
  void zoomToDefaultFrame() override { zoom(); }

  // True while a close request waits for the page's answer.
  bool isClosing() const { return isClosing_; }
  // The height the page last asked the panel for (the resize request).
  std::optional<CGFloat> frontendRequestedHeight() const { return frontendRequestedHeight_; }
  void setFrontendRequestedHeight(std::optional<CGFloat> height) override { frontendRequestedHeight_ = height; }
  const std::shared_ptr<AppKit::NSTrackingArea>& trackingArea() const { return trackingArea_; }
  bool hasOpenTrace() const { return openTrace_.has_value(); }
  PageWindowPositionCache& positionCache() { return positionCache_; }
  const Environment& environment() const { return environment_; }

  // --- Overrides of the platform ------------------------------------------------------
  // Caches the place for its screen first when the page is ready.
  void orderOut(const AppKit::NSActionSender& sender = {}) override;
  // Starts a main-actor task that runs `requestClose` and returns before
  // anything closes.
  void close() override;
  // Animated: in an animation group of the context's duration with
  // implicit animation; returns before the animation ends.
  void setFrame(Foundation::CGRect frame, bool display, bool animate) override;
  using AppKit::NSWindow::setFrame;
  // Show or hide the title-bar buttons (0.15 s), then tell the page.
  void mouseEntered(const AppKit::NSEvent& event) override;
  void mouseExited(const AppKit::NSEvent& event) override;
  // Yes: the panel may show over another application's full screen.
  bool allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior behavior) const override;
  // 26, or under an emulated Windows 0 (version 10) or 8.
  std::optional<CGFloat> cornerRadius() const override;

  // --- What the settings change of it ---------------------------------------------------
  double uiZoom() const override { return currentUiZoom(); }
  void setUiZoom(double zoom) override { changeUiZoom(zoom, environment_.clock); }
  bool isVisible() const override { return AppKit::NSWindow::isVisible(); }
  std::shared_ptr<AppKit::NSWindow> window() const override {
    return std::const_pointer_cast<AppKit::NSWindow>(AppKit::NSWindow::shared_from_this());
  }

 protected:
  CGFloat trafficLightToolbarHeight() const override { return kTrafficLightButtonSize; }
  Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) override;
  void restoreZoomLimits(CGFloat zoom) override;
  void zoomWillChange() override;
  AppKit::NSWindow& zoomableWindow() override { return *this; }

 private:
  NotesWindow(std::vector<Foundation::URLQueryItem> queryItems, std::optional<std::string> bootJSON,
              Environment environment);
  std::weak_ptr<NotesWindow> weakPanel();
  // The screen the panel's frames are taken on: its own, else the main one.
  std::shared_ptr<AppKit::NSScreen> placementScreen() const;
  static Async<void> reveal(std::weak_ptr<NotesWindow> weak, AppKit::NSActionSender sender);
  static Async<void> askPageThenClose(std::weak_ptr<NotesWindow> weak);
  // Fades the title-bar buttons to `alpha`, then runs `script` in the page.
  static Async<void> hover(std::weak_ptr<NotesWindow> weak, double alpha, std::string script);

  Environment environment_;
  PageWindowPositionCache positionCache_;
  std::optional<CGFloat> frontendRequestedHeight_;
  std::shared_ptr<AppKit::NSTrackingArea> trackingArea_;
  bool isClosing_ = false;
  std::optional<Trace::State> openTrace_;
  // Where the panel sat when the zoom last began to change.
  bool zoomStartsAtDefault_ = false;
  bool zoomKeepsHeight_ = false;
};

}  // namespace tolvane::WebViewWindows
