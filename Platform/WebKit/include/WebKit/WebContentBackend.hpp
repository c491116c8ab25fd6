#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/URLRequest.hpp"
#include "WebKit/ScriptValue.hpp"
#include "WebKit/WKContentWorld.hpp"
#include "WebKit/WKFrameInfo.hpp"
#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKUIDelegate.hpp"
#include "WebKit/WKUserScript.hpp"

// The seam between the web view port and whatever runs pages: a web content
// backend makes one `PagePort` per web view, and tells the web view what its
// page does through the view's `PageClient`. Both sides are main-thread
// only; a backend that runs pages elsewhere hops to the main thread before
// it calls a client.
namespace WebKit {

using NavigationId = std::uint64_t;
using ReplyId = std::uint64_t;
using SchemeTaskId = std::uint64_t;

// A user script as the backend runs it: at each load, before the page's own
// scripts, in order.
struct UserScriptSource {
  std::string source;
  WKUserScriptInjectionTime injectionTime = WKUserScriptInjectionTime::atDocumentStart;
  bool forMainFrameOnly = false;
  ContentWorldId world = WKContentWorld::page().id();

  bool operator==(const UserScriptSource&) const = default;
};

// A message handler name a page sees in `window.webkit.messageHandlers`.
struct MessageHandlerName {
  std::string name;
  ContentWorldId world = WKContentWorld::page().id();
  bool withReply = false;

  bool operator==(const MessageHandlerName&) const = default;
};

// The outcome of a script the host ran: a value (nothing for `undefined`)
// or an error of `WKErrorDomain`. Called once, on the main thread.
using ScriptCompletion =
    std::function<void(std::optional<ScriptValue> result, std::optional<Foundation::NSError> error)>;

// The answers of a custom-scheme task, as they reach the page.
struct SchemeTaskResponse {
  Foundation::URLResponse response;
};
struct SchemeTaskData {
  Foundation::Data data;
};
struct SchemeTaskFinish {};
struct SchemeTaskFailure {
  Foundation::NSError error;
};
using SchemeTaskEvent = std::variant<SchemeTaskResponse, SchemeTaskData, SchemeTaskFinish, SchemeTaskFailure>;

// Whether the page's window shows on a screen (its occlusion state). The
// engine decides what the document reports from it
// (`document.visibilityState`).
enum class PageVisibility { visible, hidden };

// A key-down as the page's `keydown` event carries it, in the document's
// terms: the key's value ("Escape", "a", "A"), its physical key ("Escape",
// "KeyA"), the legacy number (27 for Escape) and the modifiers.
struct PageKeyEvent {
  std::string key;
  std::string code;
  std::int64_t keyCode = 0;
  bool altKey = false;
  bool ctrlKey = false;
  bool metaKey = false;
  bool shiftKey = false;
  bool repeat = false;

  bool operator==(const PageKeyEvent&) const = default;
};

// What happened to a navigation.
struct NavigationStarted {
  NavigationId navigation = 0;
  Foundation::URL url;
};
struct NavigationCommitted {
  NavigationId navigation = 0;
  Foundation::URL url;
};
struct NavigationFinished {
  NavigationId navigation = 0;
};
struct NavigationFailed {
  NavigationId navigation = 0;
  Foundation::NSError error;
  // Whether it failed before the document was committed.
  bool provisional = true;
};
using NavigationEvent = std::variant<NavigationStarted, NavigationCommitted, NavigationFinished, NavigationFailed>;

// What a page's file chooser asks.
struct OpenPanelParameters {
  WKOpenPanelParameters parameters;
  WKFrameInfo frame;
};

// What a page asks to capture, from which origin and frame.
struct MediaCaptureRequest {
  WKSecurityOrigin origin;
  WKFrameInfo frame;
  WKMediaCaptureType type = WKMediaCaptureType::camera;
};

using WindowFeatures = WKWindowFeatures;

// What a backend needs to make a page.
struct PageConfiguration {
  // The process pool's identity (0: the engine's default pool) and whether
  // it keeps all its pages in one content process.
  std::uint64_t processPool = 0;
  bool usesSingleWebProcess = false;
  std::string processDisplayName;
  // Custom schemes the configuration registered (served by the client).
  std::vector<std::string> urlSchemes;
  std::vector<MessageHandlerName> messageHandlers;
  std::string userAgent;
  bool allowFileAccessFromFileURLs = false;
  bool allowUniversalAccessFromFileURLs = false;
  // Set when this page is a window that another page opened.
  std::optional<std::uint64_t> openedPageToken;
};

// One page: made by `WebContentBackend::createPage`. Main thread only.
class PagePort {
 public:
  virtual ~PagePort();

