/*
 * Checks the scripts that pageGlobalScripts builds for a page: their exact text, their order,
 * which frames they run in, and when the optional ones appear. A test takes the base record from
 * values(), changes some fields, builds the list and looks scripts up by how their source begins.
 * The helpers that escape text, build the trace script and format colours are also called
 * directly. The log test at the end turns on shared log settings, so it has to switch the buffer
 * off again.
 */
#include "TolvaneDesktopApp/PageBridge/PageGlobals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

// Holds no character that needs escaping, so the same text can be searched for literally in the
// scripts and in the log records.
constexpr const char* kSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Fields not set here keep their defaults, and the order test below pins the scripts those
// defaults give. A changed default therefore shows up there first.
PageGlobalsValues values(FrontendIdentifier page = FrontendIdentifier::main) {
  PageGlobalsValues result{PageSignatureSecret(kSecret)};
  result.webViewId = page;
  result.homeDirectory = "/home/ada/";
  result.version = "1.4.0";
  result.commitHash = "abc123";
  result.bundleIdentifier = "com.tolvane.app";
  result.osName = "macOS Tahoe";
  result.osVersion = "26.1.0";
  result.systemLocale = "en-GB";
  return result;
}

// Keeps the order of the scripts, so an index into the result also names the script it came from;
// the frame check in the order test relies on this.
std::vector<std::string> sources(const std::vector<PageUserScript>& scripts) {
  std::vector<std::string> texts;
  for (const auto& script : scripts) texts.push_back(script.source);
  return texts;
}

// Matches the beginning, not the whole source. "window.sentry" thus covers both "window.sentry = "
// and "window.sentry.load", which makes an absence check broad, while a presence check says
// nothing about what follows the prefix.
bool has(const std::vector<PageUserScript>& scripts, std::string_view prefix) {
  return std::any_of(scripts.begin(), scripts.end(),
                     [prefix](const PageUserScript& script) { return script.source.starts_with(prefix); });
}

// Gives the first match, or null when there is none. The pointer leads into the caller's vector,
// so the list must be kept in a variable for as long as the result is used.
const PageUserScript* find(const std::vector<PageUserScript>& scripts, std::string_view prefix) {
  for (const auto& script : scripts) {
    if (script.source.starts_with(prefix)) return &script;
  }
  return nullptr;
}

TEST(PageGlobalsTest, TheAlwaysInstalledScriptsComeInTheirOrder) {
  auto scripts = pageGlobalScripts(values());
  auto texts = sources(scripts);
  // Must be an ASSERT: the lines below index up to 18 and would read past the end of a shorter
  // list.
  ASSERT_EQ(texts.size(), 19u);
  EXPECT_EQ(texts[0], "window.identifier = 'main'");
  // The fixture's "/home/ada/" has lost its trailing slash here.
  EXPECT_EQ(texts[1], "window.homedir = '/home/ada'");
  // Compares just the opening of a longer script. Its position, 2, is used again by the frame
  // check below.
  EXPECT_TRUE(texts[2].starts_with("(() => {\n    if (window.__tolvaneInitialRevealFocusInstalled === true)"));
  EXPECT_EQ(texts[3], "window.version = '1.4.0'");
  EXPECT_EQ(texts[4], "window.commitHash = 'abc123'");
  EXPECT_EQ(texts[5], "window.bundleId = 'com.tolvane.app'");
  EXPECT_EQ(texts[6], std::string("window.signatureSecret = '") + kSecret + "'");
  EXPECT_EQ(texts[7], "window.osName = 'macOS Tahoe'");
  EXPECT_EQ(texts[8], "window.osArch = 'arm64'");
  EXPECT_EQ(texts[9], "window.osVersion = '26.1.0'");
  EXPECT_EQ(texts[10], "window.systemLocale = 'en-GB'");
  // The appearance, the accent colour and the flags are not set by values(), so these lines show
  // what their defaults produce: light, null and false.
  EXPECT_EQ(texts[11], "window.initialAppearance = 'light'");
  EXPECT_EQ(texts[12], "window.systemAccentColor = null");
  EXPECT_EQ(texts[13], "window.inspectable = false");
  EXPECT_EQ(texts[14], "window.releaseApiToken = ''");
  EXPECT_EQ(texts[15],
            "window.tolvaneApi = {\n  environment: 'production',\n  customBackendUrl: 'http://localhost:5001',\n"
            "  customFrontendUrl: 'http://localhost:3000',\n  customDictationUrl: 'http://localhost:3001',\n}");
  EXPECT_EQ(texts[16], "window.rootSearchPerformanceTracingEnabled = false");
  EXPECT_EQ(texts[17], "window.enablePerformanceLogs = false");
  EXPECT_EQ(texts[18], "window.enablePerformanceMetrics = false");
  // Only the focus installer is for the main frame alone.
  for (std::size_t index = 0; index < scripts.size(); ++index) {
    EXPECT_EQ(scripts[index].mainFrameOnly, index == 2) << texts[index];
  }
  // A plain assignment must come without a final semicolon; a text may end in one when it closes a
  // function called on the spot, "})();". The crash reporter scripts do end in ";", but values()
  // does not produce them.
  for (const auto& text : texts) EXPECT_FALSE(text.ends_with(";") && !text.ends_with("})();")) << text;
}

