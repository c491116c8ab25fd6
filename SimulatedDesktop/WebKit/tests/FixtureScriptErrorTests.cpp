/*
 * Checks that a script error nobody took fails a desktop test at its end, and that a taken one
 * does not. The tests build the fixture by hand as a local object, so its destructor falls inside
 * the code being watched.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "WebKit/WKWebView.hpp"

namespace SimulatedDesktop {
namespace {

// A desktop test of its own, run inside a plain test so that its end can
// be watched.
class PageWithBrokenUserScript : public testing::DesktopFixture {
 public:
  // Only there so that the class can be built by hand; testing::Test leaves it pure virtual.
  void TestBody() override {}
  void loadBrokenPage(bool takeErrors) {
    webContent().setFrontendRoot(TOLVANE_TEST_PAGES);
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    // The string literal is never closed, so the script cannot be parsed.
    configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
        "window.x = ';", WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
    auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
    view->loadRequest(Foundation::URLRequest(
        Foundation::URL::fileURL((std::filesystem::path(TOLVANE_TEST_PAGES) / "index.html").string())));
    runUntilIdle();
    if (takeErrors) takeScriptErrors();
  }
};

TEST(DesktopFixturePages, AnUnexpectedScriptErrorFailsTheTestAtItsEnd) {
  EXPECT_NONFATAL_FAILURE(
      {
        PageWithBrokenUserScript test;
        test.loadBrokenPage(false);
      },
      "Unexpected script error in page");
}

TEST(DesktopFixturePages, AScriptErrorTheTestTookDoesNotFailIt) {
  PageWithBrokenUserScript test;
  test.loadBrokenPage(true);
}

}  // namespace
}  // namespace SimulatedDesktop
