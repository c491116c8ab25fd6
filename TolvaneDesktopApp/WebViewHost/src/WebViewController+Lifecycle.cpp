// The page's life after its view was built: the first load, the content
// process's end and hang, the reveal-focus preparation and the removal of
// the load-tracing script.

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <string>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewHost/ContentProcessTermination.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPageSupport.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebViewController+Log.hpp"

namespace tolvane {

using webview_controller_detail::in;

namespace {

constexpr std::string_view kTerminated = "webViewWebContentProcessDidTerminate(_:)";
constexpr std::string_view kUnresponsive = "webkit_webViewWebProcessDidBecomeUnresponsive(_:)";

// The page's address with `items` appended to its query.
Foundation::URL appendingQueryItems(const Foundation::URL& url, const std::vector<Foundation::URLQueryItem>& items) {
  // No items means the address is returned untouched, without a round trip through the parser.
  if (items.empty()) return url;
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  // An address that cannot be parsed is used as it stands, so the page still loads, without the
  // extra items.
  if (!parsed) return url;
  boost::urls::url changed(*parsed);
  for (const auto& item : items) {
    if (item.value) {
      changed.params().append({item.name, *item.value});
    } else {
      changed.params().append({item.name, boost::urls::no_value});
    }
  }
  return Foundation::URL::fromString(std::string(changed.buffer())).value_or(url);
}

using Appearance = GeneralUpdateWindowAppearanceRequestInput::Appearance;

// Dark or light; nothing for a change that carries no appearance.
std::optional<Appearance> darkness(const std::shared_ptr<const AppKit::NSAppearance>& appearance) {
  if (!appearance) return std::nullopt;
  return MacOSUI::NSAppearance::isDark(*appearance) ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const AppKit::NSView& view) {
  // A view that reports no appearance counts as light.
  return darkness(view.effectiveAppearance()).value_or(Appearance::light);
}

}  // namespace

void WebViewController::viewDidLoad() {
  Dispatch::preconditionMainThread("WebViewController");
  NSViewController::viewDidLoad();
  auto support = WebViewHostServices::current()->pageSupport;
  // Records the colour and appearance at load time as already known to the page, so
  // injectSystemAccentColor and dispatchAppearance send only later differences. This comes before
  // the observer and the first load, which may lead to those comparisons.
  lastInjectedAccentColor_ = support ? support->accentColorText() : std::nullopt;
  lastDispatchedAppearance_ = appearanceOf(*webView());
  observeAppearanceChanges();
  loadFirstPage();
}

// Tells the page of `controller` its view's appearance, unless the page was
// last told the same; a failed request is logged and the page's appearance
// taken as what the view shows now.
Async<void> WebViewController::dispatchAppearance(std::weak_ptr<WebViewController> weak) {
  // The strong reference lasts for the whole coroutine, so the controller is still there when the
  // send finishes or fails.
  auto controller = weak.lock();
  if (!controller) co_return;
  auto current = appearanceOf(*controller->webView());
  if (controller->lastDispatchedAppearance_ == current) co_return;
  // Recorded before the send, so that a change during the wait is compared with what is being
  // sent. Say the page was light and dark is on its way when the view turns light again: light
  // differs from dark and is sent. If this were recorded afterwards, light would equal the old
  // value and the page would stay dark.
  controller->lastDispatchedAppearance_ = current;
  try {
    auto sending = IPCClient{}.frontend.general.updateWindowAppearance(
        IPCComponent::frontend(controller->webViewId()), GeneralUpdateWindowAppearanceRequestInput{current});
    co_await std::move(sending);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Failed to dispatch appearance update to web view", error.clone(),
                       std::nullopt, in("observeAppearanceChanges()"));
    controller->lastDispatchedAppearance_ = appearanceOf(*controller->webView());
  }
}

void WebViewController::observeAppearanceChanges() {
  Dispatch::preconditionMainThread("WebViewController");
  // Ends any earlier observation, so calling this twice does not report each change twice.
  if (appearanceObservation_) appearanceObservation_->invalidate();
  appearanceObservation_ = webView()->observeEffectiveAppearance(
      [weak = weakController()](const std::shared_ptr<const AppKit::NSAppearance>& oldValue,
                                const std::shared_ptr<const AppKit::NSAppearance>& newValue) {
        // Appearances that differ in other ways but are equally dark are ignored, and so is a
        // change with no appearance on either side. The task reads the view's appearance afresh,
        // so it sends the latest one, not newValue.
        if (darkness(oldValue) == darkness(newValue)) return;
        MainActor::startTask([weak] { return dispatchAppearance(weak); });
      });
}