  // Starts a navigation to `url` (after the client's policy decision).
  virtual void load(NavigationId navigation, Foundation::URL url, std::chrono::milliseconds timeout) = 0;
  virtual void reload(NavigationId navigation) = 0;
  virtual void stopLoading() = 0;
  // Used at the next load.
  virtual void setUserScripts(std::vector<UserScriptSource> scripts) = 0;
  // Take effect at once (and for every later load).
  virtual void setMessageHandlers(std::vector<MessageHandlerName> handlers) = 0;
  virtual void setUserAgent(std::string userAgent) = 0;
  virtual void evaluateJavaScript(std::string source, ContentWorldId world, ScriptCompletion completion) = 0;
  // The argument names are JavaScript identifiers (the web view checked).
  virtual void callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, ScriptValue>> arguments,
                                   ContentWorldId world, ScriptCompletion completion) = 0;
  virtual void replyToMessage(ReplyId reply, std::optional<ScriptValue> value, std::optional<std::string> error) = 0;
  virtual void schemeTaskEvent(SchemeTaskId task, SchemeTaskEvent event) = 0;
  // Tells the page whether its window shows: at each change of the window
  // or of its occlusion state.
  virtual void setVisibility(PageVisibility visibility) = 0;
  // A key-down for the page: its `keydown` listeners run, from the focused
  // element up to the window. A port without keyboard input ignores it.
  virtual void keyDown(PageKeyEvent /*event*/) {}
  // `callback` runs once the page has presented its next frame.
  virtual void nextPresentationUpdate(std::function<void()> callback) = 0;
  // Ends the page's content process; the client is told
  // (`pageContentProcessDidTerminate`).
  virtual void terminateContentProcess() = 0;
  // The web view is gone: the page ends without telling the client.
  virtual void close() = 0;
};

// What a page tells its web view. Implemented by `WKWebView`. Main thread.
class PageClient {
 public:
  virtual ~PageClient();

  // `reply` is present for a handler with reply: answer it with
  // `PagePort::replyToMessage`.
  virtual void pageDidReceiveMessage(std::string handler, ScriptValue body, WKFrameInfo frame, ContentWorldId world,
                                     std::optional<ReplyId> reply) = 0;
  // Every navigation of the main frame (the host's loads included) asks
  // first; the page goes on only on allow.
  virtual void pageDecidePolicy(WKNavigationAction action, std::function<void(WKNavigationActionPolicy)> decision) = 0;
  virtual void pageNavigation(NavigationEvent event) = 0;
  // `window.open`: the opened page's web view's port, or nothing when the
  // host refused the window (`action.openedPageToken` names the page).
  virtual std::shared_ptr<PagePort> pageCreateWebView(WKNavigationAction action, WindowFeatures features) = 0;
  // `window.close()`.
  virtual void pageDidClose() = 0;
  virtual void pageStartSchemeTask(SchemeTaskId task, Foundation::URLRequest request) = 0;
  virtual void pageStopSchemeTask(SchemeTaskId task) = 0;
  virtual void pageContentProcessDidTerminate() = 0;
  virtual void pageBecameUnresponsive() = 0;
  virtual void pageRunOpenPanel(OpenPanelParameters parameters,
                                std::function<void(std::optional<std::vector<Foundation::URL>>)> completion) = 0;
  virtual void pageRequestMediaCapture(MediaCaptureRequest request, std::function<void(bool)> decision) = 0;
};

// Runs pages. One per process, installed by the composition root before
// the first web view loads (`install`); without one, pages do not load
// (every navigation fails as not connected, every script with code 1).
class WebContentBackend {
 public:
  virtual ~WebContentBackend();

  virtual std::shared_ptr<PagePort> createPage(PageConfiguration configuration, std::weak_ptr<PageClient> client) = 0;
  // The engine's version text, when the backend has one.
  virtual std::optional<std::string> engineVersion() const = 0;

  // The installed backend; nothing before `install`. Main thread.
  static std::shared_ptr<WebContentBackend> current();
  static void install(std::shared_ptr<WebContentBackend> backend);
};

// The engine version of the installed backend; nothing when none is
// installed or it has none.
std::optional<std::string> engineVersion();

}  // namespace WebKit
