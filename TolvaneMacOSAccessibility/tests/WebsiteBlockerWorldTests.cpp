// The blocker over a simulated world: browsers with tabs, their scripts
// answered by the world's script host and their address bars in their
// element trees; the loop on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/DistributedNotificationCenter.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldBrowsers.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlocker.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlockingWorker.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "WorkerWorldTest.hpp"

using namespace std::chrono_literals;
using namespace tolvane;
using SimulatedDesktop::BrowserTab;
using SimulatedDesktop::ElementDescription;
using tolvane::MacOSAccessibility::WebsiteBlocker;
using tolvane::MacOSAccessibility::WebsiteBlockingWorker;
using Configuration = WebsiteBlocker::Configuration;
using WebBrowser = NSWorkspace::WebBrowser;

namespace {

// `osascript` as this desktop has it: the script runs on the world's
// script host, and a text result is printed with a line break after it.
WebsiteBlocker::ScriptRunner worldOsascript() {
  return [](std::string script) -> Async<std::string> {
    std::optional<AppleScript::detail::HandlerCall> none;
    auto run = AppleScript::detail::runText(std::move(script), std::move(none));
    auto descriptor = co_await std::move(run);
    auto text = descriptor.stringValue();
    co_return text ? *text + "\n" : std::string();
  };
}

Foundation::URL worldURL(const std::string& text) { return *Foundation::URL::fromString(text); }

Configuration blacklist(std::vector<std::string> hosts, Configuration::State state = Configuration::State::active) {
  Configuration configuration;
  configuration.id = "session-1";
  configuration.state = state;
  configuration.mode = Configuration::Mode::blacklist(std::move(hosts));
  configuration.snoozeDuration = 300;
  return configuration;
}

class WebsiteBlockerWorldTest : public WorkerWorldTest {
 protected:
  WebsiteBlockerWorldTest() {
    Foundation::installAppleScriptHost(
        std::make_shared<SimulatedDesktop::SimulatedAppleScriptHost>(sharedLink(), ::getpid()));
    Foundation::installDistributedNotificationService(
        std::make_shared<SimulatedDesktop::SimulatedDistributedNotifications>(sharedLink(), ::getpid()));
    AppleScript::Settings settings;
    settings.temporaryDirectory = folder_ / "scripts";
    AppleScript::setSettings(settings);
    Log::setSystemLogs(Log::SystemSettings(false, false));
  }
  ~WebsiteBlockerWorldTest() override {
    // The loop ends with its worker; let it see its cancellation.
    worker_.reset();
    runUntilIdle();
    Foundation::installAppleScriptHost(nullptr);
    Foundation::installDistributedNotificationService(nullptr);
    AppleScript::setSettings({});
  }

  WebsiteBlocker::Environment environment() { return {time().continuous(), worldOsascript()}; }
  const std::shared_ptr<WebsiteBlocker>& blocker() { return worker().websiteBlocker(); }
  WebsiteBlockingWorker& worker() {
    if (!worker_) worker_ = std::make_unique<WebsiteBlockingWorker>(environment());
    return *worker_;
  }
  void start(const Configuration& configuration) {
    onMain([&] {
      worker().start(configuration);
      return 0;
    });
  }