TEST(PageGlobalsTest, HostileTextsStayOneSingleQuotedString) {
  struct Case {
    std::string value;
    std::string written;
  };
  const std::vector<Case> cases{
      {"/home/o'neil", "/home/o\\'neil"},
      {"C:\\Users\\x", "C:\\\\Users\\\\x"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line\\u2028sep\\u2029para"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
      {"\xE2\x80\xA6 stays", "\xE2\x80\xA6 stays"},
      {"'; alert(1); //", "\\'; alert(1); //"},
  };
  for (const auto& item : cases) EXPECT_EQ(singleQuotedScriptText(item.value), item.written) << item.value;
}

TEST(PageGlobalsTest, TheHomeFolderLosesOneTrailingSlashButTheRootStays) {
  auto root = values();
  // Stripping the slash here would leave no path at all, so the root is the exception.
  root.homeDirectory = "/";
  EXPECT_TRUE(has(pageGlobalScripts(root), "window.homedir = '/'"));
  auto doubled = values();
  // One slash goes, not the whole run: "/home/x//" becomes "/home/x/". The closing quote in the
  // expected prefix is what pins the end of the value.
  doubled.homeDirectory = "/home/x//";
  EXPECT_TRUE(has(pageGlobalScripts(doubled), "window.homedir = '/home/x/'"));
}

TEST(PageGlobalsTest, CachedJSONGoesInUnchangedAndTheFeedbackPageGetsNoUser) {
  auto page = values(FrontendIdentifier::notes);
  page.activeThemesJSON = R"({"dark":"it's \"x\"\u2028"})";
  page.generalSettingsJSON = R"({"a":1})";
  page.authUserJSON = R"({"id":"u"})";
  page.notesBootJSON = R"({"note":null})";
  page.accentColor = "#ff8000";
  auto scripts = pageGlobalScripts(page);
  EXPECT_TRUE(has(scripts, R"(window.initialThemes = {"dark":"it's \"x\"\u2028"})"));
  EXPECT_TRUE(has(scripts, R"(window.initialGeneralSettings = {"a":1})"));
  EXPECT_TRUE(has(scripts, R"(window.initialAuthUser = {"id":"u"})"));
  EXPECT_TRUE(has(scripts, R"(window.__NOTES_BOOT__ = {"note":null})"));
  EXPECT_TRUE(has(scripts, "window.systemAccentColor = '#ff8000'"));
  // The notes page does not get this flag at all, whereas the main page gets it as false.
  EXPECT_FALSE(has(scripts, "window.rootSearchPerformanceTracingEnabled"));

  // Changes nothing but the page, with the user JSON still set, so the missing script follows from
  // the page and not from missing data.
  page.webViewId = FrontendIdentifier::feedback;
  EXPECT_FALSE(has(pageGlobalScripts(page), "window.initialAuthUser"));
}

TEST(PageGlobalsTest, TheCrashReporterScriptsNeedSettings) {
  auto page = values();
  // The metadata takes the trace id first and the baggage second; the script writes them the other
  // way round.
  page.sentryLoadTracingScript = makeSentryLoadScript(Trace::DistributedMetadata{"t-1", "b=1"});
  ASSERT_EQ(page.sentryLoadTracingScript, "window.sentry.load = { baggage: 'b=1', traceId: 't-1' };");
  // The load script is set, yet without settings neither it nor the configuration is installed.
  // The short prefix rules out both.
  EXPECT_FALSE(has(pageGlobalScripts(page), "window.sentry"));
  EXPECT_EQ(makeSentryLoadScript(std::nullopt), std::nullopt);

  // The tags are handed over as b, a and are expected as a, b. The absent distribution is written
  // as undefined rather than left out.
  page.sentrySettings.emplace("https://k@sentry.example/1", "user-1", "1.4.0", "production", std::nullopt, 2.0, false,
                              1.0, 0.25, false, false, Log::SentrySettings::Tags{{"b", "2"}, {"a", "1"}}, false, true);
  page.webKitVersion = "unknown";
  page.realOSVersion = "26.1.0";
  page.osBuild = "6.1.0-test";
  page.redactionLabelsJSON = R"({"alice":"<user>"})";
  auto scripts = pageGlobalScripts(page);
  const auto* sentry = find(scripts, "window.sentry = ");
  ASSERT_NE(sentry, nullptr);
  // Compares the whole text, so indentation, the order of keys and number forms such as 1.0 are
  // fixed too. The redaction labels appear as raw JSON.
  EXPECT_EQ(
      sentry->source,
      "window.sentry = {\n    dsn: 'https://k@sentry.example/1',\n    enabled: true,\n    distribution: undefined,"
      "\n    userId: 'user-1',\n    environment: 'production',\n    sampleRate: 1.0,\n    tracesSampleRate: 0.25,"
      "\n    release: '1.4.0',\n    tags: {\"a\":\"1\",\"b\":\"2\"},\n    browser: {\n        name: 'WebKit',\n"
      "        version: 'unknown',\n    },\n    os: {\n        name: 'macOS',\n        version: '26.1.0',\n"
      "        build: '6.1.0-test'\n    },\n    spotlight: true,\n    redaction: {\"alice\":\"<user>\"},\n};");
  // The load script follows the configuration at once.
  auto at = std::find_if(scripts.begin(), scripts.end(),
                         [](const PageUserScript& script) { return script.source.starts_with("window.sentry = "); });
  // The find above already proved that a script with this prefix exists, so at is not end() and at
  // + 1 may be formed. It still has to be checked before the next line reads it.
  ASSERT_NE(at + 1, scripts.end());
  EXPECT_EQ((at + 1)->source, *page.sentryLoadTracingScript);
}

TEST(PageGlobalsTest, AProductionBuildAlwaysTalksToProductionButKeepsTheCustomURLs) {
  auto page = values();
  page.apiEnvironment = "staging";
  page.customBackendURL = "https://api.test/";
  // The build flag overrides "staging" for the environment name, while the custom URL passes
  // through untouched.
  page.productionBuild = true;
  auto production = pageGlobalScripts(page);
  const auto* api = find(production, "window.tolvaneApi");
  ASSERT_NE(api, nullptr);
  EXPECT_NE(api->source.find("environment: 'production'"), std::string::npos);
  EXPECT_NE(api->source.find("customBackendUrl: 'https://api.test/'"), std::string::npos);
  // Same values with the flag off: now the configured environment counts.
  page.productionBuild = false;
  auto other = pageGlobalScripts(page);
  EXPECT_NE(find(other, "window.tolvaneApi")->source.find("environment: 'staging'"), std::string::npos);
}

TEST(PageGlobalsTest, UITestingIsInstalledOnlyWhenAskedFor) {
  struct Case {
    std::optional<std::string> variable;
    bool development;
    bool installed;
  };
  // Unset never installs the flag, not even in a development build. There, both set values install
  // it, "0" included; in other builds "0" leaves it out and "1" installs it.
  const std::vector<Case> cases{
      {std::nullopt, true, false}, {std::nullopt, false, false}, {"0", false, false},
      {"0", true, true},           {"1", false, true},           {"1", true, true},
  };
  for (const auto& item : cases) {
    auto page = values();
    page.uiTestingVariable = item.variable;
    page.developmentBuild = item.development;
    EXPECT_EQ(has(pageGlobalScripts(page), "window.uiTestingEnabled = true"), item.installed)
        << item.variable.value_or("unset") << " " << item.development;
  }
}

TEST(PageGlobalsTest, OptionalGlobalsAndFlags) {
  auto page = values();
  // A missing bundle identifier still gives a script, with null as its value.
  page.bundleIdentifier.reset();
  // This global has no place in the list of always installed scripts above; it appears once the
  // flag is true.
  page.isWindows10 = true;
  page.darkAppearance = true;
  page.allowInspectingWebViews = true;
  page.rootSearchPerformanceTracing = true;
  page.enablePerformanceMetrics = true;
  auto scripts = pageGlobalScripts(page);
  // The logs flag stays false although metrics are on, which shows that the two are independent.
  for (const auto* expected :
       {"window.bundleId = null", "window.isWindows10 = true", "window.initialAppearance = 'dark'",
        "window.inspectable = true", "window.rootSearchPerformanceTracingEnabled = true",
        "window.enablePerformanceMetrics = true", "window.enablePerformanceLogs = false"}) {
    EXPECT_TRUE(has(scripts, expected)) << expected;
  }
}

TEST(PageGlobalsTest, TheSignatureSecretReachesNoLogRecord) {
  tolvane::testing::LoggingScope logging;
  // Buffering has to be on before the scripts are built, or there would be no records to search.
  Log::setBufferLogs(Log::BufferSettings{100});
  Log::setSystemLogs(Log::SystemSettings(false, false));
  auto scripts = pageGlobalScripts(values());
  // Proves that the secret really went through this run; otherwise its absence from the logs would
  // mean nothing.
  EXPECT_TRUE(has(scripts, std::string("window.signatureSecret = '") + kSecret));
  auto logged = Log::gatherBufferedLogs();
  // Without this guard the loop below would pass on an empty list without having checked a record.
  ASSERT_FALSE(logged.empty());  // the appearance record
  for (const auto& entry : logged) EXPECT_EQ(entry.message.find(kSecret), std::string::npos);
  for (const auto& text : logging.systemLog().texts()) EXPECT_EQ(text.find(kSecret), std::string::npos);
  // Keeps buffering from staying on for later tests in the same process.
  Log::setBufferLogs(std::nullopt);
}

TEST(PageGlobalsTest, TheAccentColourIsItsRoundedSRGBHexText) {
  // 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex. The alpha value does not appear in the
  // text.
  EXPECT_EQ(hexColorText(AppKit::NSColor::colorWithSRGBRed(1, 0.5, 0, 1)), "#ff8000");
  // 0.2 * 255 = 51, which is 33 in hex; zero channels keep both digits.
  EXPECT_EQ(hexColorText(AppKit::NSColor::colorWithSRGBRed(0, 0, 0.2, 1)), "#000033");
  // A channel above 1 gives no text instead of being clamped to ff.
  EXPECT_EQ(hexColorText(AppKit::NSColor::colorWithSRGBRed(1.5, 0, 0, 1)), std::nullopt);
}

}  // namespace
}  // namespace tolvane