void WebViewController::loadFirstPage() {
  // The reset comes before the request, so nothing the new load reports is overwritten by the
  // starting state.
  restartPage();
  auto url = appendingQueryItems(productionURL(webViewId()), options_.queryItems);
  webView()->loadRequest(Foundation::URLRequest(url, Foundation::URLRequestCachePolicy::useProtocolCachePolicy, 60.0));
}

Async<bool> WebViewController::loadIfNeeded(WebView::LoadState minimum, Duration limit) {
  Dispatch::preconditionMainThread("WebViewController");
  auto page = webView();
  // Must be built exactly as in loadFirstPage; if the two differed, each call would load the page
  // again.
  auto expected = appendingQueryItems(productionURL(webViewId()), options_.queryItems);
  // A view with no address yet, or one that has moved to another, is loaded from the start. If the
  // address already matches, the current load is kept and only waited for.
  if (page->url() != expected) loadFirstPage();
  // The wait is registered after loadFirstPage, whose restartPage would otherwise cancel it. The
  // local reference to the view is then dropped, so this coroutine does not hold the view through
  // the wait.
  auto waiting = page->waitForLoadState(minimum, limit);
  page.reset();
  co_return co_await std::move(waiting);
}

// Tells whether the page's process belongs to a pool other than the current shared one, as after
// the shared pool is rotated or replaced. A configuration without a pool counts as no.
bool WebViewController::runsInOtherPool() {
  auto own = WebKitPrivate::processPool(*webView()->configuration());
  if (!own) return false;
  try {
    return own != sharedWebProcessPool();
  } catch (const Foundation::Error&) {
    // The shared pool was never made: only a pending replacement counts.
    return false;
  }
}

void WebViewController::webViewWebContentProcessDidTerminate(WebKit::WKWebView& /*webView*/) {
  Dispatch::preconditionMainThread("WebViewController");
  auto services = WebViewHostServices::current();
  auto page = webView();
  ContentProcessTerminationFacts facts;
  // A hook that is not set counts as "no", here and for the pending replacement window below.
  facts.applicationIsTerminating = services->isApplicationTerminating && services->isApplicationTerminating();
  // Read before it is cleared on the next line. The mark covers a single termination, so a later
  // crash of the same view is not mistaken for an expected one. While the application quits it is
  // left as it is.
  facts.expectedTermination = page->expectsContentProcessTermination();
  if (!facts.applicationIsTerminating) page->setExpectsContentProcessTermination(false);
  facts.replacementMainWindowPending =
      services->isReplacementMainWindowPending && services->isReplacementMainWindowPending();
  // The pools are compared only when neither quitting nor an expected end already explains the
  // termination.
  facts.runsInOtherPool = !facts.applicationIsTerminating && !facts.expectedTermination && runsInOtherPool();
  // The first two outcomes return and leave the page ended. The other two go on to the reload
  // below and differ only in whether a warning is submitted.
  switch (decideContentProcessTermination(facts)) {
    case ContentProcessTermination::whileQuitting:
      Log::logger::debug(Log::Domains::App{}, "WebView content process terminated while app termination is in progress",
                         nullptr, false, in(kTerminated));
      return;
    case ContentProcessTermination::expectedByReset:
      Log::logger::debug(Log::Domains::App{}, "Process terminated by the main window reset task", nullptr, false,
                         in(kTerminated));
      return;
    case ContentProcessTermination::reportAndReload:
      Log::logger::warning(Log::Domains::App{}, "WebView content process terminated, reloading...", nullptr,
                           Log::Submission{"app", "macos", "webview", "process", "terminated"}, in(kTerminated));
      break;
    case ContentProcessTermination::reloadQuietly:
      break;
  }
  // The new process starts with an empty page, so old waiters, load state and the focus
  // preparation mark are cleared before reloading.
  restartPage();
  page->reload();
}

