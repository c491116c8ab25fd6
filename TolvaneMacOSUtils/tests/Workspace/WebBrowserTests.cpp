// The web browser table, the AppleScript name of a running browser, its tab
// scripts and the two tab queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"
#include "Workspace/ScriptLiteralCheck.hpp"

using namespace tolvane;
using tolvane::NSWorkspace::WebBrowser;
namespace Workspace = tolvane::NSWorkspace;

namespace {

TEST(WebBrowserTableTest, ThirtyNineBrowsersInTheirOrder) {
  const std::vector<std::string> expected = {"company.thebrowser.Browser",
                                             "com.openai.atlas",
                                             "company.thebrowser.dia",
                                             "org.chromium.Chromium",
                                             "com.google.Chrome",
                                             "com.google.Chrome.beta",
                                             "com.google.Chrome.canary",
                                             "com.google.Chrome.dev",
                                             "ai.perplexity.comet",
                                             "com.brave.Browser",
                                             "com.brave.Browser.beta",
                                             "com.brave.Browser.dev",
                                             "com.brave.Browser.nightly",
                                             "com.brave.Browser.origin",
                                             "com.brave.Browser.origin.beta",
                                             "com.brave.Browser.origin.nightly",
                                             "ru.yandex.desktop.yandex-browser",
                                             "com.microsoft.edgemac",
                                             "com.microsoft.edgemac.Dev",
                                             "com.microsoft.edgemac.Beta",
                                             "org.ecosia.browser",
                                             "net.imput.helium",
                                             "com.island.browser",
                                             "com.operasoftware.Opera",
                                             "com.operasoftware.OperaNightly",
                                             "com.operasoftware.OperaDeveloper",
                                             "com.operasoftware.OperaAir",
                                             "jp.co.fenrir.sleipnir",
                                             "com.coccoc.Coccoc",
                                             "com.vivaldi.Vivaldi",
                                             "com.apple.Safari",
                                             "com.apple.SafariTechnologyPreview",
                                             "ea.browser.deta.surf",
                                             "com.kagi.kagimacOS",
                                             "org.mozilla.floorp",
                                             "org.mozilla.firefox",
                                             "org.mozilla.firefoxdeveloperedition",
                                             "org.mozilla.nightly",
                                             "app.zen-browser.zen"};
  std::vector<std::string> identifiers;
  for (const auto& browser : WebBrowser::allCases()) {
    identifiers.emplace_back(browser.rawValue());
    EXPECT_EQ(WebBrowser::fromRawValue(browser.rawValue()), browser);
  }
  EXPECT_EQ(identifiers, expected);
  EXPECT_EQ(WebBrowser::allCases().front(), WebBrowser::arc);
  EXPECT_EQ(WebBrowser::allCases().back(), WebBrowser::zen);
  std::unordered_set<WebBrowser> distinct(WebBrowser::allCases().begin(), WebBrowser::allCases().end());
  EXPECT_EQ(distinct.size(), 39u);
}

TEST(WebBrowserTableTest, LookUpIsExact) {
  EXPECT_EQ(WebBrowser::fromBundleId("com.google.Chrome"), WebBrowser::chrome);
  EXPECT_FALSE(WebBrowser::fromRawValue("com.google.chrome"));
  EXPECT_FALSE(WebBrowser::fromRawValue(""));
  EXPECT_EQ(WebBrowser::chrome.name(), "chrome");
}

TEST(WebBrowserTableTest, EnginesAndFamilies) {
  struct Case {
    WebBrowser browser;
    WebBrowser::Engine engine;
    std::optional<std::string_view> document;
    std::optional<std::string_view> title;
  };
  const std::vector<Case> cases = {
      {WebBrowser::chrome, WebBrowser::Engine::chromium, "active tab of front window",
       "title of the active tab of the front window"},
      {WebBrowser::dia, WebBrowser::Engine::chromium, "first tab of front window whose isFocused is true",
       "title of the first tab of front window whose isFocused is true"},
      {WebBrowser::safari, WebBrowser::Engine::webkit, "front document", "name of the front document"},
      {WebBrowser::surf, WebBrowser::Engine::chromium, "active tab of front window",
       "title of the active tab of the front window"},
      {WebBrowser::orion, WebBrowser::Engine::webkit, "front document", "name of the front document"},
      {WebBrowser::floorp, WebBrowser::Engine::firefox, std::nullopt, std::nullopt},
      {WebBrowser::firefox, WebBrowser::Engine::firefox, std::nullopt, std::nullopt},
      {WebBrowser::firefoxDev, WebBrowser::Engine::firefox, std::nullopt, std::nullopt},
      {WebBrowser::firefoxNightly, WebBrowser::Engine::firefox, std::nullopt, std::nullopt},
      {WebBrowser::zen, WebBrowser::Engine::firefox, std::nullopt, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.browser.name()));
    EXPECT_EQ(each.browser.engine(), each.engine);
    EXPECT_EQ(each.browser.appleScriptActiveTabDocument(), each.document);
    EXPECT_EQ(each.browser.appleScriptActiveTabTitle(), each.title);
  }
}

class WebBrowserDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WebBrowserDesktopTest() {
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
  }
  ~WebBrowserDesktopTest() override { AppleScript::setSettings({}); }

  void runBrowser(const std::string& bundleIdentifier, const std::string& bundlePath) {
    launch({.bundleIdentifier = bundleIdentifier, .bundlePath = bundlePath, .localizedName = "Browser"});
  }
  // The launcher stand-in: records that it ran and prints `output`.
  void fakeOsascript(const std::string& output) {
    auto script = folder_ / "env";
    std::ofstream(script) << "#!/bin/sh\n: > '" << (folder_ / "ran").string() << "'\nprintf '%s' '" << output << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    AppleScript::Settings settings;
    settings.osascriptLauncher = Foundation::URL::fileURL(script.string());
    AppleScript::setSettings(settings);
  }
  bool osascriptRan() const { return std::filesystem::exists(folder_ / "ran"); }

  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(WebBrowserDesktopTest, ARunningBrowserIsAddressedByItsBundlesFileName) {
  runBrowser("com.google.Chrome", "/Applications/Some Browser.app");
  EXPECT_EQ(WebBrowser::chrome.appleScriptName(), "Some Browser");
  EXPECT_EQ(WebBrowser::chrome.activeTabPathAppleScript(),
            "tell application \"Some Browser\" to return URL of the active tab of front window");
  EXPECT_EQ(WebBrowser::chrome.activeTabTitleAppleScript(),
            "tell application \"Some Browser\" to return the title of the active tab of the front window");
  runBrowser("com.apple.Safari", "/Applications/Safari.app");
  EXPECT_EQ(WebBrowser::safari.activeTabPathAppleScript(),
            "tell application \"Safari\" to return URL of the front document");
  EXPECT_EQ(WebBrowser::safari.activeTabTitleAppleScript(),
            "tell application \"Safari\" to return the name of the front document");
}

TEST_F(WebBrowserDesktopTest, ABundleNameCannotBreakOutOfTheLiteral) {
  const std::string evil = "Evil\" & do shell script \"x\" & \"";
  runBrowser("com.brave.Browser", "/Applications/" + evil + ".app");
  ASSERT_EQ(WebBrowser::brave.appleScriptName(), evil);
  for (const auto& [script, tail] :
       {std::pair{WebBrowser::brave.activeTabPathAppleScript(),
                  std::string(" to return URL of the active tab of front window")},
        std::pair{WebBrowser::brave.activeTabTitleAppleScript(),
                  std::string(" to return the title of the active tab of the front window")}}) {
    ASSERT_TRUE(script);
    const std::string tell = "tell application ";
    ASSERT_EQ(script->substr(0, tell.size()), tell);
    auto literal = script_testing::readLiteral(*script, tell.size());
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->text, evil);
    EXPECT_EQ(script->substr(literal->end), tail);
  }
}

