/*
 * Checks two texts given to the web engine, the user agent and the display name of the content
 * process. Both come from plain functions, so no web view is needed.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration+Texts.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(WebViewConfigurationTextsTests, theUserAgentNamesTheVersionAndTheSystem) {
  EXPECT_EQ(webViewUserAgent(Version(1, 4, 0), "26.1.0"), "Tolvane/1.4.0 (macOS-arm64 26.1.0)");
  // An internal build's number is part of the version text.
  EXPECT_EQ(webViewUserAgent(Version(1, 4, 0, 7), "15.2"), "Tolvane/1.4.0.7 (macOS-arm64 15.2)");
}

// Without a single process the page's title is added to the application name. The playground and
// the HUD have no title, so their processes keep the bare name even then, while with a single
// process the page makes no difference.
TEST(WebViewConfigurationTextsTests, theProcessIsNamedAfterThePageOnlyWithoutASingleProcess) {
  struct Case {
    bool single;
    FrontendIdentifier page;
    const char* name;
  };
  const Case cases[] = {
      {true, FrontendIdentifier::main, "Tolvane"},
      {true, FrontendIdentifier::feedback, "Tolvane"},
      {false, FrontendIdentifier::main, "Tolvane Main"},
      {false, FrontendIdentifier::feedback, "Tolvane Send Feedback"},
      {false, FrontendIdentifier::playground, "Tolvane"},
      {false, FrontendIdentifier::hud, "Tolvane"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webContentProcessDisplayName("Tolvane", c.single, c.page), c.name) << rawValue(c.page) << c.single;
  }
}

}  // namespace
}  // namespace tolvane
