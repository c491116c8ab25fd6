/*
 * Wraps two private web view calls, killing the content process and reading the inspector, for
 * callers on the main actor. An absent private interface gives a CommonError that is marked never
 * to be submitted.
 */
#include "TolvaneDesktopApp/WebViewHost/WKWebView+PrivateCalls.hpp"

#include <any>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/_WKInspector.hpp"

namespace tolvane::WKWebView {

// The call is tried only when the engine has the method. A failure inside the call is replaced by
// the same error, so callers handle one error and do not see the cause.
void killWebContentProcessAndResetState(WebKit::WKWebView& webView) {
  MainActor::preconditionIsolated();
  auto refuse = [] {
    throw CommonError(Log::Domains::App{}, "Unable to kill web content process", ErrorSubmission::never);
  };
  if (!WebKit::privateApi().isPresent("-[WKWebView _killWebContentProcess]")) refuse();
  try {
    catchingNSException([&webView] { webView._killWebContentProcess(); });
  } catch (...) {
    refuse();
  }
}

std::shared_ptr<WebKit::_WKInspector> inspector(WebKit::WKWebView& webView) {
  MainActor::preconditionIsolated();
  // An exception from the key lookup itself reaches the caller unchanged; only the checks below
  // give the CommonError.
  auto value = catchingNSException([&webView] { return webView.valueForKey("inspector"); });
  // The pointer form of any_cast gives null for another type instead of throwing, so a wrong type,
  // an empty pointer and a missing protocol share one error.
  const auto* object = std::any_cast<std::shared_ptr<WebKit::_WKInspector>>(&value);
  // The object answers the protocol only where the engine lets it be added.
  if (object == nullptr || !*object || !WebKit::privateApi().isPresent(WebKit::kInspectorProtocol)) {
    throw CommonError(Log::Domains::App{}, "Failed to add _WKInspector protocol to inspector instance.",
                      ErrorSubmission::never);
  }
  return *object;
}

}  // namespace tolvane::WKWebView
