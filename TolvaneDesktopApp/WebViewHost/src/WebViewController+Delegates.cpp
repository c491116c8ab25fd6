// What the controller answers as its web view's UI and navigation
// delegate: new windows, file choosers, navigation, camera and microphone,
// failed loads. Every handler the engine gives is called exactly once.

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewNavigationPolicy.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"
#include "WebViewController+Log.hpp"

namespace tolvane {

using webview_controller_detail::in;

namespace {

// Both the refusal record and the prompt record carry this name, so all of a capture request's
// records are found under one function.
constexpr std::string_view kMediaFunction =
    "webView(_:requestMediaCapturePermissionFor:initiatedByFrame:type:decisionHandler:)";

// A capture type outside the engine's three.
class UnknownMediaTypeError final : public Foundation::ErrorBase<UnknownMediaTypeError> {
 public:
  std::string typeName() const override { return "TolvaneDesktopApp.UnknownMediaTypeError"; }
};

// The switch has no default, and a value outside the three cases drops to the last return. isKnown
// depends on that fallback text.
std::string_view mediaName(WebKit::WKMediaCaptureType type) {
  switch (type) {
    case WebKit::WKMediaCaptureType::camera:
      return "Camera";
    case WebKit::WKMediaCaptureType::microphone:
      return "Microphone";
    case WebKit::WKMediaCaptureType::cameraAndMicrophone:
      return "Camera & Microphone";
  }
  return "Unknown";
}

// Compares the display name, so a case added to mediaName also gets past the refusal in
// requestMediaCapturePermissionForOrigin. Add one only together with the camera and microphone
// flags there.
bool isKnown(WebKit::WKMediaCaptureType type) { return mediaName(type) != "Unknown"; }

// The uniform type of a file-name extension that conforms to data: the
// declared type of the common extensions, a dynamic type for any other
// extension; nothing for an extension that is no single name or names a
// folder bundle.
std::optional<std::string> dataTypeForExtension(const std::string& extension) {
  // Keys are lower case because the lookup uses the lowered extension; an upper-case key would
  // never match.
  static const std::map<std::string, std::string, std::less<>> kDeclared = {
      {"csv", "public.comma-separated-values-text"},
      {"gif", "com.compuserve.gif"},
      {"heic", "public.heic"},
      {"jpeg", "public.jpeg"},
      {"jpg", "public.jpeg"},
      {"json", "public.json"},
      {"log", "com.apple.log"},
      {"mov", "com.apple.quicktime-movie"},
      {"mp4", "public.mpeg-4"},
      {"pdf", "com.adobe.pdf"},
      {"png", "public.png"},
      {"txt", "public.plain-text"},
      {"zip", "public.zip-archive"},
  };
  static const std::set<std::string, std::less<>> kFolderBundles = {"app", "bundle", "framework", "plugin"};
  // Turns away "", "tar.gz" and "a/b", which are not one plain extension. The caller skips such
  // entries and goes on with the rest.
  if (extension.empty() || extension.find_first_of("/.\\") != std::string::npos) return std::nullopt;
  auto lower = extension;
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (kFolderBundles.count(lower) > 0) return std::nullopt;
  if (auto found = kDeclared.find(lower); found != kDeclared.end()) return found->second;
  // For example, "PDF" is lowered and found as "com.adobe.pdf", while "Xyz" is in neither table
  // and becomes "dyn.extension.xyz".
  return "dyn.extension." + lower;
}

// The outcome is dropped. Callers have already decided not to show the address in the web view,
// and nothing waits for the browser.
void openInBrowser(const Foundation::URL& url) {
  AppKit::NSWorkspace::shared().open(
      url, AppKit::NSWorkspace::OpenConfiguration{},
      [](const std::optional<AppKit::NSRunningApplication>&, const Foundation::AnyError&) {});
}

// The error is cloned because callers pass a temporary or a caught exception, and neither outlives
// the call that logs it.
void logDenied(WebKit::WKMediaCaptureType type, const Foundation::Error& error) {
  Log::logger::error(
      Log::Domains::App{}, "WebView denied media capture permission", error.clone(), std::nullopt,
      [type](Log::MessageEvent& event) { event.metadata().set("Type", std::string(mediaName(type))); },
      in(kMediaFunction));
}

// The hosts the feedback page may go to: the product's, and the custom
// front end's when one is set (read at each test).
std::vector<std::string> feedbackHosts(const WebViewHostServices& services) {
  // A copy, so that adding the custom host leaves the service's own list as it was.
  auto hosts = services.feedbackHosts;
  auto custom = services.defaults ? services.defaults->value(kApiCustomFrontendURLKey) : std::nullopt;
  if (custom) {
    // A URL can have no host; adding it would put an empty string among the allowed hosts.
    if (!custom->host().empty()) hosts.push_back(custom->host());
  }
  return hosts;
}

}  // namespace

// Returning null tells the engine to make no window. That is the answer for a request without a
// URL, for one aimed at an existing frame, and for an ordinary link, which goes to the browser
// instead. Only a blank document gets a web view of its own, from the portal windows controller.
std::shared_ptr<WebKit::WKWebView> WebViewController::createWebViewWithConfiguration(
    WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
    const WebKit::WKNavigationAction& action, const WebKit::WKWindowFeatures& /*features*/) {
  Dispatch::preconditionMainThread("WebViewController");
  const auto& url = action.request.url;
  if (!url) return nullptr;
  if (action.targetFrame) return nullptr;
  // A prefix test, so "about:blank#menu" counts as a portal as well as plain "about:blank".
  if (url->absoluteString().starts_with("about:blank")) {
    // WebKit requires the returned view to be built with the configuration it supplied, so that
    // object is handed on and not replaced by a new one.
    return portalWindowsController()->makePortalWindow(webView, std::move(configuration), action);
  }
  openInBrowser(*url);
  return nullptr;
}

void WebViewController::runOpenPanelWithParameters(
    WebKit::WKWebView& webView, const WebKit::WKOpenPanelParameters& parameters, const WebKit::WKFrameInfo& /*frame*/,
    std::function<void(std::optional<std::vector<Foundation::URL>>)> completionHandler) {
  Dispatch::preconditionMainThread("WebViewController");
  // The handler is answered even when choosing files is turned off; an empty optional is the same
  // answer as a cancelled panel.
  if (!options_.allowBrowserFileSelection) {
    completionHandler(std::nullopt);
    return;
  }
  auto panel = AppKit::NSOpenPanel::openPanel();
  panel->canChooseFiles = true;
  panel->canChooseDirectories = parameters.allowsDirectories;
  panel->canCreateDirectories = false;
  panel->allowsMultipleSelection = parameters.allowsMultipleSelection;
  panel->showsHiddenFiles = false;
  panel->isExtensionHidden = false;
  // An extension without a data type adds nothing to the filter. With ["png", "app"] the panel
  // gets only "public.png".
  for (const auto& extension : options_.allowedBrowserFileSelectionExtensions) {
    if (auto type = dataTypeForExtension(extension)) panel->allowedContentTypes.push_back(*type);
  }
  auto window = webView.window();
  // The task owns the panel, the window and the handler, and does not touch the webView reference,
  // which need not outlive this call.
  MainActor::startTask([panel, window, completionHandler = std::move(completionHandler)]() -> Async<void> {
    // A view outside any window has nothing to carry a sheet, so the panel runs as an
    // application-modal dialog and the answer is ready when runModal returns.
    if (!window) {
      auto response = panel->runModal();
      completionHandler(response == AppKit::NSModalResponseOK ? std::optional(panel->urls()) : std::nullopt);
      co_return;
    }
    // The sheet goes on the window (this desktop's windows carry no
    // attached sheets of their own).
    auto host = window;
    auto answered = [panel, host](Continuation<AppKit::NSModalResponse> continuation) {
      panel->beginSheetModalForWindow(
          host, [continuation](AppKit::NSModalResponse response) { continuation.resume(response); });
    };
    // Turns the sheet's callback into something the task can await. The continuation must be
    // resumed exactly once, which the sheet's single completion does.
    auto waiting = withCheckedContinuation<AppKit::NSModalResponse>("runOpenPanel", std::move(answered));
    auto response = co_await std::move(waiting);
    completionHandler(response == AppKit::NSModalResponseOK ? std::optional(panel->urls()) : std::nullopt);
  });
}

void WebViewController::decidePolicyForNavigationAction(
    WebKit::WKWebView& /*webView*/, const WebKit::WKNavigationAction& action,
    std::function<void(WebKit::WKNavigationActionPolicy)> decisionHandler) {
  Dispatch::preconditionMainThread("WebViewController");
  auto weak = weakController();
  // The action is copied since the task may outlast the engine's reference. The controller is held
  // weakly, and if it is gone the navigation is cancelled so that the handler still gets its
  // answer.
  MainActor::startTask([weak, action, decisionHandler = std::move(decisionHandler)]() -> Async<void> {
    auto policy = WebKit::WKNavigationActionPolicy::cancel;
    auto controller = weak.lock();
    if (!controller) {
      decisionHandler(policy);
      co_return;
    }
    // Navigation inside a subframe skips the policy. An action with no target frame, such as a
    // link for a new window, does not match here and is judged by the policy like a main-frame
    // one.
    if (action.targetFrame && !action.targetFrame->isMainFrame) {
      decisionHandler(WebKit::WKNavigationActionPolicy::allow);
      co_return;
    }
    auto services = WebViewHostServices::current();
    auto page = controller->webViewId();
    auto decision = WebViewNavigationPolicy::decide(action.navigationType, action.request.url, page,
                                                    productionURL(page), feedbackHosts(*services));
    switch (decision) {
      case WebViewNavigationPolicy::Decision::openExternallyAndCancel:
        // The URL is dereferenced unchecked, so the policy must give this decision only for an
        // action that has one.
        openInBrowser(*action.request.url);
        break;
      case WebViewNavigationPolicy::Decision::allowAndRestart:
        // The load state is reset before the engine is told to go on, so the new page starts from
        // a fresh state. The plain allow case leaves load state and waiters alone.
        controller->restartPage();
        policy = WebKit::WKNavigationActionPolicy::allow;
        break;
      case WebViewNavigationPolicy::Decision::allow:
        policy = WebKit::WKNavigationActionPolicy::allow;
        break;
      // The policy already holds cancel from its initial value.
      case WebViewNavigationPolicy::Decision::cancel:
        break;
    }
    decisionHandler(policy);
  });
}

void WebViewController::requestMediaCapturePermissionForOrigin(
    WebKit::WKWebView& /*webView*/, const WebKit::WKSecurityOrigin& origin, const WebKit::WKFrameInfo& frame,
    WebKit::WKMediaCaptureType type, std::function<void(WebKit::WKPermissionDecision)> decisionHandler) {
  Dispatch::preconditionMainThread("WebViewController");
  // Only the page itself may capture: its main frame, with the bundle
  // page's own origin (portal documents inherit it).
  auto pageURL = productionURL(webViewId());
  bool ownOrigin = frame.isMainFrame && origin.protocol == pageURL.scheme() && origin.host == pageURL.host();
  if (!ownOrigin) {
    logDenied(type, CommonError(Log::Domains::App{}, "Media capture was requested by a frame of another origin"));
    decisionHandler(WebKit::WKPermissionDecision::deny);
    return;
  }
  // Must come before the flags below: they are worked out by exclusion, so an unknown type would
  // count as both camera and microphone.
  if (!isKnown(type)) {
    logDenied(type, UnknownMediaTypeError());
    decisionHandler(WebKit::WKPermissionDecision::deny);
    return;
  }
  // For microphone alone, camera is false and microphone true; for the combined type both are
  // true.
  bool camera = type != WebKit::WKMediaCaptureType::microphone;
  bool microphone = type != WebKit::WKMediaCaptureType::camera;
  // A device that was not asked for passes its half of the test. With microphone alone, the
  // camera's permission is not looked at, and a granted microphone answers at once without a
  // prompt.
  if ((!camera || SystemPermission::camera.isGranted()) && (!microphone || SystemPermission::microphone.isGranted())) {
    decisionHandler(WebKit::WKPermissionDecision::grant);
    return;
  }
  Log::logger::debug(
      Log::Domains::App{}, "WebView requested media capture permission", nullptr, false,
      [type](Log::MessageEvent& event) { event.metadata().set("Type", std::string(mediaName(type))); },
      in(kMediaFunction));
  // The task captures values only, not the controller, so the engine gets its decision even if the
  // controller goes away while a prompt is open.
  MainActor::startTask([type, camera, microphone, decisionHandler = std::move(decisionHandler)]() -> Async<void> {
    auto decision = WebKit::WKPermissionDecision::grant;
    try {
      // The prompts come one after the other, camera first. If the camera's request throws, the
      // microphone is not asked for.
      if (camera) {
        auto asking = SystemPermission::camera.request();
        co_await std::move(asking);
      }
      if (microphone) {
        auto asking = SystemPermission::microphone.request();
        co_await std::move(asking);
      }
      // A request returns once the prompt is answered, whatever the
      // answer: a refusal at the prompt is a denial too.
      bool granted = (!camera || SystemPermission::camera.isGranted()) &&
                     (!microphone || SystemPermission::microphone.isGranted());
      // Thrown into the handler just below, so a refusal at the prompt and a failed request are
      // logged and denied by the same code.
      if (!granted) throw SystemPermission::Error(SystemPermission::Error::Case::permissionDenied);
    } catch (const Foundation::Error& error) {
      logDenied(type, error);
      decision = WebKit::WKPermissionDecision::deny;
    }
    decisionHandler(decision);
  });
}

// Covers a load that failed before its content was committed. It is only logged here; load state
// and waiters stay as they are.
void WebViewController::didFailProvisionalNavigation(WebKit::WKWebView& /*webView*/,
                                                     const WebKit::WKNavigation* /*navigation*/,
                                                     const Foundation::NSError& error) {
  Dispatch::preconditionMainThread("WebViewController");
  Log::logger::error(Log::Domains::App{}, "Provisional navigation failed", error.clone(), std::nullopt,
                     in("webView(_:didFailProvisionalNavigation:withError:)"));
}

// The counterpart for a load that failed after its content had begun to arrive; again only a
// record is made.
void WebViewController::didFailNavigation(WebKit::WKWebView& /*webView*/, const WebKit::WKNavigation* /*navigation*/,
                                          const Foundation::NSError& error) {
  Dispatch::preconditionMainThread("WebViewController");
  Log::logger::error(Log::Domains::App{}, "Navigation failed", error.clone(), std::nullopt,
                     in("webView(_:didFail:withError:)"));
}

}  // namespace tolvane
