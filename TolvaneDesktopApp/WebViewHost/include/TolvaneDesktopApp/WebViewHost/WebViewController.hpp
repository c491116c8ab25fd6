#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSViewController.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/WebViewHost/PortalWindowController.hpp"
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Single.hpp"
#include "TolvaneLog/Trace.hpp"
#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKUIDelegate.hpp"
#include "WebKit/WKUserScript.hpp"

namespace tolvane {

// The view controller of one page: every window whose content is a page
// owns one. It owns exactly one `WebView`, its view, built with its
// configuration when the view is first loaded (`loadView`), and loads the
// page when the view has loaded (`viewDidLoad`). It keeps the options its
// window chose, follows the inspection toggle and the system accent
// colour for the page's life, makes the page's portal window controller,
// and is the web view's UI and navigation delegate (links open in the
// browser, navigation stays on the page, camera and microphone, a dead or
// hung content process).
//
// Made shared (`make`); its window keeps it. Main actor only: every entry
// checks it. The two monitors and every task it starts hold it weakly.
class WebViewController : public AppKit::NSViewController,
                          public WebKit::WKUIDelegate,
                          public WebKit::WKNavigationDelegate {
 public:
  // The web preference key of the developer extras, which the inspection
  // toggle writes.
  // NOLINTNEXTLINE(readability-identifier-naming): the system's name of the key.
  static constexpr std::string_view developerExtrasEnabledKey = "developerExtrasEnabled";
  // The notification of the inspection toggle ("tolvane.toggleInspectWebView").
  static constexpr std::string_view kToggleAllowInspectingWebViewsNotification = "toggleAllowInspectingWebViews";
  // The notification of a change of the system colours.
  static constexpr std::string_view kSystemColorsDidChangeNotification = "NSSystemColorsDidChangeNotification";

  // What the creating window chooses.
  struct Options {
    FrontendIdentifier webViewId = FrontendIdentifier::main;
    // Native file drag and drop into the page (the AI chat window).
    bool enableDragAndDrop = false;
    // The engine's own file drop stays on (the feedback window).
    bool allowBrowserFileDrop = false;
    // The page may open a file chooser, restricted to these extensions.
    bool allowBrowserFileSelection = false;
    std::vector<std::string> allowedBrowserFileSelectionExtensions;
    // Appended to the page's address at its first load.
    std::vector<Foundation::URLQueryItem> queryItems;
    // The notes page's boot data (a page global).
    std::optional<std::string> notesBootJSON;
    // The trace context of the window's opening: the page's one-shot
    // load-tracing script is made from it.
    std::optional<Trace::DistributedMetadata> traceContext;
  };

  // Makes the controller (its view is not loaded yet) and starts its two
  // monitors.
  static std::shared_ptr<WebViewController> make(Options options);
  ~WebViewController() override;
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  std::string className() const override { return "WebViewController"; }

  // --- Fixed at creation ----------------------------------------------------------
  FrontendIdentifier webViewId() const { return options_.webViewId; }
  bool enableDragAndDrop() const { return options_.enableDragAndDrop; }
  bool allowBrowserFileDrop() const { return options_.allowBrowserFileDrop; }
  bool allowBrowserFileSelection() const { return options_.allowBrowserFileSelection; }
  const std::vector<std::string>& allowedBrowserFileSelectionExtensions() const {
    return options_.allowedBrowserFileSelectionExtensions;
  }
  const std::vector<Foundation::URLQueryItem>& queryItems() const { return options_.queryItems; }
  const std::optional<std::string>& notesBootJSON() const { return options_.notesBootJSON; }

  // --- Over the page's life ----------------------------------------------------------
  // Whether the page may be inspected: at first only in development builds.
  bool allowInspectingWebViews() const { return allowInspectingWebViews_; }
  // The one-shot load-tracing script (none without a trace context).
  const std::shared_ptr<WebKit::WKUserScript>& sentryLoadTracingScript() const { return sentryLoadTracingScript_; }
  bool didPrepareInitialRevealFocus() const { return didPrepareInitialRevealFocus_; }
  const std::optional<std::string>& lastInjectedAccentColor() const { return lastInjectedAccentColor_; }
  const std::optional<GeneralUpdateWindowAppearanceRequestInput::Appearance>& lastDispatchedAppearance() const {
    return lastDispatchedAppearance_;
  }
  // Records the appearance the page was told last (the readiness report's
  // push tells it outside the appearance observation).
  void setLastDispatchedAppearance(GeneralUpdateWindowAppearanceRequestInput::Appearance appearance) {
    lastDispatchedAppearance_ = appearance;
  }
  // The page's portal windows; set once, when the view is loaded.
  const std::shared_ptr<PortalWindowController>& portalWindowsController() const {
    return portalWindowsController_.wrappedValue();
  }

  // The controller's view as the web view (loaded first when it is not).
  std::shared_ptr<WebView> webView();
  // Loads the controller's page when the web view shows another address
  // (or none), then waits until its load state reaches `minimum`: true when
  // it did within `limit` (the web view's clock), false on time-out or when
  // the waiters are cancelled. Never throws.
  Async<bool> loadIfNeeded(WebView::LoadState minimum, Duration limit);

  // --- The view ---------------------------------------------------------------------------
  // Builds the configuration and the web view, which becomes the view, and
  // the portal window controller.
  void loadView() override;
  // Records the starting appearance and accent colour, starts observing
  // the appearance and loads the page.
  void viewDidLoad() override;
  // Observes the web view's effective appearance (replacing an earlier
  // observation): a change between dark and light tells the page once,
  // with "general.updateWindowAppearance".
  void observeAppearanceChanges();

  // Sends the current accent colour to the page when it changed since the
  // page last got one; a failed send is logged and tried again at the next
  // change.
  Async<void> injectSystemAccentColor();

  // Before a window first reveals its page after a load: asks the page
  // once per load to prepare its keyboard focus.
  Async<void> prepareInitialRevealFocusIfNeeded();
  // Removes the load-tracing script from the web view's user scripts and
  // clears the page's copy of the trace context; nothing without one.
  void removeSentryLoadTracingScript();

  // The load-tracing script of a trace context (the page support's); none
  // without one.
  static std::shared_ptr<WebKit::WKUserScript> makeSentryLoadScript(
      const std::optional<Trace::DistributedMetadata>& metadata);

  // --- The shared process pool (the services' one) -------------------------------------------
  // The pool, or the stored creation error thrown to the reader.
  static SharedWebProcessPool::Pool sharedWebProcessPool();
  static SharedWebProcessPool::Pool rotateSharedWebProcessPool();
  static void replaceSharedWebProcessPool(SharedWebProcessPool::Pool pool);

  // --- UI delegate --------------------------------------------------------------------------------
  std::shared_ptr<WebKit::WKWebView> createWebViewWithConfiguration(
      WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
      const WebKit::WKNavigationAction& action, const WebKit::WKWindowFeatures& features) override;
  void runOpenPanelWithParameters(
      WebKit::WKWebView& webView, const WebKit::WKOpenPanelParameters& parameters, const WebKit::WKFrameInfo& frame,
      std::function<void(std::optional<std::vector<Foundation::URL>>)> completionHandler) override;
  void requestMediaCapturePermissionForOrigin(
      WebKit::WKWebView& webView, const WebKit::WKSecurityOrigin& origin, const WebKit::WKFrameInfo& frame,
      WebKit::WKMediaCaptureType type, std::function<void(WebKit::WKPermissionDecision)> decisionHandler) override;

  // --- Navigation delegate ----------------------------------------------------------------------
  void decidePolicyForNavigationAction(WebKit::WKWebView& webView, const WebKit::WKNavigationAction& action,
                                       std::function<void(WebKit::WKNavigationActionPolicy)> decisionHandler) override;
  void didFailProvisionalNavigation(WebKit::WKWebView& webView, const WebKit::WKNavigation* navigation,
                                    const Foundation::NSError& error) override;
  void didFailNavigation(WebKit::WKWebView& webView, const WebKit::WKNavigation* navigation,
                         const Foundation::NSError& error) override;
  void webViewWebContentProcessDidTerminate(WebKit::WKWebView& webView) override;
  void _webViewWebProcessDidBecomeUnresponsive(WebKit::WKWebView& webView) override;

 private:
  explicit WebViewController(Options options);
  std::shared_ptr<WebViewController> sharedController();
  std::weak_ptr<WebViewController> weakController();
  void startMonitors();
  // The inspection toggle: off for staging and production, else inverted;
  // written to the web view and its developer extras.
  void toggleInspection();
  // The first load of the page: its readiness starts anew.
  void loadFirstPage();
  // Readiness starts anew: reveal focus, the waiters, the load state.
  void restartPage();
  // Whether the page's content runs in a pool other than the shared one.
  bool runsInOtherPool();
  // Tells the page its view's appearance unless it was last told the same;
  // a failed request is logged and the appearance taken from the view again.
  static Async<void> dispatchAppearance(std::weak_ptr<WebViewController> weak);

  const Options options_;
  bool allowInspectingWebViews_ = false;
  std::shared_ptr<WebKit::WKUserScript> sentryLoadTracingScript_;
  bool didPrepareInitialRevealFocus_ = false;
  Single<std::shared_ptr<PortalWindowController>> portalWindowsController_;
  Single<AnyTask> toggleInspectMonitor_;
  Single<AnyTask> systemAccentColorMonitor_;
  std::optional<std::string> lastInjectedAccentColor_;
  std::optional<GeneralUpdateWindowAppearanceRequestInput::Appearance> lastDispatchedAppearance_;
  std::shared_ptr<AppKit::NSAppearanceObservation> appearanceObservation_;
};

}  // namespace tolvane
