#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSDraggingInfo.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane {

class WebViewConfiguration;

// The web view of every page. Beyond the engine's own behaviour it tracks
// how far its page has come (its load state, which the page reports
// through "tolvane.webViewStateChanged"), lets callers wait for a state
// with a deadline, defers scroll-wheel events by one turn of the main
// queue, hands its context menu to the menu customisation, offers the
// developer-tools action and takes native file drags (when its
// configuration's `enableDragAndDrop` is on).
//
// Made shared (`WebView::make`); its controller keeps it as its view.
// Main actor only: every member checks it at its entry. Every waiter is
// resumed exactly once: true when its state is reached, false when it is
// cancelled, timed out or the web view goes.
class WebView : public WebKit::WKWebView {
 public:
  // How far the page has come, ordered by raw value: starting (0) <
  // initialized (1) < ready (2). A raw value above 2 is not a state.
  enum class LoadState : std::int64_t { starting = 0, initialized = 1, ready = 2 };

  // A web view for the page `webViewId` with a zero frame (the window lays
  // it out) and a copy of `configuration`. `clock` times the waits' time-outs.
  static std::shared_ptr<WebView> make(FrontendIdentifier webViewId,
                                       std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                       std::shared_ptr<const Clock> clock);
  ~WebView() override;
  std::string className() const override { return "WebView"; }

  FrontendIdentifier webViewId() const { return webViewId_; }

  // --- Load state -------------------------------------------------------------
  LoadState loadState() const;
  // Sets the state directly; only the owners that restart the page use it
  // (back to starting, after `cancelLoadStateWaiters`).
  void setLoadState(LoadState state);
  // Raises the state to `state`, never lowers it, and resumes with true
  // every waiter whose minimum is now reached.
  void advanceLoadState(LoadState state);
  // Waits until the page is at `minimum` or above: false at once without a
  // URL, true at once when it is there; else false when cancelled.
  Async<bool> waitForLoadState(LoadState minimum);
  // The same with a deadline `timeout` from now: false when it passes.
  // Never throws.
  Async<bool> waitForLoadState(LoadState minimum, Duration timeout);
  // Resumes every pending waiter with false (the table is emptied first).
  void cancelLoadStateWaiters();
  // How many waiters are pending.
  std::size_t loadStateWaiterCount() const;

  // The main-window reset sets it just before it ends the page's content
  // process (and clears it when that fails); the termination handling
  // reads and clears it.
  bool expectsContentProcessTermination() const { return expectsContentProcessTermination_; }
  void setExpectsContentProcessTermination(bool value) { expectsContentProcessTermination_ = value; }

  // Whether the drag in progress is a native file drag the page handles.
  bool isHandlingFileDrag() const { return isHandlingFileDrag_; }

  // --- Events, menus and actions -------------------------------------------------
  // Passes the event on to the engine one main-queue turn later.
  void scrollWheel(const AppKit::NSEvent& event) override;
  // Hands the menu to the context-menu customisation; the engine's own
  // handling is not called.
  void willOpenMenu(const std::shared_ptr<AppKit::NSMenu>& menu, const AppKit::NSEvent& event) override;
  // Opens the page's developer tools in the user's browser: the page's
  // address with the path "/__devtools" and neither query nor fragment.
  // Also the action "openZUKT" (the context menu's item targets it).
  void openZUKT();

  // --- Native file drags ---------------------------------------------------------
  AppKit::NSDragOperation draggingEntered(AppKit::NSDraggingInfo& info) override;
  AppKit::NSDragOperation draggingUpdated(AppKit::NSDraggingInfo& info) override;
  void draggingExited(AppKit::NSDraggingInfo* info) override;
  bool performDragOperation(AppKit::NSDraggingInfo& info) override;

 protected:
  WebView(FrontendIdentifier webViewId, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
          std::shared_ptr<const Clock> clock);

 private:
  struct LoadStateWaiter {
    LoadState minimumState;
    Continuation<bool> continuation;
  };
  // The waiters live apart from the view so that a cancellation that
  // arrives after the view is gone finds nothing (held weakly there).
  struct Waiters {
    std::map<Foundation::UUID, LoadStateWaiter> table;
  };

  // Whether native drags (the configuration's `enableDragAndDrop`) or the
  // engine's own drop handling (`allowBrowserFileDrop`) are on.
  bool nativeDragAndDrop() const;
  bool browserFileDrop() const;

  const FrontendIdentifier webViewId_;
  const std::shared_ptr<const Clock> clock_;
  LoadState loadState_ = LoadState::starting;
  std::shared_ptr<Waiters> loadStateWaiters_ = std::make_shared<Waiters>();
  bool isHandlingFileDrag_ = false;
  bool expectsContentProcessTermination_ = false;
};

constexpr std::int64_t rawValue(WebView::LoadState state) { return static_cast<std::int64_t>(state); }
// The state of a raw value; nothing for any value but 0, 1 and 2.
std::optional<WebView::LoadState> loadStateFromRawValue(std::int64_t rawValue);

}  // namespace tolvane
