#pragma once

#include <memory>

namespace WebKit {
class WKWebView;
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the engine's private name
class _WKInspector;
}  // namespace WebKit

// The engine's private web view calls that the window controller and the
// inspector requests make, with the engine's raised exceptions turned into
// thrown errors of the application's domain. Main actor only.
namespace tolvane::WKWebView {

// `_killWebContentProcessAndResetState()`: ends the web view's content
// process through the private call. Throws "Unable to kill web content
// process" when the engine lacks the call or the call raises.
void killWebContentProcessAndResetState(WebKit::WKWebView& webView);

// `_inspector`: the web view's private inspector (its key "inspector"),
// taken as the private `_WKInspector` protocol. Throws "Failed to add
// _WKInspector protocol to inspector instance." when the object does not
// answer it (and it cannot be added), and the engine's error when the key
// cannot be read.
std::shared_ptr<WebKit::_WKInspector> inspector(WebKit::WKWebView& webView);

}  // namespace tolvane::WKWebView
