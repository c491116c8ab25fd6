/*
 * Drives a web view controller against a simulated desktop and web engine, and observes it through
 * what it leaves behind: addresses loaded, requests sent to the page, scripts run, settings
 * written and lines logged. Most tests prepare the services or the support object, make a
 * controller, cause a change and let the pending work finish before they look. That order matters,
 * because the controller reads much of its setup while it is made and does much of its later work
 * in main-actor tasks.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"

#include <gtest/gtest.h>

#include "AppKit/NSApplication.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

class WebViewControllerTests : public WebViewHostFixture {
 protected:
  // Some tests mark private keys as absent, and that state is shared by the process. Restoring it
  // here keeps it from reaching the next test, even when an assertion ends a test early.
  ~WebViewControllerTests() override { WebKit::privateApi().restoreDefaults(); }

  void post(std::string_view name) {
    Foundation::NotificationCenter::defaultCenter()->post(Foundation::Notification::Name(name));
    // The monitors answer a notification through tasks, so the queue is drained before the caller
    // checks anything.
    runUntilIdle();
  }
  std::vector<std::string> appearanceRequests() const {
    std::vector<std::string> sent;
    for (const auto& request : dispatcher_->requests()) {
      // A request without data appears as an empty string, so it is still counted and does not
      // match any expected JSON.
      if (request.method == "general.updateWindowAppearance") sent.push_back(request.data.value_or(""));
    }
    return sent;
  }
  // The system's appearance, as the desktop tells the application.
  void systemAppearance(std::string_view name) {
    query("appearance", [name = std::string(name)](SimulatedDesktop::World& world) {
      world.applicationLayer().setSystemAppearance(name);
    });
    // Lets the change travel from the desktop to the application and on to the controller before
    // the test continues.
    runUntilIdle();
  }
  std::vector<std::string> accentRequests() const {
    std::vector<std::string> sent;
    for (const auto& request : dispatcher_->requests()) {
      if (request.method == "general.updateSystemAccentColor") sent.push_back(request.data.value_or(""));
    }
    return sent;
  }
};

// --- Creation, inspection and the accent colour ------------------------------------------------

TEST_F(WebViewControllerTests, theViewIsAWebViewForThePageLoadedFromTheBundle) {
  auto controller = makeController(FrontendIdentifier::notes, [](WebViewController::Options& options) {
    // An item without a value becomes a bare name: the address ends in "&empty", with no equals
    // sign.
    options.queryItems = {{"route", "today"}, {"empty", std::nullopt}};
  });
  auto view = controller->webView();
  EXPECT_EQ(view->webViewId(), FrontendIdentifier::notes);
  // The load has been requested but the page has not reported back yet.
  EXPECT_EQ(view->loadState(), WebView::LoadState::starting);
  ASSERT_EQ(lastPage()->loads().size(), 1U);
  auto url = lastPage()->loads()[0].absoluteString();
  EXPECT_EQ(url, productionURL(FrontendIdentifier::notes).absoluteString() + "?route=today&empty");
  EXPECT_EQ(controller->portalWindowsController() != nullptr, true);
}

TEST_F(WebViewControllerTests, withoutQueryItemsThePageAddressIsUnchanged) {
  makeController(FrontendIdentifier::settings);
  ASSERT_EQ(lastPage()->loads().size(), 1U);
  EXPECT_EQ(lastPage()->loads()[0], productionURL(FrontendIdentifier::settings));
}

TEST_F(WebViewControllerTests, aProductionBuildNeverMakesThePageInspectable) {
  // Installed before the controller is made, because the build flavor decides how its web view is
  // set up.
  setServices([](WebViewHostServices& services) { services.buildFlavor = BuildFlavor::production; });
  auto controller = makeController(FrontendIdentifier::main);
  EXPECT_FALSE(controller->allowInspectingWebViews());
  // Several toggles in a row, since a single one could not tell a refused toggle from one that
  // happened to end in the off state.
  for (int toggle = 0; toggle < 3; ++toggle) {
    post(WebViewController::kToggleAllowInspectingWebViewsNotification);
    EXPECT_FALSE(controller->allowInspectingWebViews());
    EXPECT_FALSE(controller->webView()->isInspectable());
  }
  // The preference has to be written as false: a setting that was left untouched reads as empty
  // and would fail here.
  EXPECT_EQ(controller->webView()->configuration()->preferences()->privateSetting("developerExtrasEnabled"), false);
}

TEST_F(WebViewControllerTests, aDevelopmentBuildTogglesInspection) {
  auto controller = makeController(FrontendIdentifier::main);
  // The same preferences object is read after each toggle, so the test also shows that toggling
  // changes the live configuration and does not need a new web view.
  auto preferences = controller->webView()->configuration()->preferences();
  EXPECT_TRUE(controller->allowInspectingWebViews());
  EXPECT_TRUE(controller->webView()->isInspectable());
  EXPECT_EQ(preferences->privateSetting("developerExtrasEnabled"), true);
  post(WebViewController::kToggleAllowInspectingWebViewsNotification);
  EXPECT_FALSE(controller->webView()->isInspectable());
  EXPECT_EQ(preferences->privateSetting("developerExtrasEnabled"), false);
  post(WebViewController::kToggleAllowInspectingWebViewsNotification);
  EXPECT_TRUE(controller->webView()->isInspectable());
}

// The colour present at creation counts as already sent, so the first two notifications compare
// "#112233" with itself and send nothing. After the change to "#445566" the first notification
// sends and the second again finds no difference.
TEST_F(WebViewControllerTests, anUnchangedAccentColourSendsNothing) {
  support_->accentColor = "#112233";
  auto controller = makeController(FrontendIdentifier::main);
  EXPECT_EQ(controller->lastInjectedAccentColor(), "#112233");
  post(WebViewController::kSystemColorsDidChangeNotification);
  post(WebViewController::kSystemColorsDidChangeNotification);
  EXPECT_TRUE(accentRequests().empty());
  support_->accentColor = "#445566";
  post(WebViewController::kSystemColorsDidChangeNotification);
  post(WebViewController::kSystemColorsDidChangeNotification);
  EXPECT_EQ(accentRequests(), std::vector<std::string>{R"({"color":"#445566"})"});
  EXPECT_EQ(controller->lastInjectedAccentColor(), "#445566");
  // Back to no colour at all: null goes out.
  support_->accentColor = std::nullopt;
  // No colour is a value of its own in the comparison: "#445566" against none is a change, so a
  // request goes out.
  post(WebViewController::kSystemColorsDidChangeNotification);
  EXPECT_EQ(accentRequests().back(), R"({"color":null})");
}

TEST_F(WebViewControllerTests, aFailedAccentColourSendIsRetriedAtTheNextChange) {
  auto controller = makeController(FrontendIdentifier::ai);
  EXPECT_EQ(controller->lastInjectedAccentColor(), std::nullopt);
  // Makes the dispatcher answer with an error until it is given null. The request is still
  // recorded, which is why it is counted below.
  dispatcher_->fail(TimeoutError().clone());
  support_->accentColor = "#abcdef";
  post(WebViewController::kSystemColorsDidChangeNotification);
  EXPECT_EQ(accentRequests().size(), 1U);
  // A colour is remembered only after a successful send. Remembering it earlier would make the
  // next notification see no change, and the page would keep the old colour.
  EXPECT_EQ(controller->lastInjectedAccentColor(), std::nullopt);
  EXPECT_EQ(logged("Failed to update system accent color").size(), 1U);
  dispatcher_->fail(nullptr);
  post(WebViewController::kSystemColorsDidChangeNotification);
  EXPECT_EQ(accentRequests().size(), 2U);
  EXPECT_EQ(controller->lastInjectedAccentColor(), "#abcdef");
}

TEST_F(WebViewControllerTests, aGoneControllersMonitorsSendNothing) {
  auto controller = makeController(FrontendIdentifier::ai);
  // Watches the controller without owning it, so the expiry below shows that neither the monitors
  // nor a pending task still holds it.
  std::weak_ptr<WebViewController> weak = controller;
  controller.reset();
  runUntilIdle();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(logged("Deinit WebViewController: ai").size(), 1U);
  // The colour is set as well, so that a monitor still at work would find a change and send a
  // request.
  support_->accentColor = "#abcdef";
  post(WebViewController::kSystemColorsDidChangeNotification);
  post(WebViewController::kToggleAllowInspectingWebViewsNotification);
  EXPECT_TRUE(accentRequests().empty());
  onMain([] { AppKit::NSApplication::shared()->setAppearance(std::string(AppKit::NSAppearanceNameDarkAqua)); });
  runUntilIdle();
  EXPECT_TRUE(appearanceRequests().empty());
}

// --- The appearance ---------------------------------------------------------------------------------

TEST_F(WebViewControllerTests, thePageHearsEachSwitchBetweenLightAndDarkOnce) {
  // This test changes the appearance through the desktop, so the application is installed before
  // the first change. The tests below set it on the application directly.
  installApplication();
  auto controller = makeController(FrontendIdentifier::main);
  EXPECT_EQ(controller->lastDispatchedAppearance(), GeneralUpdateWindowAppearanceRequestInput::Appearance::light);
  struct Case {
    std::string_view system;
    std::vector<std::string> sent;
  };
  const std::string dark = R"({"appearance":"dark"})";
  const std::string light = R"({"appearance":"light"})";
  // Each row starts from the appearance the row before it left, so the order of the rows is part
  // of the test.
  const std::vector<Case> cases{
      {AppKit::NSAppearanceNameDarkAqua, {dark}},
      // Still dark: a high-contrast variant tells the page nothing.
      {AppKit::NSAppearanceNameAccessibilityHighContrastDarkAqua, {}},
      {AppKit::NSAppearanceNameAqua, {light}},
      {AppKit::NSAppearanceNameAccessibilityHighContrastAqua, {}},
      {AppKit::NSAppearanceNameDarkAqua, {dark}},
  };
  for (const auto& c : cases) {
    // Remembers how many requests were sent so far, so that only those caused by this row are
    // compared. A row with an empty list expects no new request at all.
    auto before = appearanceRequests().size();
    systemAppearance(c.system);
    auto all = appearanceRequests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.sent)
        << c.system;
  }
  // The application's own appearance counts as well.
  onMain([] { AppKit::NSApplication::shared()->setAppearance(std::string(AppKit::NSAppearanceNameAqua)); });
  runUntilIdle();
  EXPECT_EQ(appearanceRequests().back(), light);
  // Three from the table, for dark, light and dark, and one for the application's own appearance.
  EXPECT_EQ(appearanceRequests().size(), 4U);
}

TEST_F(WebViewControllerTests, changesFasterThanTheirTasksTellThePageOnlyWhereItEnds) {
  auto controller = makeController(FrontendIdentifier::notes);
  // All three changes happen in one piece of main-thread work, so no task can run between them. By
  // the time one runs the appearance is dark, and tasks that follow find nothing new to tell.
  onMain([] {
    auto application = AppKit::NSApplication::shared();
    application->setAppearance(std::string(AppKit::NSAppearanceNameDarkAqua));
    application->setAppearance(std::string(AppKit::NSAppearanceNameAqua));
    application->setAppearance(std::string(AppKit::NSAppearanceNameDarkAqua));
  });
  runUntilIdle();
  EXPECT_EQ(appearanceRequests(), std::vector<std::string>{R"({"appearance":"dark"})"});
}

// Unlike the accent colour, the appearance is remembered even when the request fails. The page
// therefore hears nothing more until the appearance really differs from the remembered one.
TEST_F(WebViewControllerTests, aFailedAppearanceRequestIsLoggedAndNotRepeatedUntilTheNextChange) {
  auto controller = makeController(FrontendIdentifier::ai);
  dispatcher_->fail(TimeoutError().clone());
  auto setAppearance = [this](std::string_view name) {
    onMain([name] { AppKit::NSApplication::shared()->setAppearance(std::string(name)); });
    runUntilIdle();
  };
  setAppearance(AppKit::NSAppearanceNameDarkAqua);
  EXPECT_EQ(appearanceRequests().size(), 1U);
  EXPECT_EQ(logged("Failed to dispatch appearance update to web view").size(), 1U);
  // Taken from the view again: dark, so the page is not told again.
  EXPECT_EQ(controller->lastDispatchedAppearance(), GeneralUpdateWindowAppearanceRequestInput::Appearance::dark);
  dispatcher_->fail(nullptr);
  // The dispatcher works again, but high-contrast dark still counts as dark, so the failed request
  // is not made up for here.
  setAppearance(AppKit::NSAppearanceNameAccessibilityHighContrastDarkAqua);
  EXPECT_EQ(appearanceRequests().size(), 1U);
  setAppearance(AppKit::NSAppearanceNameAqua);
  EXPECT_EQ(appearanceRequests(), (std::vector<std::string>{R"({"appearance":"dark"})", R"({"appearance":"light"})"}));
  // Still one record, which shows that the later light request went through.
  EXPECT_EQ(logged("Failed to dispatch appearance update to web view").size(), 1U);
}

TEST_F(WebViewControllerTests, aWindowWithoutATraceContextGetsNoTracingScript) {
  auto without = makeController(FrontendIdentifier::main);
  EXPECT_EQ(without->sentryLoadTracingScript(), nullptr);
  auto with = makeController(FrontendIdentifier::main, [](WebViewController::Options& options) {
    options.traceContext = Trace::DistributedMetadata{"trace-1", "baggage"};
  });
  // An assertion that ends the test, since the next line reads the script through this pointer.
  ASSERT_NE(with->sentryLoadTracingScript(), nullptr);
  EXPECT_NE(with->sentryLoadTracingScript()->source().find("trace-1"), std::string::npos);
}

// --- The configuration -------------------------------------------------------------------------------

TEST_F(WebViewControllerTests, theConfigurationCarriesTheSettingsOfThePage) {
  auto controller = makeController(FrontendIdentifier::feedback,
                                   [](WebViewController::Options& options) { options.allowBrowserFileDrop = true; });
  auto view = controller->webView();
  // The view returns the engine's base type, so the cast also proves that the controller installed
  // its own configuration class.
  auto configuration = std::dynamic_pointer_cast<WebViewConfiguration>(view->configuration());
  ASSERT_NE(configuration, nullptr);
  EXPECT_TRUE(configuration->allowBrowserFileDrop());
  // Only file drop was asked for, so the two options are independent of each other.
  EXPECT_FALSE(configuration->enableDragAndDrop());
  EXPECT_EQ(view->customUserAgent(), "Tolvane/1.4.0 (macOS-arm64 26.1.0)");
  EXPECT_FALSE(view->allowsBackForwardNavigationGestures());
  EXPECT_FALSE(view->allowsLinkPreview());
  EXPECT_FALSE(view->drawsBackground());
  // Reading the slot again gives the pool it already made, so equality means that the view uses
  // the shared one.
  EXPECT_EQ(configuration->processPool(), pool_->pool());
  EXPECT_TRUE(configuration->allowUniversalAccessFromFileURLs());
  EXPECT_NE(configuration->urlSchemeHandlerForURLScheme("ipc"), nullptr);
  auto preferences = configuration->preferences();
  EXPECT_TRUE(preferences->tabFocusesLinks());
  EXPECT_EQ(preferences->inactiveSchedulingPolicy(), WebKit::WKInactiveSchedulingPolicy::none);
  // Private settings, written by name. Reading one gives an empty value when it was not written,
  // so the comparison fails both for a wrong value and for a missing write.
  const std::pair<const char*, bool> written[] = {
      {"shouldAllowUserInstalledFonts", false},
      {"appNapEnabled", false},
      {"hiddenPageDOMTimerThrottlingEnabled", false},
      {"hiddenPageDOMTimerThrottlingAutoIncreases", false},
      {"allowFileAccessFromFileURLs", true},
      {"developerExtrasEnabled", true},
      {"extensibleSSOEnabled", false},
      {"useSystemAppearance", true},
  };
  for (const auto& [key, value] : written) EXPECT_EQ(preferences->privateSetting(key), value) << key;
  // at() throws for a feature that was not switched, so a missing switch fails the test instead of
  // passing as false.
  EXPECT_EQ(preferences->switchedFeatures().at("PreferPageRenderingUpdatesNear60FPSEnabled"), true);
  EXPECT_EQ(preferences->switchedFeatures().at("RequestIdleCallbackEnabled"), true);
  ASSERT_NE(content_->pages.empty(), true);
  // Each refused setting or failed step leaves a record that begins this way, so none here means
  // the whole setup was accepted.
  EXPECT_TRUE(logged("Failed to").empty());
}

TEST_F(WebViewControllerTests, theRenderingFeatureFollowsTheUsersDefault) {
  // Written before the controller is made, as the feature is switched while its configuration is
  // built. Without a stored value it is on, as the test above expects.
  Defaults::suite("webview-host")
      ->setValue(Defaults::Key<bool>("tolvane_WebKitRenderUpdatesNear60Fps"), std::optional<bool>(false));
  auto preferences = makeController(FrontendIdentifier::main)->webView()->configuration()->preferences();
  EXPECT_EQ(preferences->switchedFeatures().at("PreferPageRenderingUpdatesNear60FPSEnabled"), false);
}

TEST_F(WebViewControllerTests, asyncOverflowScrollingIsSwitchedOffOnlyWithTheDeveloperFlag) {
  setServices([](WebViewHostServices& services) { services.developerFlags.disableAsyncOverflowScrolling = false; });
  auto kept = makeController(FrontendIdentifier::main)->webView()->configuration()->preferences();
  // Without the flag the feature is not touched at all, which leaves the engine's own default in
  // place. That differs from switching it on.
  EXPECT_EQ(kept->switchedFeatures().count("AsyncOverflowScrollingEnabled"), 0U);
  setServices([](WebViewHostServices& services) { services.developerFlags.disableAsyncOverflowScrolling = true; });
  auto off = makeController(FrontendIdentifier::main)->webView()->configuration()->preferences();
  EXPECT_EQ(off->switchedFeatures().at("AsyncOverflowScrollingEnabled"), false);
}

TEST_F(WebViewControllerTests, aRefusedThrottlingKeyGivesOneRecordAndTheSecondKeyIsNotTried) {
  // Makes the engine refuse this key, as if it did not have it.
  WebKit::privateApi().setPresent("WKPreferences.hiddenPageDOMTimerThrottlingEnabled", false);
  auto preferences = makeController(FrontendIdentifier::main)->webView()->configuration()->preferences();
  // The two throttling keys form one step, and the refusal of the first ends that step. One record
  // covers both, while settings outside the step are still written.
  EXPECT_EQ(preferences->privateSetting("hiddenPageDOMTimerThrottlingAutoIncreases"), std::nullopt);
  EXPECT_EQ(logged("Failed to disable hidden-page DOM timer throttling").size(), 1U);
  // The build went on.
  EXPECT_EQ(preferences->privateSetting("allowFileAccessFromFileURLs"), true);
}

TEST_F(WebViewControllerTests, aRefusedBackgroundKeyGivesOneWarningAndTheAppearanceKeyIsNotTried) {
  // The background key belongs to the view and the appearance key to the preferences, yet both are
  // written in one step, so refusing the first skips the second.
  WebKit::privateApi().setPresent("WKWebView.drawsBackground", false);
  auto preferences = makeController(FrontendIdentifier::main)->webView()->configuration()->preferences();
  EXPECT_EQ(preferences->privateSetting("useSystemAppearance"), std::nullopt);
  EXPECT_EQ(logged("Failed to configure WebView appearance").size(), 1U);
}

TEST_F(WebViewControllerTests, aFailedPoolCreationIsLoggedAndTheEnginesPoolStays) {
  // The maker throws at each call, so the slot has no pool to give when the configuration asks for
  // one.
  pool_ =
      std::make_shared<SharedWebProcessPool>([](bool) -> SharedWebProcessPool::Pool { throw TimeoutError(); }, true);
  // Changes no field itself, but has to follow the assignment above, so that the controller made
  // next gets the slot that fails.
  setServices([](WebViewHostServices&) {});
  auto view = makeController(FrontendIdentifier::main)->webView();
  EXPECT_EQ(logged("Failed to set custom process pool for WebView configuration").size(), 1U);
  // No pool was set on the configuration. The view exists all the same, so the failure costs the
  // shared pool and not the window.
  EXPECT_EQ(view->configuration()->processPool(), nullptr);
}

TEST_F(WebViewControllerTests, theProcessIsNamedAfterThePageOnlyWithoutASingleProcess) {
  setServices([](WebViewHostServices& services) { services.developerFlags.useSingleWebProcess = true; });
  auto shared = makeController(FrontendIdentifier::main)->webView()->configuration();
  EXPECT_EQ(shared->processDisplayName(), "Tolvane");
  // Affects controllers made from here on. The configuration made above has its name already.
  setServices([](WebViewHostServices& services) { services.developerFlags.useSingleWebProcess = false; });
  auto own = makeController(FrontendIdentifier::main)->webView()->configuration();
  EXPECT_EQ(own->processDisplayName(), "Tolvane Main");
  // The playground has no title to add, so its process keeps the application's name although it
  // does not share one.
  auto playground = makeController(FrontendIdentifier::playground)->webView()->configuration();
  EXPECT_EQ(playground->processDisplayName(), "Tolvane");
}

TEST_F(WebViewControllerTests, pagesGetThePageGlobalsAndTheNativeDragRegistration) {
  // Supplied by the test in place of the real page globals, so that their content and order can be
  // compared exactly.
  support_->scripts = {"window.a = 1", "window.b = 2"};
  auto chat = makeController(FrontendIdentifier::ai,
                             [](WebViewController::Options& options) { options.enableDragAndDrop = true; });
  auto scripts = chat->webView()->configuration()->userContentController()->userScripts();
  ASSERT_EQ(scripts.size(), 2U);
  EXPECT_EQ(scripts[0]->source(), "window.a = 1");
  EXPECT_EQ(scripts[1]->source(), "window.b = 2");
  // Registered because drag and drop was enabled in the options. The settings page below leaves
  // the option alone and registers nothing.
  EXPECT_EQ(chat->webView()->registeredDraggedTypes(), std::vector<std::string>{"public.file-url"});
  auto plain = makeController(FrontendIdentifier::settings);
  EXPECT_TRUE(plain->webView()->registeredDraggedTypes().empty());
}

// --- Reveal focus and the tracing script -----------------------------------------------------------

TEST_F(WebViewControllerTests, twoOverlappingRevealFocusCallsSendTheScriptOnce) {
  auto controller = makeController(FrontendIdentifier::ai);
  auto page = lastPage();
  // Holds back the answer to a script, so the first call is still waiting when the second one
  // starts.
  page->holdScripts = true;
  auto start = [&controller] {
    // The task captures the controller weakly and locks it when it runs. The local shared pointer
    // then keeps the controller alive across the wait.
    std::weak_ptr<WebViewController> weak = controller;
    return MainActor::startTask([weak]() -> Async<void> {
      if (auto held = weak.lock()) {
        auto preparing = held->prepareInitialRevealFocusIfNeeded();
        co_await std::move(preparing);
      }
    });
  };
  auto first = start();
  auto second = start();
  runUntilIdle();
  // The second call returns at once, without sending the script or waiting for the first. The work
  // must therefore be marked as taken before the wait, since a mark set after it would let both
  // calls send.
  EXPECT_TRUE(second.isFinished());
  EXPECT_FALSE(first.isFinished());
  page->answerHeld();
  runUntilDone(first);
  EXPECT_EQ(page->evaluated(), std::vector<std::string>{"window.__tolvanePrepareInitialRevealFocus?.();"});
  // After a reload of the page it is sent again.
  page->holdScripts = false;
  // Reloading the page clears the mark, because the new document has not been prepared. The next
  // call sends the script a second time, and the one after it sends nothing.
  controller->webView()->reload();
  runUntilIdle();
  runUntilDone(start());
  EXPECT_EQ(page->evaluated().size(), 2U);
  runUntilDone(start());
  EXPECT_EQ(page->evaluated().size(), 2U);
}

TEST_F(WebViewControllerTests, aFailedRevealFocusIsLoggedAtDebugLevelAndNotRetried) {
  auto controller = makeController(FrontendIdentifier::notes);
  // Makes the page answer scripts with an exception, which the controller has to absorb: both runs
  // below finish normally.
  lastPage()->error = WebKit::makeJavaScriptExceptionError("TypeError: nope");
  auto run = [&controller] {
    std::weak_ptr<WebViewController> weak = controller;
    return MainActor::startTask([weak]() -> Async<void> {
      if (auto held = weak.lock()) {
        auto preparing = held->prepareInitialRevealFocusIfNeeded();
        co_await std::move(preparing);
      }
    });
  };
  runUntilDone(run());
  // The second run finds the preparation marked as done, so the script is still sent once and the
  // failure is logged once.
  runUntilDone(run());
  EXPECT_EQ(lastPage()->evaluated().size(), 1U);
  auto records = logged("Initial reveal focus preparation failed");
  ASSERT_EQ(records.size(), 1U);
  EXPECT_NE(records[0].find("notes"), std::string::npos);
  EXPECT_TRUE(controller->didPrepareInitialRevealFocus());
}

TEST_F(WebViewControllerTests, removingTheTracingScriptKeepsTheOthersInOrder) {
  support_->scripts = {"window.a = 1", "window.b = 2"};
  auto controller = makeController(FrontendIdentifier::main, [](WebViewController::Options& options) {
    options.traceContext = Trace::DistributedMetadata{"trace-1", "baggage"};
  });
  auto content = controller->webView()->configuration()->userContentController();
  // The two page scripts and the tracing script.
  ASSERT_EQ(content->userScripts().size(), 3U);
  // Runs on the main thread. The script it starts in the page is answered later, hence the wait
  // that follows.
  onMain([&controller] { controller->removeSentryLoadTracingScript(); });
  runUntilIdle();
  ASSERT_EQ(content->userScripts().size(), 2U);
  EXPECT_EQ(content->userScripts()[0]->source(), "window.a = 1");
  EXPECT_EQ(content->userScripts()[1]->source(), "window.b = 2");
  // Taking the script out of the configuration only affects later loads, so the page already
  // loaded is told separately to drop its load function.
  EXPECT_EQ(lastPage()->calledAsync(),
            std::vector<std::string>{"window.sentry ? window.sentry.load = undefined : undefined;"});
  EXPECT_EQ(controller->sentryLoadTracingScript(), nullptr);
  // A second call does nothing.
  onMain([&controller] { controller->removeSentryLoadTracingScript(); });
  runUntilIdle();
  // The controller let go of its script at the first call, and without one the removal neither
  // runs anything in the page nor touches the remaining scripts.
  EXPECT_EQ(lastPage()->calledAsync().size(), 1U);
  EXPECT_EQ(content->userScripts().size(), 2U);
}

TEST_F(WebViewControllerTests, withoutATracingScriptTheRemovalRunsNoScript) {
  // Made without a trace context, so there is no tracing script from the start and the page must
  // not be asked to clean up after one.
  auto controller = makeController(FrontendIdentifier::main);
  onMain([&controller] { controller->removeSentryLoadTracingScript(); });
  runUntilIdle();
  EXPECT_TRUE(lastPage()->calledAsync().empty());
}

}  // namespace
}  // namespace tolvane::testing
