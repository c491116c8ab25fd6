// Building a page's web view (`loadView`): the configuration with its
// public and private settings, the page globals, the two message handlers
// and the "ipc" scheme, then the web view with its own settings, user
// agent and delegates. Every private write that fails is logged and the
// build goes on, so a page always gets a working web view.

#include <string>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/Log+Frontend.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration+Texts.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewImageServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPageSupport.hpp"
#include "TolvaneDesktopApp/WebViewImages/WebViewIPCSchemeHandler.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneIPC/WebViewLogger.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebViewController+Log.hpp"

namespace tolvane {

using webview_controller_detail::in;

namespace {

// The function name given as the source location in this file's own records; the page's log lines
// carry an empty location instead.
constexpr std::string_view kLoadView = "loadView()";
// The file URL pasteboard type, the only one native drags register.
constexpr std::string_view kFileURLPasteboardType = "public.file-url";
// Read once for each loadView call, so a changed value reaches only the views built afterwards.
const Defaults::Key<bool> kRenderUpdatesNear60FpsKey{"tolvane_WebKitRenderUpdatesNear60Fps"};

// The error is cloned because the caught exception ends with its catch block, while the record
// needs an error of its own.
void logFailure(Log::Level level, std::string message, const Foundation::Error& error,
                std::optional<Log::Submission> submission) {
  Log::logger::log(Log::Domains::App{}, level, std::move(message), error.clone(), std::move(submission), in(kLoadView));
}

// Writes one private key; a failure gives one record.
template <class Write>
void writePrivate(Write write, Log::Level level, std::string message, std::optional<Log::Submission> submission) {
  // A group of writes stops at the first that fails: the earlier ones stay in effect, the later
  // ones are skipped, and one record covers the group. Only Foundation::Error is turned into a
  // record; another exception type passes through.
  try {
    write();
  } catch (const Foundation::Error& error) {
    logFailure(level, std::move(message), error, std::move(submission));
  }
}

// Switches the first feature of the engine's list whose key is `key`;
// nothing when the list has none.
void switchFeature(WebKit::WKPreferences& preferences, WebKit::_WKFeatureKey key, bool enabled) {
  // The list is also empty when the engine's features cannot be read, so that case passes as
  // silently as an unknown key. A failing setEnabled does throw, and the writePrivate around the
  // call logs it.
  for (const auto& feature : WebKitPrivate::features()) {
    if (feature.key() == key) {
      WebKitPrivate::setEnabled(preferences, enabled, feature);
      return;
    }
  }
}

// The "logger" handler's native records: "[<page>] <text>" in the
// "frontend" domain, at the page's level, without a source location and
// never a crash-report event.
void logPageLine(FrontendIdentifier page, Log::Level level, const std::string& text) {
  Log::logger::log(Log::Domains::Frontend{}, level, "[" + std::string(rawValue(page)) + "] " + text, nullptr,
                   Log::Submission(false), Log::SourceCodeLocation{});
}

}  // namespace

// Works in two phases around WebView::make: the first fills the configuration, the second sets up
// the finished view and the preferences it reports. What the view needs from its creation on, such
// as the process pool, the message handlers and the ipc scheme, belongs in the first phase.
void WebViewController::loadView() {
  Dispatch::preconditionMainThread("WebViewController");
  auto services = WebViewHostServices::current();
  auto self = sharedController();
  auto configuration = std::make_shared<WebViewConfiguration>();
  // The engine's key paths name the base class.
  auto& engineConfiguration = static_cast<WebKit::WKWebViewConfiguration&>(*configuration);
  auto preferences = configuration->preferences();

  // WebView's drag methods read these two flags. The first wins when both are set: file drags are
  // then handled natively. With only the second set they go to the engine, and with neither
  // draggingEntered answers none.
  configuration->setEnableDragAndDrop(options_.enableDragAndDrop);
  configuration->setAllowBrowserFileDrop(options_.allowBrowserFileDrop);
  try {
    safelySetValue(engineConfiguration,
                   std::any(webContentProcessDisplayName(
                       services->bundleName, services->developerFlags.useSingleWebProcess, options_.webViewId)),
                   WebKit::WKWebViewConfiguration::_processDisplayName);
  } catch (const Foundation::Error&) {
    // The name is only a label of the process: a failure is dropped silently.
  }
  // The pool is fetched inside the lambda because pool() raises the stored error when the shared
  // pool could not be created. That case is then logged like a failed write, and the view keeps
  // the pool its configuration already had.
  writePrivate(
      [&] {
        auto pool = services->processPool->pool();
        safelySetValue(*configuration, std::any(pool), "processPool");
      },
      Log::Level::warning, "Failed to set custom process pool for WebView configuration",
      Log::Submission{"macos-app", "webview", "configuration", "process-pool"});
  configuration->setWebsiteDataStore(WebKit::WKWebsiteDataStore::defaultDataStore());
  // productionURL gives pages as file URLs, and WebKit restricts what a page from such a URL may
  // reach. This key and _allowFileAccessFromFileURLs further down lift separate parts of that
  // restriction, so a failure of one leaves the other in effect.
  writePrivate(
      [&] {
        safelySetValue(engineConfiguration, std::any(true),
                       WebKit::WKWebViewConfiguration::_allowUniversalAccessFromFileURLs);
      },
      Log::Level::error, "Failed to configure WebView for universal access from file URLs",
      Log::Submission{"macos-app", "webview", "configuration", "universal-access-file-urls"});
  preferences->setTabFocusesLinks(true);
  // With this policy a page outside a window is scheduled like an active one. It works together
  // with the App Nap and timer throttling writes below, which keep a hidden page's timers from
  // being slowed; each of these writes can fail without undoing the others.
  preferences->setInactiveSchedulingPolicy(WebKit::WKInactiveSchedulingPolicy::none);
  writePrivate(
      [&] { safelySetValue(*preferences, std::any(false), WebKit::WKPreferences::_shouldAllowUserInstalledFonts); },
      Log::Level::error, "Failed to disable user-installed fonts", std::nullopt);
  writePrivate([&] { safelySetValue(*preferences, std::any(false), WebKit::WKPreferences::_appNapEnabled); },
               Log::Level::error, "Failed to disable App Nap for the web content process", std::nullopt);
  // The second key only when the first was written: one record for both.
  writePrivate(
      [&] {
        safelySetValue(*preferences, std::any(false), WebKit::WKPreferences::_hiddenPageDOMTimerThrottlingEnabled);
        safelySetValue(*preferences, std::any(false),
                       WebKit::WKPreferences::_hiddenPageDOMTimerThrottlingAutoIncreases);
      },
      Log::Level::error, "Failed to disable hidden-page DOM timer throttling", std::nullopt);

  auto content = configuration->userContentController();
  // Without page support the page gets neither the user scripts nor the ipcRequest handler, and a
  // null request handler leaves out only ipcRequest. The logger handler is added in each case, so
  // page log lines do not depend on it.
  if (services->pageSupport) {
    for (auto& script : services->pageSupport->userScripts(*this)) content->addUserScript(std::move(script));
    if (auto handler = services->pageSupport->makeRequestHandler(options_.webViewId)) {
      // The variant with a reply gives the page's script a promise for the answer, whereas
      // messages to the logger handler go one way.
      content->addScriptMessageHandlerWithReply(std::move(handler), WebKit::WKContentWorld::page(), "ipcRequest");
    }
  }
  content->addScriptMessageHandler(
      std::make_shared<WebViewLogger>(options_.webViewId, logPageLine, services->performanceLogger),
      WebKit::WKContentWorld::page(), "logger");
  std::shared_ptr<WebKit::WKURLSchemeHandler> ipcScheme;
  // Both a missing factory and one that returns null lead to the image scheme handler below, so
  // the ipc scheme is registered in each case. This has to happen before the view is made, since
  // WebKit takes scheme handlers from the configuration at creation.
  if (services->makeIPCSchemeHandler) ipcScheme = services->makeIPCSchemeHandler(options_.webViewId);
  if (!ipcScheme) {
    ipcScheme =
        std::make_shared<WebViewIPCSchemeHandler>(makeIPCImageRenderer(sharedImageSources()), services->resourceBundle);
  }
  configuration->setURLSchemeHandler(std::move(ipcScheme), "ipc");

  // WKWebView takes a copy of its configuration, so changes to the local object after this line do
  // not count as changes to the view's. That is why the later preference writes start from
  // page->configuration().
  auto page = WebView::make(options_.webViewId, configuration, services->clock);
  // Registered only for native drags, the mode in which WebView::draggingEntered looks for file
  // URLs and reports them to the page.
  if (configuration->enableDragAndDrop()) page->registerForDraggedTypes({std::string(kFileURLPasteboardType)});

  page->setCustomUserAgent(webViewUserAgent(services->version, services->operatingSystemVersion));
  page->setAllowsBackForwardNavigationGestures(false);
  page->setAllowsLinkPreview(false);
  // The view is made with an empty frame; with both flags it follows its superview in width and
  // height.
  page->setAutoresizingMask({AppKit::NSAutoresizingMaskOptions::widthSizable().rawValue |
                             AppKit::NSAutoresizingMaskOptions::heightSizable().rawValue});
  // The same flag feeds the developer extras key below, so both switches agree.
  // customizeContextMenu later reads isInspectable to decide which menu items stay and whether to
  // add its own.
  page->setInspectable(allowInspectingWebViews_);
  auto pagePreferences = page->configuration()->preferences();
  writePrivate(
      [&] { safelySetValue(*pagePreferences, std::any(true), WebKit::WKPreferences::_allowFileAccessFromFileURLs); },
      Log::Level::error, "Failed to configure WebView for file access",
      Log::Submission{"macos-app", "webview", "configuration", "file-access"});
  writePrivate(
      [&] {
        safelySetValue(*pagePreferences, std::any(allowInspectingWebViews_),
                       WebKit::WKPreferences::_developerExtrasEnabled);
      },
      Log::Level::warning, "Failed to configure WebView extras",
      Log::Submission{"macos-app", "webview", "configuration", "extras"});
  writePrivate([&] { safelySetValue(*pagePreferences, std::any(false), WebKit::WKPreferences::_extensibleSSOEnabled); },
               Log::Level::warning, "Failed to disable extensible SSO",
               Log::Submission{"macos-app", "webview", "configuration", "extensibleSSO"});
  writePrivate([&] { WebKitPrivate::setRequestIdleCallbackEnabled(*pagePreferences, true); }, Log::Level::warning,
               "Failed to enable requestIdleCallback",
               Log::Submission{"macos-app", "webview", "configuration", "requestIdleCallback"});
  // A missing defaults store and a missing value both give true, so only a stored false turns the
  // preference off.
  auto near60Fps = services->defaults ? services->defaults->value(kRenderUpdatesNear60FpsKey).value_or(true) : true;
  writePrivate(
      [&] {
        switchFeature(*pagePreferences, WebKit::_WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled, near60Fps);
      },
      Log::Level::warning, "Failed to configure WebKit rendering update rate",
      Log::Submission{"macos-app", "webview", "configuration", "rendering", "60-fps"});
  // Without the developer flag nothing is written, which leaves the engine's own setting in place
  // rather than forcing it on.
  if (services->developerFlags.disableAsyncOverflowScrolling) {
    writePrivate([&] { switchFeature(*pagePreferences, WebKit::_WKFeatureKey::asyncOverflowScrollingEnabled, false); },
                 Log::Level::warning, "Failed to disable async overflow scrolling",
                 Log::Submission{"macos-app", "webview", "configuration", "async-overflow-scrolling"});
  }
  // The appearance key only when the background key was written.
  writePrivate(
      [&] {
        safelySetValue(*page, std::any(false), "drawsBackground");
        safelySetValue(*pagePreferences, std::any(true), WebKit::WKPreferences::_useSystemAppearance);
      },
      Log::Level::warning, "Failed to configure WebView appearance",
      Log::Submission{"macos-app", "webview", "configuration", "system", "appearance"});
  // Both delegates are passed as weak pointers. The controller holds the view through setView, so
  // a strong reference back to the controller would form a cycle that keeps both alive.
  page->setUIDelegate(std::weak_ptr<WebKit::WKUIDelegate>(self));
  page->setNavigationDelegate(std::weak_ptr<WebKit::WKNavigationDelegate>(self));

  // The view is handed over only after its settings and delegates are in place, so the controller
  // does not expose a half-configured one.
  setView(page);
  std::shared_ptr<PortalWindowController> portals;
  if (services->makePortalWindowController) portals = services->makePortalWindowController(page);
  // Covers both a missing factory and one that returns null. After loadView the property therefore
  // holds a controller in each case, and a page's request for a portal window is declined with
  // null instead of meeting an empty pointer.
  if (!portals) portals = std::make_shared<UnavailablePortalWindowController>();
  portalWindowsController_.setProjectedValue(std::move(portals));
}

}  // namespace tolvane