// Only records the hang; the page is neither reloaded nor reset. For the replacement view of a
// window reset the record is a debug one without a submission.
void WebViewController::_webViewWebProcessDidBecomeUnresponsive(WebKit::WKWebView& /*webView*/) {
  Dispatch::preconditionMainThread("WebViewController");
  auto services = WebViewHostServices::current();
  std::string id(rawValue(webViewId()));
  auto metadata = [id](Log::MessageEvent& event) { event.metadata().set("ID", id); };
  if (services->isReplacementMainWebView && services->isReplacementMainWebView(*this)) {
    Log::logger::debug(Log::Domains::App{}, "Replacement web content process unresponsive during main window reset",
                       nullptr, false, metadata, in(kUnresponsive));
    return;
  }
  Log::logger::warning(Log::Domains::App{}, "WebView content process became unresponsive", nullptr,
                       Log::Submission{"app", "macos", "webview", "process", "unresponsive"}, metadata,
                       in(kUnresponsive));
}

Async<void> WebViewController::prepareInitialRevealFocusIfNeeded() {
  Dispatch::preconditionMainThread("WebViewController");
  // The mark is cleared by restartPage, so the preparation runs at most once for each page start,
  // not once for the controller's life.
  if (didPrepareInitialRevealFocus_) co_return;
  // Set before the wait, so that a second call meanwhile does nothing.
  didPrepareInitialRevealFocus_ = true;
  // Keeps the controller alive across the wait, since its page identifier is read afterwards for
  // the log.
  auto self = sharedController();
  auto page = webView();
  std::weak_ptr<WebView> weakPage = page;
  page.reset();
  auto evaluate = [weakPage](Continuation<std::optional<Foundation::AnyError>> continuation) {
    auto view = weakPage.lock();
    // The continuation must be resumed on this path too, or the caller would wait for ever. A view
    // that has gone is treated as success with nothing to report.
    if (!view) {
      continuation.resume(std::optional<Foundation::AnyError>());
      return;
    }
    // The optional call makes the script do nothing on a page that does not define the function.
    view->evaluateJavaScript(
        "window.__tolvanePrepareInitialRevealFocus?.();",
        [continuation](const std::optional<WebKit::ScriptValue>&, const std::optional<Foundation::NSError>& error) {
          continuation.resume(error ? std::optional<Foundation::AnyError>(error->clone())
                                    : std::optional<Foundation::AnyError>());
        });
  };
  auto waiting = withCheckedContinuation<std::optional<Foundation::AnyError>>("prepareInitialRevealFocusIfNeeded()",
                                                                              std::move(evaluate));
  auto error = co_await std::move(waiting);
  // The outer test is for an error being present, the inner one for it holding a value. A failure
  // is only logged, so the caller carries on with the reveal.
  if (error && *error) {
    std::string id(rawValue(self->webViewId()));
    std::string description = (*error)->localizedDescription();
    Log::logger::debug(
        Log::Domains::App{}, "Initial reveal focus preparation failed", nullptr, false,
        [&id, &description](Log::MessageEvent& event) {
          event.metadata().set("webViewId", id);
          event.metadata().set("error", description);
        },
        in("prepareInitialRevealFocusIfNeeded()"));
  }
}

void WebViewController::removeSentryLoadTracingScript() {
  Dispatch::preconditionMainThread("WebViewController");
  // Taking the script out of the member makes a second call, or one for a controller built without
  // trace context, return at once.
  auto script = std::exchange(sentryLoadTracingScript_, nullptr);
  if (!script) return;
  auto page = webView();
  auto content = page->configuration()->userContentController();
  auto scripts = content->userScripts();
  // WebKit's content controller has no call to remove a single user script, so all are removed and
  // the others put back in their order. With scripts A, S, B and S the tracing script, A and B
  // remain. The list has to be read before this line.
  content->removeAllUserScripts();
  for (auto& kept : scripts) {
    if (kept != script) content->addUserScript(kept);
  }
  std::weak_ptr<WebView> weakPage = page;
  // Removing the user script affects later loads only; the page already loaded still has the
  // value, so it is cleared there by a script. The view is held weakly, and if it has gone there
  // is nothing to clear.
  MainActor::startTask([weakPage]() -> Async<void> {
    if (auto view = weakPage.lock()) {
      // The page's copy of the trace context goes; the outcome is ignored.
      view->callAsyncJavaScript(
          "window.sentry ? window.sentry.load = undefined : undefined;", {}, std::nullopt,
          WebKit::WKContentWorld::page(),
          [](const std::optional<WebKit::ScriptValue>&, const std::optional<Foundation::NSError>&) {});
    }
    co_return;
  });
}

}  // namespace tolvane
