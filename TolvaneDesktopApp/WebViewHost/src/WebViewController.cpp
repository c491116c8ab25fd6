/*
 * Creates the controller, ties it to two system-wide notifications and holds the page state that
 * loading, reloading and focus preparation share. Creation has two steps, because the monitors
 * need a weak pointer to a controller that is already shared. Each monitor waits for its
 * notification on the main actor and calls the controller, if it still exists, to toggle
 * inspection or send a new accent colour to the page. The process pool is not kept here: the
 * static pool methods pass through to the current host services. restartPage returns the page
 * state to its beginning and has to run before a fresh load.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPageSupport.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebViewController+Log.hpp"

namespace tolvane {

using webview_controller_detail::in;

namespace {

// Runs `step` for each notification named `name` of the default centre, on
// the main actor, until the returned task is cancelled (which ends the
// stream's iteration).
template <class Step>
AnyTask monitor(std::string_view name, Step step) {
  auto stream = notifications(Foundation::NotificationCenter::defaultCenter(), {Foundation::Notification::Name(name)});
  return AnyTask(MainActor::startTask([stream = std::move(stream), step = std::move(step)]() mutable -> Async<void> {
    auto iterator = stream.makeAsyncIterator();
    while (auto notification = co_await iterator.next()) {
      // Each step is awaited before the next notification is taken, so two runs of one monitor do
      // not overlap. Accent colour updates therefore compare against a settled last value.
      auto running = step();
      co_await std::move(running);
    }
  }));
}

}  // namespace

std::shared_ptr<WebViewController> WebViewController::make(Options options) {
  Dispatch::preconditionMainThread("WebViewController");
  std::shared_ptr<WebViewController> controller(new WebViewController(std::move(options)));
  // Cannot move into the constructor: sharedController needs an existing shared owner, and there
  // is none until the line above has finished.
  controller->startMonitors();
  return controller;
}

WebViewController::WebViewController(Options options) : options_(std::move(options)) {
  // Inspection starts on in development builds only; toggleInspection may change it later.
  allowInspectingWebViews_ = WebViewHostServices::current()->buildFlavor == BuildFlavor::development;
  sentryLoadTracingScript_ = makeSentryLoadScript(options_.traceContext);
}

WebViewController::~WebViewController() {
  Log::logger::debug(Log::Domains::App{}, "Deinit WebViewController: " + std::string(rawValue(options_.webViewId)),
                     nullptr, false, in("deinit"));
}

std::shared_ptr<WebViewController> WebViewController::sharedController() {
  // The base class hands out a pointer to a base type, so it is narrowed in two unchecked steps.
  // Not for use in the constructor or destructor, where no shared owner exists.
  return std::static_pointer_cast<WebViewController>(
      std::static_pointer_cast<AppKit::NSViewController>(NSViewController::shared_from_this()));
}

std::weak_ptr<WebViewController> WebViewController::weakController() { return sharedController(); }

void WebViewController::startMonitors() {
  // The controller owns both monitors, so their steps hold it weakly; a strong pointer would form
  // a cycle and the destructor would not run.
  auto weak = weakController();
  toggleInspectMonitor_.setProjectedValue(monitor(kToggleAllowInspectingWebViewsNotification, [weak]() -> Async<void> {
    if (auto controller = weak.lock()) controller->toggleInspection();
    co_return;
  }));
  systemAccentColorMonitor_.setProjectedValue(monitor(kSystemColorsDidChangeNotification, [weak]() -> Async<void> {
    auto controller = weak.lock();
    if (!controller) co_return;
    auto injecting = controller->injectSystemAccentColor();
    co_await std::move(injecting);
  }));
}

std::shared_ptr<WebView> WebViewController::webView() {
  Dispatch::preconditionMainThread("WebViewController");
  // The cast is unchecked: the controller's view has to be a WebView.
  return std::static_pointer_cast<WebView>(view());
}

void WebViewController::toggleInspection() {
  Dispatch::preconditionMainThread("WebViewController");
  auto flavor = WebViewHostServices::current()->buildFlavor;
  // Staging and production force the flag off whatever it was. Other flavours flip it, so a
  // development build, which starts with true, goes to false on the first notification.
  if (flavor == BuildFlavor::staging || flavor == BuildFlavor::production) {
    allowInspectingWebViews_ = false;
  } else {
    allowInspectingWebViews_ = !allowInspectingWebViews_;
  }
  auto page = webView();
  page->setInspectable(allowInspectingWebViews_);
  try {
    safelySetValue(*page->configuration()->preferences(), std::any(allowInspectingWebViews_),
                   std::string(developerExtrasEnabledKey));
  } catch (const Foundation::Error&) {
    // The engine lacks the key: the inspector's menu follows `isInspectable`.
  }
}

Async<void> WebViewController::injectSystemAccentColor() {
  Dispatch::preconditionMainThread("WebViewController");
  // Holds the controller through the send, after which its last colour is written.
  auto self = sharedController();
  auto support = WebViewHostServices::current()->pageSupport;
  auto color = support ? support->accentColorText() : std::nullopt;
  // Also returns when there was no colour before and there is none now.
  if (color == lastInjectedAccentColor_) co_return;
  try {
    auto sending = IPCClient{}.frontend.general.updateSystemAccentColor(
        IPCComponent::frontend(webViewId()), GeneralUpdateSystemAccentColorRequestInput{color});
    co_await std::move(sending);
    // Recorded only once the send has succeeded, so after a failure the next notification tries
    // the same colour again.
    self->lastInjectedAccentColor_ = color;
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Failed to update system accent color", error.clone(), std::nullopt,
                       in("injectSystemAccentColor()"));
  }
}

std::shared_ptr<WebKit::WKUserScript> WebViewController::makeSentryLoadScript(
    const std::optional<Trace::DistributedMetadata>& metadata) {
  if (!metadata) return nullptr;
  auto support = WebViewHostServices::current()->pageSupport;
  return support ? support->makeSentryLoadScript(metadata) : nullptr;
}

SharedWebProcessPool::Pool WebViewController::sharedWebProcessPool() {
  return WebViewHostServices::current()->processPool->pool();
}

SharedWebProcessPool::Pool WebViewController::rotateSharedWebProcessPool() {
  return WebViewHostServices::current()->processPool->rotate();
}

void WebViewController::replaceSharedWebProcessPool(SharedWebProcessPool::Pool pool) {
  WebViewHostServices::current()->processPool->replace(std::move(pool));
}

void WebViewController::restartPage() {
  // Lets prepareInitialRevealFocusIfNeeded run again for the page about to load.
  didPrepareInitialRevealFocus_ = false;
  auto page = webView();
  // Waits begun for the previous page are cancelled before the state goes back to starting, so the
  // next page's progress does not answer them. Anyone who wants to wait for the new page must
  // register after this call.
  page->cancelLoadStateWaiters();
  page->setLoadState(WebView::LoadState::starting);
}

}  // namespace tolvane
