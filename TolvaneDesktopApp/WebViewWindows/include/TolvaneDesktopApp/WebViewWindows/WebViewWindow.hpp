#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Placement.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Trace.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"

namespace tolvane {
class WebView;
class WebViewController;
}  // namespace tolvane

namespace tolvane::WebViewWindows {

// The requests a page window sends to its own page. The program's is
// `fromProcess`; tests record. Main actor.
class PageWindowRequests {
 public:
  virtual ~PageWindowRequests() = default;
  // "general.updateWindowFloating" {floating} to `page`.
  virtual Async<void> updateWindowFloating(FrontendIdentifier page, bool floating) = 0;
  // "general.shouldCloseWindow" {windowId: page} forwarded into `page`'s own
  // page, untimed (`askShouldCloseWindow` times it): whether the page lets
  // its window close. Throws what the request fails with.
  virtual Async<bool> shouldCloseWindow(FrontendIdentifier page) = 0;
  // The run's performance log, when there is one.
  virtual std::shared_ptr<PerformanceLogger> performanceLogger() const { return nullptr; }
  // The one way a window asks its page whether it may close:
  // `shouldCloseWindow`, with one performance line when there is a log
  // ("ipc.request frontend:notes.general.shouldCloseWindow took 1.23ms", or
  // "failed in"). No time limit: the page may be asking the user. Throws
  // what the request fails with.
  static Async<bool> askShouldCloseWindow(std::shared_ptr<PageWindowRequests> requests, FrontendIdentifier page);
  // Sends through the process's application context.
  static std::shared_ptr<PageWindowRequests> fromProcess();
};

// The base of the ordinary page windows (`WebViewWindow`): one page in a
// window container. It floats over other applications or not (level,
// background, activation token, collection behaviour), is shown only once
// its page is ready (unless "tolvane_ShowWindowsImmediately" is set), traces
// each opening ("Opening " + title + " Window"), holds an activation token
// while it does not float, and removes the cached snapshot of its page.
//
// Made shared by a subclass's maker, which calls `buildContent` first; the
// window controller owns it (it is never released when closed). Main actor
// only (every entry checks it). Its tasks hold it weakly.
class WebViewWindow : public AppKit::NSWindow,
                      public NSWindow::Activating,
                      public NSWindow::WebHost,
                      public NSWindow::Floating,
                      public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  using ActivationBehavior = WindowControllerInterface::ActivationBehavior;
  using CGFloat = Foundation::CGFloat;

  // What the window takes from its owner: the clock of its waits, the
  // defaults it reads, the emulated operating system, the window
  // controller's cache flag and activation behaviour (read at each use) and
  // its page requests. A plain value.
  struct Environment {
    std::shared_ptr<const Clock> clock = continuousClock();
    Defaults defaults;
    std::optional<EmulatedOS> emulatedOS;
    std::function<bool()> isCachingWindows = [] { return false; };
    std::function<ActivationBehavior()> activationBehavior = [] { return ActivationBehavior::moveToActiveSpace; };
    // None: the process's.
    std::shared_ptr<PageWindowRequests> requests;
  };

  // What the page's view controller is made with.
  struct PageOptions {
    bool enableDragAndDrop = false;
    bool allowBrowserFileDrop = false;
    bool allowBrowserFileSelection = false;
    std::vector<std::string> allowedBrowserFileSelectionExtensions{};
    std::vector<Foundation::URLQueryItem> queryItems{};
  };

  // A new window: auxiliary, no full screen (0x20200).
  static constexpr AppKit::NSWindowCollectionBehavior kInitialCollectionBehavior =
      AppKit::NSWindowCollectionBehavior::fullScreenNone() | AppKit::NSWindowCollectionBehavior::auxiliary();
  // Floating: all spaces, managed, in the cycle, full-screen auxiliary,
  // primary (0x10125).
  static constexpr AppKit::NSWindowCollectionBehavior kFloatingCollectionBehavior =
      AppKit::NSWindowCollectionBehavior::canJoinAllSpaces() | AppKit::NSWindowCollectionBehavior::managed() |
      AppKit::NSWindowCollectionBehavior::participatesInCycle() |
      AppKit::NSWindowCollectionBehavior::fullScreenAuxiliary() | AppKit::NSWindowCollectionBehavior::primary();
  // How long a page may take to become ready before an opening gives up.
  static constexpr Duration kReadinessLimit = std::chrono::seconds(30);

  ~WebViewWindow() override;

  // The collection behaviour for a floating state, full-screen support and
  // activation behaviour.
  static AppKit::NSWindowCollectionBehavior collectionBehaviorFor(bool floating, bool supportsFullScreen,
                                                                  ActivationBehavior behavior);
  // The radius every page window answers: none, unless an emulated Windows
  // (0 for version 10, else 8) or macOS (26).
  static std::optional<CGFloat> cornerRadius(const std::optional<EmulatedOS>& emulated);

  const Environment& environment() const { return environment_; }

