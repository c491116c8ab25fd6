#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Foundation/URLRequest.hpp"
#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKUIDelegate.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"
#include "WebKit/WKWindowVisibilityObserver.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace WebKit {

// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the engine's private name
class _WKInspector;

// A view that shows one page. It keeps a copy of the configuration it was
// made with, owns the page's `PagePort` (made by the installed web content
// backend when the page is first needed) and is that page's `PageClient`:
// it routes the page's messages to the user content controller's handlers,
// asks the navigation and UI delegates (held weakly) and serves custom
// schemes through the configuration's handlers.
//
// Scripts: `evaluateJavaScript` gives the last expression's value (a
// promise or function is code 5); `callAsyncJavaScript` runs `body` as an
// async function of the named arguments and gives the awaited result; an
// argument name that is not a JavaScript identifier is refused with code 1
// before anything runs. A thrown exception is code 4 with the exception's
// text (`String(exception)`) under "WKJavaScriptExceptionMessage".
//
// Private keys: "drawsBackground" ("WKWebView.drawsBackground" in the
// private-interface registry), "inspector" ("WKWebView.inspector"). Private calls:
// `_killWebContentProcessAndResetState`,
// `_doAfterNextPresentationUpdate`.
//
// Made shared (`std::make_shared`, the system's web view derives from it).
// Main thread only, checked at each entry.
class WKWebView : public AppKit::NSView, public PageClient {
 public:
  WKWebView(Foundation::CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration);
  ~WKWebView() override;
  std::string className() const override { return "WKWebView"; }
  // Page content runs top down: the origin is at the top left.
  bool isFlipped() const override { return true; }

  // The web view's own copy of its configuration.
  const std::shared_ptr<WKWebViewConfiguration>& configuration() const { return configuration_; }

  // --- Loading --------------------------------------------------------------
  // The address of the document shown, or of the load the host asked for
  // from the moment it starts (as the platform reports a pending
  // navigation's address); nothing before the first load. A load that fails
  // before it commits shows the committed document's address again.
  const std::optional<Foundation::URL>& url() const { return url_; }
  bool isLoading() const { return loading_; }
  std::shared_ptr<WKNavigation> loadRequest(const Foundation::URLRequest& request);
  std::shared_ptr<WKNavigation> loadFileURL(const Foundation::URL& url, const Foundation::URL& readAccessURL);
  std::shared_ptr<WKNavigation> reload();
  void stopLoading();