  pid_t launchBrowser(const std::string& bundleIdentifier, const std::string& name, std::vector<BrowserTab> tabs,
                      std::optional<ElementDescription> tree = std::nullopt) {
    auto pid = launch({.bundleIdentifier = bundleIdentifier,
                       .bundlePath = "/Applications/" + name + ".app",
                       .localizedName = name,
                       .tree = std::move(tree)});
    query("tabs", [pid, &tabs](SimulatedDesktop::World& world) { world.browsers().setTabs(pid, tabs); });
    return pid;
  }
  pid_t launchChrome(const std::string& address) {
    return launchBrowser("com.google.Chrome", "Google Chrome",
                         {{address, "Page", true}, {"https://docs.org/", "Docs", false}});
  }
  std::string activeTab(pid_t pid) {
    return query(
        "tab", [pid](SimulatedDesktop::World& world) { return world.browsers().activeTabURL(pid).value_or("<none>"); });
  }
  std::int64_t count() {
    return runUntilDone(startTask([blocker = blocker()] { return blocker->blockedWebsiteCount(); }));
  }
  std::optional<Foundation::URL> read(pid_t pid, WebBrowser browser) {
    auto app = *AppKit::NSWorkspace::shared().runningApplication(pid);
    return runUntilDone(startTask([blocker = blocker(), app, browser] { return blocker->activeTabURL(app, browser); }));
  }
  bool replace(const std::string& address, WebBrowser browser) {
    return runUntilDone(startTask([blocker = blocker(), target = worldURL(address), browser] {
      return blocker->replaceActiveTab(target, browser);
    }));
  }
  std::vector<SimulatedDesktop::PostedDistributedNotification> notifications() {
    return query("posted", [](SimulatedDesktop::World& world) { return world.distributedNotifications().posted(); });
  }
  std::size_t scriptRuns() { return scripts().runs().size(); }
  bool logged(const std::string& text) const {
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder folder_;
  std::unique_ptr<WebsiteBlockingWorker> worker_;
};

// A Firefox-engine browser's tree: the address field and, when wanted, its
// go button.
ElementDescription firefoxTree(bool focused, bool goButton) {
  ElementDescription field = element("AXTextField", {{"AXDOMIdentifier", "urlbar-input"}, {"AXFocused", focused}});
  field.settable = {"AXValue"};
  std::vector<ElementDescription> children{field};
  if (goButton) {
    ElementDescription go = element("AXButton", {{"AXDOMIdentifier", "urlbar-go-button"}});
    go.behaviour = SimulatedDesktop::ElementBehaviour::button;
    go.actions = {{"AXPress", std::nullopt}};
    children.push_back(go);
  }
  ElementDescription root = element("AXApplication", {{"AXEnhancedUserInterface", false}}, children);
  root.settable = {"AXEnhancedUserInterface"};
  return root;
}

void bindAddressBar(SimulatedDesktop::World& world, pid_t pid, const std::string& fieldAttribute,
                    const std::string& fieldName, std::optional<std::string> buttonName) {
  auto& ax = world.accessibility();
  std::optional<ApplicationServices::AXUIElementRef> field;
  std::optional<ApplicationServices::AXUIElementRef> button;
  for (const auto& ref : ax.elements(pid)) {
    auto value = ax.copyAttributeValue(ref, fieldAttribute).value;
    if (!value) continue;
    if (*value == CoreFoundation::PropertyList(fieldName)) field = ref;
    if (buttonName && *value == CoreFoundation::PropertyList(*buttonName)) button = ref;
  }
  world.browsers().setAddressBar(pid, {*field, button});
}

}  // namespace

TEST_F(WebsiteBlockerWorldTest, ABlockedTabIsRedirectedCountedAnnouncedAndLaterSentBack) {
  auto chrome = launchChrome("https://www.example.com/page");
  activate(chrome);
  start(blacklist({"example.com"}));
  runFor(1s);

  auto redirected = activeTab(chrome);
  EXPECT_TRUE(redirected.starts_with("https://tolvane.com/focus-session?redirect_url=")) << redirected;
  EXPECT_EQ(WebsiteBlocker::originalURL(worldURL(redirected))->absoluteString(), "https://www.example.com/page");
  EXPECT_EQ(count(), 1);
  auto posted = notifications();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "com.tolvane-m.macos.focus.websiteBlockedActivityEvent");
  EXPECT_EQ(posted[0].object, std::nullopt);
  EXPECT_EQ(posted[0].userInfo,
            (std::map<std::string, std::string>{{"sessionId", "session-1"}, {"website", "example.com"}}));

  // The focus-session page is left as it is while the site stays blocked.
  runFor(6s);
  EXPECT_EQ(activeTab(chrome), redirected);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(notifications().size(), 1u);

