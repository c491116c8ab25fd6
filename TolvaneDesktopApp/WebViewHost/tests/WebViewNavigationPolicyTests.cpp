/*
 * Checks the navigation policy as plain functions of their arguments, with no web view involved.
 * One test group asks whether a URL counts as the window's own page; the other maps a navigation
 * type and an optional URL to a decision, which builds on that page test.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewNavigationPolicy.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using WebViewNavigationPolicy::Decision;
using WebViewNavigationPolicy::NavigationType;

// The page address and host list are passed into the calls, so results do not depend on where the
// tests run.
const auto kPage = *Foundation::URL::fromString("file:///opt/Tolvane/frontend/main-window.html");
const std::vector<std::string> kFeedbackHosts = {"tolvane.example", "tlv.example"};

TEST(WebViewNavigationPolicyTests, onlyTheBundlePageIsThePage) {
  struct Case {
    const char* url;
    bool isPage;
  };
  // A query is ignored and a single trailing slash is tolerated, but a second slash, a fragment,
  // another file in the same folder or another scheme makes it a different page.
  const Case cases[] = {
      {"file:///opt/Tolvane/frontend/main-window.html", true},
      {"file:///opt/Tolvane/frontend/main-window.html?route=notes&x=1", true},
      {"file:///opt/Tolvane/frontend/main-window.html/", true},
      {"file:///opt/Tolvane/frontend/main-window.html//", false},
      {"file:///opt/Tolvane/frontend/main-window.html#settings", false},
      {"file:///opt/Tolvane/frontend/notes-window.html", false},
      {"https://tolvane.example/main-window.html", false},
  };
  for (const auto& c : cases) {
    auto url = *Foundation::URL::fromString(c.url);
    EXPECT_EQ(WebViewNavigationPolicy::isPageURL(url, FrontendIdentifier::main, kPage, kFeedbackHosts), c.isPage)
        << c.url;
  }
}

TEST(WebViewNavigationPolicyTests, theFeedbackPageMayGoToTheProductsHosts) {
  auto website = *Foundation::URL::fromString("https://tolvane.example/pricing");
  auto other = *Foundation::URL::fromString("https://elsewhere.example/");
  EXPECT_TRUE(WebViewNavigationPolicy::isPageURL(website, FrontendIdentifier::feedback, kPage, kFeedbackHosts));
  EXPECT_FALSE(WebViewNavigationPolicy::isPageURL(other, FrontendIdentifier::feedback, kPage, kFeedbackHosts));
  // The same host list is passed for the main window and has no effect there; it counts for the
  // feedback page alone.
  EXPECT_FALSE(WebViewNavigationPolicy::isPageURL(website, FrontendIdentifier::main, kPage, kFeedbackHosts));
}

TEST(WebViewNavigationPolicyTests, decisions) {
  struct Case {
    NavigationType type;
    std::optional<const char*> url;
    Decision decision;
  };
  const char* own = "file:///opt/Tolvane/frontend/main-window.html";
  // Type and URL decide together: the page's own address is opened externally for a link, restarts
  // for a reload and is simply allowed otherwise. Foreign addresses are cancelled unless a link
  // led there, and so is a navigation without a URL.
  const Case cases[] = {
      {NavigationType::linkActivated, "https://elsewhere.example/", Decision::openExternallyAndCancel},
      // The link rule comes before the page test.
      {NavigationType::linkActivated, own, Decision::openExternallyAndCancel},
      {NavigationType::reload, own, Decision::allowAndRestart},
      {NavigationType::other, own, Decision::allow},
      {NavigationType::formSubmitted, own, Decision::allow},
      {NavigationType::other, "https://elsewhere.example/", Decision::cancel},
      {NavigationType::backForward, "file:///opt/Tolvane/frontend/other.html", Decision::cancel},
      {NavigationType::other, std::nullopt, Decision::cancel},
  };
  for (const auto& c : cases) {
    // The missing URL must stay nullopt and not be dereferenced. An address that failed to parse
    // would also end up as nullopt.
    auto url = c.url ? Foundation::URL::fromString(*c.url) : std::nullopt;
    EXPECT_EQ(WebViewNavigationPolicy::decide(c.type, url, FrontendIdentifier::main, kPage, kFeedbackHosts), c.decision)
        << c.url.value_or("(none)") << " " << static_cast<int>(c.type);
  }
}

}  // namespace
}  // namespace tolvane
