#pragma once

#include <string>

#include "CoreFoundation/PropertyList.hpp"

namespace WebKit {

// A value that crossed from a page's script: null, a Boolean, a number, a
// text, a date, an array or a dictionary of such values. The engine bridges
// script values to the platform's property-list kinds, so they share one
// value model.
using ScriptValue = CoreFoundation::PropertyList;

// The object of a web view that holds its script message handlers. Its
// members come with the web view host; handlers only receive it.
class WKUserContentController {
 public:
  WKUserContentController() = default;
  WKUserContentController(const WKUserContentController&) = delete;
  WKUserContentController& operator=(const WKUserContentController&) = delete;
};

// One message that a page posted to a named handler
// (`window.webkit.messageHandlers.<name>.postMessage(body)`).
struct WKScriptMessage {
  std::string name;
  ScriptValue body;
};

// Receives the messages that pages post to the name it is registered under.
// The engine calls it on the main thread; it replies nothing.
class WKScriptMessageHandler {
 public:
  virtual ~WKScriptMessageHandler();
  virtual void userContentController(WKUserContentController& controller, const WKScriptMessage& message) = 0;
};

}  // namespace WebKit