  // After the session the tab gets its page back, and the loop ends.
  start(blacklist({"example.com"}, Configuration::State::restore));
  runFor(1s);
  EXPECT_EQ(activeTab(chrome), "https://www.example.com/page");
  EXPECT_EQ(count(), 0);
  runFor(3s);
  auto runs = scriptRuns();
  runFor(10s);
  EXPECT_EQ(scriptRuns(), runs);
}

TEST_F(WebsiteBlockerWorldTest, AnActiveRunWhoseListsChangedSendsTheTabBack) {
  auto chrome = launchChrome("https://news.org/a");
  activate(chrome);
  start(blacklist({"news.org"}));
  runFor(1s);
  EXPECT_EQ(count(), 1);
  start(blacklist({"other.org"}));
  runFor(1s);
  EXPECT_EQ(activeTab(chrome), "https://news.org/a");
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(logged("Website has been blocked"));
  EXPECT_TRUE(logged("Website has been restored to the original URL"));
}

TEST_F(WebsiteBlockerWorldTest, ARestoreRunWithNothingCountedEndsAtItsFirstPage) {
  auto chrome = launchChrome("https://www.example.com/page");
  auto focusPage = WebsiteBlocker::redirectURL(
      WebsiteBlocker::encodedRedirectTarget(worldURL("https://www.example.com/page")), "old", std::nullopt);
  query("tab", [chrome, &focusPage](SimulatedDesktop::World& world) {
    world.browsers().load(chrome, focusPage->absoluteString());
  });
  activate(chrome);
  start(blacklist({}, Configuration::State::restore));
  runFor(1s);
  auto runs = scriptRuns();
  EXPECT_EQ(runs, 1u);
  runFor(10s);
  EXPECT_EQ(scriptRuns(), runs);
  EXPECT_EQ(activeTab(chrome), focusPage->absoluteString());
}

TEST_F(WebsiteBlockerWorldTest, TheRestoreExpiryEndsTheLoopAndForgetsTheCount) {
  auto chrome = launchChrome("https://www.example.com/page");
  activate(chrome);
  auto configuration = blacklist({"example.com"});
  configuration.restoreServiceExpiration = 0;
  start(configuration);
  runFor(1s);
  EXPECT_EQ(count(), 1);
  runFor(3s);
  EXPECT_EQ(count(), 0);
  auto runs = scriptRuns();
  runFor(10s);
  EXPECT_EQ(scriptRuns(), runs);
  EXPECT_TRUE(logged("Website restore mode expired"));
}

TEST_F(WebsiteBlockerWorldTest, NoBrowserInFrontMeansNoScript) {
  auto chrome = launchChrome("https://www.example.com/page");
  auto editor = launch({.bundleIdentifier = "com.example.Editor", .localizedName = "Editor"});
  activate(editor);
  start(blacklist({"example.com"}));
  runFor(10s);
  EXPECT_EQ(scriptRuns(), 0u);
  EXPECT_EQ(activeTab(chrome), "https://www.example.com/page");
}

TEST_F(WebsiteBlockerWorldTest, TheExactScriptsReachTheWorldsScriptHost) {
  auto chrome = launchChrome("https://www.example.com/page");
  auto readScript = WebsiteBlocker::activeTabURLScript("Google Chrome", "active tab of front window");
  scripts().answerScript("Google Chrome", readScript,
                         Foundation::NSAppleEventDescriptor::descriptorWithString("https://x/\n"));
  EXPECT_EQ(read(chrome, WebBrowser::chrome)->absoluteString(), "https://x/");

  auto replaceScript =
      WebsiteBlocker::setActiveTabURLScript(worldURL("https://a.org/"), "Google Chrome", "active tab of front window");
  scripts().failScript("Google Chrome", replaceScript, -1728, "Can't get window");
  EXPECT_FALSE(replace("https://a.org/", WebBrowser::chrome));
  EXPECT_EQ(activeTab(chrome), "https://www.example.com/page");
  scripts().clear();
  // Unscripted, the browser itself answers both.
  EXPECT_TRUE(replace("https://a.org/", WebBrowser::chrome));
  EXPECT_EQ(activeTab(chrome), "https://a.org/");
  EXPECT_EQ(read(chrome, WebBrowser::chrome)->absoluteString(), "https://a.org/");

  // Not a web page: none.
  query("tab", [chrome](SimulatedDesktop::World& world) { world.browsers().load(chrome, "chrome://settings"); });
  EXPECT_EQ(read(chrome, WebBrowser::chrome), std::nullopt);
}