  // --- Scripts --------------------------------------------------------------
  void evaluateJavaScript(std::string source, ScriptCompletion completion);
  void evaluateJavaScript(std::string source, std::optional<WKFrameInfo> frame, const WKContentWorld& world,
                          ScriptCompletion completion);
  void callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, ScriptValue>> arguments,
                           std::optional<WKFrameInfo> frame, const WKContentWorld& world, ScriptCompletion completion);
  // Whether `name` may name an argument of `callAsyncJavaScript`: an ASCII
  // JavaScript identifier that is no reserved word (nor "await",
  // "arguments", "eval").
  static bool isJavaScriptIdentifier(std::string_view name);

  // --- Settings -------------------------------------------------------------
  const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
  void setCustomUserAgent(std::optional<std::string> userAgent);
  bool allowsBackForwardNavigationGestures() const { return allowsBackForwardNavigationGestures_; }
  void setAllowsBackForwardNavigationGestures(bool value) { allowsBackForwardNavigationGestures_ = value; }
  bool allowsLinkPreview() const { return allowsLinkPreview_; }
  void setAllowsLinkPreview(bool value) { allowsLinkPreview_ = value; }
  bool isInspectable() const { return inspectable_; }
  void setInspectable(bool value) { inspectable_ = value; }
  // The private "drawsBackground" key's value (true until written).
  bool drawsBackground() const { return drawsBackground_; }

  std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> delegate) {
    navigationDelegate_ = std::move(delegate);
  }
  std::shared_ptr<WKUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(std::weak_ptr<WKUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }

  // --- Private calls ----------------------------------------------------------
  // Ends the page's content process (`-[WKWebView _killWebContentProcessAndResetState]`);
  // the navigation delegate is told. Raises "unrecognized selector" when the
  // registry switches it off.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  void _killWebContentProcessAndResetState();
  // The page's inspector (the private key "inspector" reads it), made on
  // first use and kept for the web view's life.
  std::shared_ptr<_WKInspector> inspector();
  // A picture of the window's content in `rect` (window coordinates;
  // `-[WKWebView _windowSnapshotInRect:withOptions:]`): one bitmap of the
  // rectangle's size, pixel for point; `options` are the window-image
  // options, which the stand-in's picture does not change. Nothing without
  // a window or for an empty or non-finite rectangle. Raises "unrecognized
  // selector" when the registry switches it off.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  std::shared_ptr<AppKit::NSImage> _windowSnapshotInRect(Foundation::CGRect rect, std::uint32_t options);
  // Runs `callback` once the page presented its next frame.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  void _doAfterNextPresentationUpdate(std::function<void()> callback);

  // --- The engine's view of the web view ---------------------------------------
  // The page's port, made on first use by the installed backend (a web
  // view made while none is installed gets a page that loads nothing).
  std::shared_ptr<PagePort> pagePort();
  // Whether the page was made already (a test asks without making it).
  bool hasPage() const { return port_ != nullptr; }

  // --- Dragging (the engine's own drop handling) ---------------------------------
  AppKit::NSDragOperation draggingEntered(AppKit::NSDraggingInfo& info) override;
  AppKit::NSDragOperation draggingUpdated(AppKit::NSDraggingInfo& info) override;
  void draggingExited(AppKit::NSDraggingInfo* info) override;
  bool performDragOperation(AppKit::NSDraggingInfo& info) override;

  // Tells the page whether its window shows now, and hears the window's
  // visibility changes from then on through its visibility observer
  // (`WKWindowVisibilityObserver`; none: hidden).
  void viewDidMoveToWindow() override;
  // What the visibility observer's engine implementations tell the page:
  // whether the window shows (visible and on the active space), or hidden.
  void tellPageWindowVisibility();
  void tellPageHidden();
  // The observer of the window it is in; nothing outside a window.
  std::shared_ptr<WKWindowVisibilityObserver> windowVisibilityObserver() const { return visibilityObserver_; }
  // Hands a key-down to the page (its `keydown` listeners), which takes it.
  void keyDown(const AppKit::NSEvent& event) override;

  // --- PageClient ---------------------------------------------------------------
  void pageDidReceiveMessage(std::string handler, ScriptValue body, WKFrameInfo frame, ContentWorldId world,
                             std::optional<ReplyId> reply) final;
  void pageDecidePolicy(WKNavigationAction action, std::function<void(WKNavigationActionPolicy)> decision) final;
  void pageNavigation(NavigationEvent event) final;
  std::shared_ptr<PagePort> pageCreateWebView(WKNavigationAction action, WindowFeatures features) final;
  void pageDidClose() final;
  void pageStartSchemeTask(SchemeTaskId task, Foundation::URLRequest request) final;
  void pageStopSchemeTask(SchemeTaskId task) final;
  void pageContentProcessDidTerminate() final;
  void pageBecameUnresponsive() final;
  void pageRunOpenPanel(OpenPanelParameters parameters,
                        std::function<void(std::optional<std::vector<Foundation::URL>>)> completion) final;
  void pageRequestMediaCapture(MediaCaptureRequest request, std::function<void(bool)> decision) final;

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  std::shared_ptr<WKWebView> sharedWebView();
  void pushContentState();
  void stopObservingWindow();
  std::shared_ptr<WKNavigation> startNavigation(const Foundation::URL& url, double timeoutSeconds);
  std::shared_ptr<WKNavigation> navigationFor(NavigationId identifier);

  std::shared_ptr<WKWebViewConfiguration> configuration_;
  std::shared_ptr<PagePort> port_;
  // Hears the window the view is in.
  std::shared_ptr<WKWindowVisibilityObserver> visibilityObserver_;
  std::optional<Foundation::URL> url_;
  std::optional<Foundation::URL> committedURL_;
  // The host's load whose address `url_` shows before it commits.
  std::optional<NavigationId> pendingNavigation_;
  bool loading_ = false;
  std::optional<std::string> customUserAgent_;
  bool allowsBackForwardNavigationGestures_ = true;
  bool allowsLinkPreview_ = true;
  bool inspectable_ = false;
  bool drawsBackground_ = true;
  std::shared_ptr<_WKInspector> inspector_;
  std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WKUIDelegate> uiDelegate_;
  std::map<NavigationId, std::shared_ptr<WKNavigation>> navigations_;
  // Live tasks (the handler keeps a task alive while it answers it).
  std::map<SchemeTaskId, std::weak_ptr<WKURLSchemeTask>> schemeTasks_;
  NavigationId nextNavigation_ = 1;
};

// The private-interface registry with the engine's classes and entries
// declared (AppKit's registry; call this before switching a WebKit entry).
AppKit::PrivateApi& privateApi();

// The key-down as the page sees it (`PageKeyEvent`): the named keys of the
// platform's key codes (Escape, Return, Tab, Space, the arrows, …), letters
// and digits by their physical key, any other key by the text it typed.
PageKeyEvent pageKeyEvent(const AppKit::NSEvent& event);

}  // namespace WebKit
