/*
 * Decides what a web view does with a navigation, from its type, its address and the page the view
 * belongs to. The functions keep no state. The order of the checks in decide matters: a followed
 * link is sent outside before its address is compared with the page.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewNavigationPolicy.hpp"

#include <algorithm>

#include "TolvaneFoundation/URL+Query.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::WebViewNavigationPolicy {

namespace {
std::string comparable(const Foundation::URL& url) {
  // The query is removed first, so that in "/page/?a=1" the slash is at the end when it is
  // trimmed.
  return std::string(trimmingTrailingSlash(strippingQueries(url).absoluteString()));
}
}  // namespace

bool isPageURL(const Foundation::URL& url, FrontendIdentifier page, const Foundation::URL& pageURL,
               const std::vector<std::string>& feedbackHosts) {
  if (page == FrontendIdentifier::feedback) {
    auto host = url.host();
    // The whole host has to equal an entry, so a subdomain needs an entry of its own.
    if (!host.empty() && std::find(feedbackHosts.begin(), feedbackHosts.end(), host) != feedbackHosts.end()) {
      return true;
    }
  }
  return comparable(url) == comparable(pageURL);
}

Decision decide(NavigationType type, const std::optional<Foundation::URL>& url, FrontendIdentifier page,
                const Foundation::URL& pageURL, const std::vector<std::string>& feedbackHosts) {
  if (!url) return Decision::cancel;
  // A followed link leaves the page, even to the page's own address.
  if (type == NavigationType::linkActivated) return Decision::openExternallyAndCancel;
  if (!isPageURL(*url, page, pageURL, feedbackHosts)) return Decision::cancel;
  return type == NavigationType::reload ? Decision::allowAndRestart : Decision::allow;
}

}  // namespace tolvane::WebViewNavigationPolicy