TEST_F(WebsiteBlockerWorldTest, TheActiveTabsAddressIsTrimmedOfUnicodeWhiteSpaceAndNewlines) {
  auto chrome = launchChrome("https://www.example.com/page");
  auto readScript = WebsiteBlocker::activeTabURLScript("Google Chrome", "active tab of front window");
  // A no-break space in front, a line separator and a next-line mark behind.
  scripts().answerScript("Google Chrome", readScript,
                         Foundation::NSAppleEventDescriptor::descriptorWithString("\u00a0https://x/\u2028\u0085\n"));
  auto address = read(chrome, WebBrowser::chrome);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->absoluteString(), "https://x/");
}

TEST_F(WebsiteBlockerWorldTest, FirefoxAddressBarIsReadAndReplacedThroughAccessibility) {
  auto firefox =
      launchBrowser("org.mozilla.firefox", "Firefox", {{"example.com/x", "X", true}}, firefoxTree(false, true));
  query("bar", [firefox](SimulatedDesktop::World& world) {
    bindAddressBar(world, firefox, "AXDOMIdentifier", "urlbar-input", "urlbar-go-button");
  });
  // Not frontmost: nothing is read, but it can be replaced.
  EXPECT_EQ(read(firefox, WebBrowser::firefox), std::nullopt);
  activate(firefox);
  EXPECT_EQ(read(firefox, WebBrowser::firefox)->absoluteString(), "https://example.com/x");
  EXPECT_TRUE(replace("https://a.org/", WebBrowser::firefox));
  EXPECT_EQ(activeTab(firefox), "https://a.org/");
  EXPECT_EQ(scriptRuns(), 0u);
  // The enhanced interface is switched on and back off for each of the two
  // that reached the browser (the read while it was not in front did not).
  std::size_t enhancedWrites = 0;
  for (const auto& event : journal("axSetAttribute")) {
    if (event.fields.at("attribute") == "AXEnhancedUserInterface") ++enhancedWrites;
  }
  EXPECT_EQ(enhancedWrites, 4u);
  auto enhanced = query("enhanced", [firefox](SimulatedDesktop::World& world) {
    return world.accessibility().copyAttributeValue({firefox, 0}, "AXEnhancedUserInterface").value;
  });
  EXPECT_EQ(enhanced, CoreFoundation::PropertyList(false));

  query("tab", [firefox](SimulatedDesktop::World& world) { world.browsers().load(firefox, "about:preferences"); });
  EXPECT_EQ(read(firefox, WebBrowser::firefox), std::nullopt);
}

TEST_F(WebsiteBlockerWorldTest, AFocusedFirefoxAddressBarIsLeftAlone) {
  auto firefox =
      launchBrowser("org.mozilla.firefox", "Firefox", {{"https://example.com/", "X", true}}, firefoxTree(true, true));
  query("bar", [firefox](SimulatedDesktop::World& world) {
    bindAddressBar(world, firefox, "AXDOMIdentifier", "urlbar-input", "urlbar-go-button");
  });
  activate(firefox);
  EXPECT_EQ(read(firefox, WebBrowser::firefox), std::nullopt);
  EXPECT_FALSE(replace("https://a.org/", WebBrowser::firefox));
  EXPECT_EQ(activeTab(firefox), "https://example.com/");
}

