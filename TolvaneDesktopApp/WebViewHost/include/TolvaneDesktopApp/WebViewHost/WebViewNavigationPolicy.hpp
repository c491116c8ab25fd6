#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "WebKit/WKNavigationDelegate.hpp"

namespace tolvane {

// Where a page may go, as its web view controller decides it for a
// navigation of the main frame. Plain values and functions.
namespace WebViewNavigationPolicy {

using NavigationType = WebKit::WKNavigationType;

// What happens to one navigation.
enum class Decision : std::uint8_t {
  // Opened in the user's default browser; the page stays.
  openExternallyAndCancel,
  // Allowed.
  allow,
  // Allowed, and the page's readiness is awaited anew (a reload of the
  // page itself).
  allowAndRestart,
  cancel,
};

// Whether `url` is a page address of `page`, whose bundle file is
// `pageURL`: the two absolute texts without their queries and with one
// trailing "/" removed are equal. The feedback page also accepts any
// address whose host is exactly one of `feedbackHosts`.
bool isPageURL(const Foundation::URL& url, FrontendIdentifier page, const Foundation::URL& pageURL,
               const std::vector<std::string>& feedbackHosts);

// The decision for a navigation of the main frame (or of no frame) of type
// `type` to `url` (none: the request had no address): a followed link opens
// in the browser, whatever its address; anything else is allowed only to a
// page address, and a reload of it restarts the page's readiness.
Decision decide(NavigationType type, const std::optional<Foundation::URL>& url, FrontendIdentifier page,
                const Foundation::URL& pageURL, const std::vector<std::string>& feedbackHosts);

}  // namespace WebViewNavigationPolicy

}  // namespace tolvane