  // --- The page -----------------------------------------------------------------
  FrontendIdentifier id() const override { return id_; }
  std::shared_ptr<WebViewController> webViewController() const override;
  // The page's query items, fixed at creation.
  const std::vector<Foundation::URLQueryItem>& queryItems() const { return pageOptions_.queryItems; }

  // --- Floating and activation -----------------------------------------------------
  // Applies the floating or non-floating values: level (8 or 0), the blur's
  // state and material, the activation token (released, or taken when
  // none is held) and the collection behaviour.
  void setFloating(bool floating) override;
  // `setFloating`, then tells the page when the floating state (level 8)
  // changed; the request's outcome is not used.
  void updateFloating(bool floating);
  bool isFloating() const { return level() == AppKit::NSModalPanelWindowLevel; }

  const std::shared_ptr<CancellableReference>& activationToken() const override { return dockIconToken_; }
  void setActivationToken(std::shared_ptr<CancellableReference> token) override { dockIconToken_ = std::move(token); }
  // Opens a trace of the opening, floats or not, and shows the window at
  // once ("tolvane_ShowWindowsImmediately") or, in a task, once its page is
  // ready (at most 30 s), after one presentation update unless the
  // controller caches windows, with the application activated. The query
  // items are not used: a page's are fixed at creation.
  void makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                  std::vector<Foundation::URLQueryItem> queryItems) override;
  // Orders the window out and closes it, both through the platform's own
  // members (no override of a subclass takes part).
  virtual Async<void> dismiss(AppKit::NSActionSender sender);
  // Whether the window may go full screen (chooses between the full-screen
  // primary and none behaviours).
  virtual bool supportsFullScreen() const { return false; }
  // Waits for `count` presentation updates of a ready page, at most
  // `timeout`; returns at once when the page is not ready. Never throws.
  Async<void> nextPresentationUpdate(int count, Duration timeout, std::optional<Duration> tolerance);

  // Whether an opening's trace is open (from `makeActive` until the window
  // was made key).
  bool hasOpenTrace() const { return openTrace_.has_value(); }
  bool isTransitioningFullScreen() const { return isTransitioningFullScreen_; }

  // --- The snapshot ------------------------------------------------------------------
  // "<caches>/<bundle id>/wv-snapshots/<id>-dark" (or "-light") for the
  // application's effective appearance.
  std::filesystem::path snapshotPath() const;
  // Removes that file if it is there; throws the file error of a failed
  // removal. The folders are opened without following links and kept
  // private (0700); the file itself is unlinked, never followed.
  void removeSnapshot() const;

  // --- Overrides of the platform ---------------------------------------------------------
  // Starts a main-actor task that awaits `dismiss` with the window as
  // sender; returns before the window is ordered out.
  void close() override;
  void setFrame(Foundation::CGRect frame, bool display, bool animate) override;
  // During a live resize (not a full-screen transition) the frame is set
  // one main-queue turn later.
  void setFrame(Foundation::CGRect frame, bool display) override;
  void toggleFullScreen(const AppKit::NSActionSender& sender) override;
  // With a sheet attached, a left mouse down in the title bar drags the
  // window; the sheet gets the event in either case.
  void mouseDown(const AppKit::NSEvent& event) override;
  // A floating window (level 8) may show in another application's
  // full-screen space, whatever the behaviour asked about.
  bool allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior behavior) const override;
  std::optional<CGFloat> cornerRadius() const override { return cornerRadius(environment_.emulatedOS); }

  using AppKit::NSWindow::setFrame;

 protected:
  // The window of `id`: hidden, level 0, 0x20200, no token, no trace.
  WebViewWindow(FrontendIdentifier id, AppKit::NSWindowStyleMask styleMask, PageOptions pageOptions,
                Environment environment);
  // Builds the content: a window container (window background, behind the
  // window, clear, following the window's state, flipped) around the page's
  // view controller. Called by the subclass's maker once the window is
  // shared.
  void buildContent();
  const std::shared_ptr<PageWindowRequests>& requests() const { return environment_.requests; }
  // Orders out and closes through the platform's own members (what
  // `dismiss` does once it may close).
  void orderOutAndCloseAsPlatform(const AppKit::NSActionSender& sender);
  // The activation before a ready window is made key: with a token held,
  // awaits the application becoming active (1 s, tolerance 0.1 s; a late
  // activation still shows the window); else orders the window in below
  // window 0 and activates the application.
  static Async<void> activateForShowing(std::weak_ptr<WebViewWindow> weak, bool tokenWasHeld,
                                        std::shared_ptr<const Clock> clock);

 private:
  // The shown part of an opening, once the page is ready.
  static Async<void> showWhenReady(std::weak_ptr<WebViewWindow> weak, AppKit::NSActionSender sender, bool tokenWasHeld);
  std::weak_ptr<WebViewWindow> weakWindow();

  const FrontendIdentifier id_;
  const PageOptions pageOptions_;
  Environment environment_;
  std::shared_ptr<CancellableReference> dockIconToken_;
  std::optional<Trace::State> openTrace_;
  bool isTransitioningFullScreen_ = false;
};

}  // namespace tolvane::WebViewWindows