TEST_F(WebsiteBlockerWorldTest, WithoutAGoButtonReturnIsTypedATenthOfASecondLater) {
  auto firefox =
      launchBrowser("org.mozilla.firefox", "Firefox", {{"https://example.com/", "X", true}}, firefoxTree(false, false));
  query("bar", [firefox](SimulatedDesktop::World& world) {
    bindAddressBar(world, firefox, "AXDOMIdentifier", "urlbar-input", std::nullopt);
  });
  EXPECT_TRUE(replace("https://a.org/", WebBrowser::firefox));
  EXPECT_EQ(scriptRuns(), 0u);
  runFor(99ms);
  EXPECT_EQ(scriptRuns(), 0u);
  runFor(1ms);
  auto runs = scripts().runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].target, "System Events");
  EXPECT_EQ(runs[0].length, WebsiteBlocker::pressReturnScript().size());
}

TEST_F(WebsiteBlockerWorldTest, DiaFallsBackToItsAddressBarWhenItsScriptFails) {
  ElementDescription field = element("AXTextField", {{"AXIdentifier", "navigationBarAssistantBarTextField"}});
  field.settable = {"AXValue"};
  ElementDescription button = element("AXButton", {{"AXIdentifier", "commandBarToolbarButton"}});
  button.behaviour = SimulatedDesktop::ElementBehaviour::button;
  button.actions = {{"AXPress", std::nullopt}};
  auto dia = launchBrowser("company.thebrowser.dia", "Dia", {{"https://example.com/", "X", true}},
                           element("AXApplication", {}, {field, button}));
  query("bar", [dia](SimulatedDesktop::World& world) {
    bindAddressBar(world, dia, "AXIdentifier", "navigationBarAssistantBarTextField", "commandBarToolbarButton");
  });
  const std::string document = "first tab of front window whose isFocused is true";
  // The script works: no accessibility call.
  EXPECT_TRUE(replace("https://a.org/", WebBrowser::dia));
  EXPECT_EQ(activeTab(dia), "https://a.org/");
  EXPECT_TRUE(journal("axSetAttribute").empty());

  scripts().failScript("Dia", WebsiteBlocker::setActiveTabURLScript(worldURL("https://b.org/"), "Dia", document), -1728,
                       "Can't get tab");
  EXPECT_TRUE(replace("https://b.org/", WebBrowser::dia));
  EXPECT_EQ(activeTab(dia), "https://b.org/");
  EXPECT_FALSE(journal("axSetAttribute").empty());
}

TEST_F(WebsiteBlockerWorldTest, RestoringInABrowserLoadsTheAddressOnlyForAKnownBrowser) {
  auto chrome = launchChrome("https://docs.org/");
  runUntilDone(startTask([&]() -> Async<void> {
    co_await worker().restoreWebsiteInBrowser(worldURL("https://www.example.com/"), "com.example.NotABrowser");
  }));
  EXPECT_EQ(scriptRuns(), 0u);
  runUntilDone(startTask([&]() -> Async<void> {
    co_await worker().restoreWebsiteInBrowser(worldURL("https://www.example.com/"), "com.google.Chrome");
  }));
  EXPECT_EQ(activeTab(chrome), "https://www.example.com/");
  EXPECT_EQ(count(), 0);
}

TEST_F(WebsiteBlockerWorldTest, StoppingOrReleasingTheWorkerEndsTheLoop) {
  auto chrome = launchChrome("https://docs.org/");
  activate(chrome);
  start(blacklist({"example.com"}));
  runFor(3s);
  auto runs = scriptRuns();
  EXPECT_GE(runs, 2u);
  onMain([&] {
    worker().stop();
    return 0;
  });
  runFor(10s);
  EXPECT_EQ(scriptRuns(), runs);

  start(blacklist({"example.com"}));
  runFor(1s);
  runs = scriptRuns();
  worker_.reset();
  runFor(10s);
  EXPECT_EQ(scriptRuns(), runs);
  EXPECT_TRUE(logged("WebsiteBlockingWorker deinitialized"));
}
