#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebKit/ScriptValue.hpp"
#include "WebKit/WKContentWorld.hpp"
#include "WebKit/WKFrameInfo.hpp"
#include "WebKit/WKUserScript.hpp"

namespace WebKit {

class WKScriptMessageHandler;
class WKScriptMessageHandlerWithReply;
class WKWebView;

// One message that a page posted to a named handler
// (`window.webkit.messageHandlers.<name>.postMessage(body)`): the handler's
// name, the body, the frame that posted it, the content world it was
// posted from and the web view (held weakly: it may close while the message
// is handled).
struct WKScriptMessage {
  std::string name;
  ScriptValue body;
  WKFrameInfo frameInfo{};
  WKContentWorld world = WKContentWorld::page();
  std::weak_ptr<WKWebView> webView{};
};

// Answers one message of a handler with reply, once: a value (or nothing,
// which the page sees as `undefined`) or an error text, with which the
// page's promise is rejected (`Error(text)`). A second call is ignored; a
// reply handler dropped without an answer rejects the promise, so no page
// waits forever.
using WKScriptReplyHandler = std::function<void(std::optional<ScriptValue> reply, std::optional<std::string> error)>;

// The scripts and message handlers of the web views that share it: the
// user scripts (injected at each load, in the order added) and the handlers
// by (name, content world). Handlers are held strongly, as the platform
// does. Main thread only. Web views read it at each load and are told when
// the handlers change (`addChangeObserver`).
class WKUserContentController {
 public:
  WKUserContentController() = default;
  WKUserContentController(const WKUserContentController&) = delete;
  WKUserContentController& operator=(const WKUserContentController&) = delete;

  // --- User scripts -----------------------------------------------------
  const std::vector<std::shared_ptr<WKUserScript>>& userScripts() const { return userScripts_; }
  void addUserScript(std::shared_ptr<WKUserScript> script);
  void removeAllUserScripts();

  // --- Message handlers -------------------------------------------------
  // A name taken twice in one world raises "NSInvalidArgumentException",
  // as the platform does.
  void addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler, std::string name);
  void addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler, WKContentWorld world, std::string name);
  void addScriptMessageHandlerWithReply(std::shared_ptr<WKScriptMessageHandlerWithReply> handler, WKContentWorld world,
                                        std::string name);
  void removeScriptMessageHandler(const std::string& name);
  void removeScriptMessageHandler(const std::string& name, const WKContentWorld& world);
  void removeAllScriptMessageHandlers();

  // One registered handler, as the web views and the backend see it.
  struct Registration {
    std::string name;
    WKContentWorld world = WKContentWorld::page();
    std::shared_ptr<WKScriptMessageHandler> handler;            // without reply
    std::shared_ptr<WKScriptMessageHandlerWithReply> replying;  // with reply
    bool withReply() const { return replying != nullptr; }
  };
  const std::vector<Registration>& registrations() const { return registrations_; }
  const Registration* registration(const std::string& name, const WKContentWorld& world) const;

  // Told after every change of the handlers; a web view registers itself
  // (held weakly through the closure's own capture).
  void addChangeObserver(std::function<bool()> observer);

 private:
  void addRegistration(Registration registration);
  void notifyChanged();

  std::vector<std::shared_ptr<WKUserScript>> userScripts_;
  std::vector<Registration> registrations_;
  // Each returns false once its web view is gone; it is dropped then.
  std::vector<std::function<bool()>> observers_;
};

// Receives the messages that pages post to the name it is registered under.
// The engine calls it on the main thread; it replies nothing.
class WKScriptMessageHandler {
 public:
  virtual ~WKScriptMessageHandler();
  virtual void userContentController(WKUserContentController& controller, const WKScriptMessage& message) = 0;
};

// Receives the messages of a handler whose `postMessage` returns a promise;
// calls `replyHandler` once, now or later, on the main thread.
class WKScriptMessageHandlerWithReply {
 public:
  virtual ~WKScriptMessageHandlerWithReply();
  virtual void userContentController(WKUserContentController& controller, const WKScriptMessage& message,
                                     WKScriptReplyHandler replyHandler) = 0;
};

}  // namespace WebKit