TEST_F(WebBrowserDesktopTest, ANameWithALineBreakThatHasNoEscapeNeverReachesTheRunner) {
  fakeOsascript("https://example.com");
  // One browser for each break at which the runner would split the script.
  const std::pair<WebBrowser, std::string_view> cases[] = {
      {WebBrowser::vivaldi, "\v"},  {WebBrowser::chrome, "\f"},    {WebBrowser::brave, "\u0085"},
      {WebBrowser::edge, "\u2028"}, {WebBrowser::opera, "\u2029"},
  };
  for (const auto& [browser, lineBreak] : cases) {
    SCOPED_TRACE(std::string(browser.name()));
    runBrowser(std::string(browser.rawValue()), "/Applications/Safari" + std::string(lineBreak) + "Other.app");
    for (auto query : {&Workspace::frontmostWebBrowserActiveTabPath, &Workspace::frontmostWebBrowserActiveTabTitle}) {
      try {
        tolvane::testing::runBlocking(
            [query, browser = browser]() -> Async<std::string> { co_return co_await query(browser); });
        ADD_FAILURE() << "the query ran";
      } catch (const AppleScript::Error& error) {
        EXPECT_EQ(error.value(), AppleScript::Error::Case::invalidText);
      }
    }
  }
  EXPECT_FALSE(osascriptRan());
}

TEST_F(WebBrowserDesktopTest, UnsupportedBrowsersFailBeforeAnythingRuns) {
  fakeOsascript("https://example.com");
  runBrowser("org.mozilla.firefox", "/Applications/Firefox.app");
  for (auto browser : {WebBrowser::firefox, WebBrowser::chrome /* not running */}) {
    SCOPED_TRACE(std::string(browser.name()));
    EXPECT_FALSE(browser.activeTabPathAppleScript());
    EXPECT_THROW(tolvane::testing::runBlocking([browser]() -> Async<std::string> {
                   co_return co_await Workspace::frontmostWebBrowserActiveTabPath(browser);
                 }),
                 Workspace::UnsupportedBrowserError);
    EXPECT_THROW(tolvane::testing::runBlocking([browser]() -> Async<std::string> {
                   co_return co_await Workspace::frontmostWebBrowserActiveTabTitle(browser);
                 }),
                 Workspace::UnsupportedBrowserError);
  }
  EXPECT_FALSE(osascriptRan());
}

TEST_F(WebBrowserDesktopTest, TheTabQueriesTrimTheOutput) {
  fakeOsascript("  https://example.com/page\n");
  runBrowser("com.kagi.kagimacOS", "/Applications/Orion.app");
  auto path = tolvane::testing::runBlocking([]() -> Async<std::string> {
    co_return co_await Workspace::frontmostWebBrowserActiveTabPath(WebBrowser::orion);
  });
  EXPECT_EQ(path, "https://example.com/page");
  EXPECT_TRUE(osascriptRan());
}

TEST_F(WebBrowserDesktopTest, TheTabQueriesTrimUnicodeWhiteSpaceAndNewlines) {
  // No-break space, em space, line and paragraph separators and next line
  // around the text; the no-break space inside it stays.
  fakeOsascript("\u00a0\u2003Caf\u00e9\u00a0Menu\u2028\u2029\u0085\n");
  runBrowser("com.kagi.kagimacOS", "/Applications/Orion.app");
  for (auto query : {&Workspace::frontmostWebBrowserActiveTabPath, &Workspace::frontmostWebBrowserActiveTabTitle}) {
    auto text =
        tolvane::testing::runBlocking([query]() -> Async<std::string> { co_return co_await query(WebBrowser::orion); });
    EXPECT_EQ(text, "Caf\u00e9\u00a0Menu");
  }
}

}  // namespace
