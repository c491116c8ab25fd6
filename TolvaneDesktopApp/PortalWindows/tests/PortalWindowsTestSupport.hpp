#pragma once

// The portal windows' test desktop: the web view host's scripted pages over
// virtual time, the default world (a 1512 × 982 screen at the origin first)
// and the application over its window server.
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSApplication.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {

class PortalWindowsFixture : public WebViewHostFixture {
 protected:
  PortalWindowsFixture() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    installApplication();
    runUntilIdle();
  }

  // A web view with a configuration of its own and its scripted page made.
  std::shared_ptr<WebKit::WKWebView> makeWebView(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration = {}) {
    if (!configuration) configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    return onMain([&configuration] {
      auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
      view->pagePort();
      return view;
    });
  }
  // The scripted page of `view`.
  static std::shared_ptr<ScriptedPage> pageOf(WebKit::WKWebView& view) {
    return std::static_pointer_cast<ScriptedPage>(view.pagePort());
  }
  // The scripts `view`'s page was asked to evaluate that equal `script`.
  std::size_t evaluations(WebKit::WKWebView& view, std::string_view script) {
    return onMain([&] {
      std::size_t count = 0;
      for (const auto& source : pageOf(view)->evaluated()) count += source == script ? 1 : 0;
      return count;
    });
  }
  // Makes every script of `view`'s page fail from now on.
  void failScripts(WebKit::WKWebView& view) {
    onMain([&] { pageOf(view)->error = Foundation::NSError("WKErrorDomain", 4, {}); });
  }
};

}  // namespace tolvane::testing
