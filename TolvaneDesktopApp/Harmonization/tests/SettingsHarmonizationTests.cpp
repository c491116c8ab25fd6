/*
 * Runs harmonizeSettings against scripted backend replies and checks what it did to recording
 * neighbours, the log, the crash reporter and the user defaults. The fixture scripts a complete
 * set of replies, and a test changes or forgets some of them, runs harmonize() and reads the
 * transcript. The tasks inside harmonisation finish in no fixed order, so the checks compare order
 * only within one task's lines and sort or count the rest. Two tests loop over cases and build
 * their own neighbours for each, so that counts start from zero.
 */
#include "TolvaneDesktopApp/Harmonization/SettingsHarmonization.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "HarmonizationTestSupport.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using testing::RecordingNeighbours;
using testing::runBlocking;
using testing::waitUntil;
using Lines = std::vector<std::string>;

// The reply that kGeneralSettingsSteps is written against, so change the two together. One value
// may give several lines: uiZoom 1.25 is expected on the main, settings and notes windows. The
// values of popToRootTimeout, escapeKeyBehavior and pageNavigationKeys appear in no expected line.
const char* kGeneralSettings = R"({
  "openAtLogin": true, "showInMenuBar": true, "appearance": "dark", "windowMode": "compact",
  "windowPresentationMode": "active-screen", "windowActivationBehavior": "switch-space", "uiZoom": 1.25,
  "globalHotkey": {"locality": "Global", "kind": {"type": "SingleStep", "shortcut": {
      "modifiers": [{"modifier": "Alt"}], "key": {"type": "LayoutIndependent", "code": 49}}}},
  "popToRootTimeout": 90, "escapeKeyBehavior": "pop-back-or-close", "pageNavigationKeys": "arrow-keys",
  "enforcedInputSourceId": "com.apple.keylayout.ABC", "tidyMenuBar": true, "hyperKeyCode": "caps_lock",
  "hyperKeyIncludeShift": true, "hyperKeyCapsLockAction": "trigger_escape", "useSpotlightGesture": false
})";

// The id "clipboard" appears twice on purpose, first as Global with Meta and code 9, then as Local
// with Shift and code 8. Three entries therefore register only two hotkeys, and the later one must
// win.
const char* kHotkeys = R"({"hotkeys": [
  {"id": "clipboard", "hotkey": {"locality": "Global", "kind": {"type": "SingleStep", "shortcut": {
      "modifiers": [{"modifier": "Meta"}], "key": {"type": "LayoutIndependent", "code": 9}}}}},
  {"id": "notes", "hotkey": {"locality": "Global", "kind": {"type": "SingleStep", "shortcut": {
      "modifiers": [{"modifier": "Meta"}], "key": {"type": "LayoutIndependent", "code": 45}}}}},
  {"id": "clipboard", "hotkey": {"locality": "Local", "kind": {"type": "SingleStep", "shortcut": {
      "modifiers": [{"modifier": "Shift"}], "key": {"type": "LayoutIndependent", "code": 8}}}}}
]})";

// The trailing space is part of the key: StandInBackend joins the method and the extension id with
// one space, so appending "e:t:notes" gives exactly the key that send() looks up.
const std::string kExtension = "settings.getInternalExtensionSettings ";

// The lines of task 1 in the order the task takes them (a development
// build; the Dock's preferences change, so the Dock restarts).
const Lines kGeneralSettingsSteps{
    "Application.setUpLaunchAtLogin(true)",
    "SpotlightGestureInterceptor.unhook()",
    "SpotlightGesture.setDockGesturePreferences(spotlight: true, desktop: true)",
    "SpotlightGesture.restartDock()",
    "Delegate.setAppearance(NSAppearanceNameDarkAqua)",
    "MainWindow.presentationMode = active-screen",
    "Windows.applyActivationBehavior(switch-space)",
    "MainWindow.uiZoom = 1.25",
    "SettingsWindow.uiZoom = 1.25",
    "NotesWindow.uiZoom = 1.25",
    "MainWindow.displayMode = compact",
    "Delegate.setStatusBarItemVisible(true)",
    "Application.setUpTidyMenuBar(true)",
    "MainWindow.setShortcut(shortcut)",
    "Delegate.updateStatusBarShortcut()",
    "MainWindow.autoSwitchInputSource(id: com.apple.keylayout.ABC)",
    "Application.setUpHyperKey(key: caps_lock, includeShift: true, quickPressAction: triggerEscape)",
    "Windows.refreshThemeBackgroundColors(dark)",
};

// The observers that start synchronously, in their order; the keyboard
// layout observer runs in a task of its own and comes when it runs.
const Lines kObserverSteps{
    "Application.setUpCommandEscapeSubscription()",
    "NSWorkspace.frontmostEntityHistory = FrontmostEntityHistory(capacity: 5)",
    "Application.setUpApplicationsObserver()",
    "Application.setUpFrontmostAppObserver()",
    "Application.setUpSecureInputMonitor()",
    "Application.setUpMenuBarOwningAppObserver()",
    "Application.setupSessionObserver()",
    "Application.setupNetworkObserver()",
    "Application.setUpPowerSourceObserver()",
    "Application.setUpEventStoreObserver()",
    "Application.setUpContactsObserver()",
    "Application.setUpSystemIconStyleObserver()",
    "Application.setUpPermissionsMonitor()",
};
const std::string kKeyboardLayoutObserver = "Application.setUpKeyboardLayoutObserver()";

// The lines of `lines` that are among `steps`, in their order.
Lines only(const Lines& lines, const Lines& steps) {
  // Repeated lines are kept, so comparing the result with `steps` checks three things at once:
  // that no step is missing, that none ran twice, and that they came in order. Lines of other
  // tasks that fall in between are dropped and cannot disturb the comparison.
  Lines found;
  for (const auto& line : lines) {
    if (std::find(steps.begin(), steps.end(), line) != steps.end()) found.push_back(line);
  }
  return found;
}

// Holds a complete, successful setup that each test alters before it calls harmonize(). The order
// of the members matters, since they are constructed from top to bottom: config_ reads the path of
// folder_, and delegate_ takes the transcript of neighbours_.
class SettingsHarmonizationTest : public ::testing::Test {
 protected:
  SettingsHarmonizationTest() {
    // Both sinks are needed: records() reads the buffered logs, while the checks on captures and
    // breadcrumbs read what reached the crash reporter.
    Log::setBufferLogs(Log::BufferSettings{1000});
    Log::setSentryLogs(Log::SentrySettings("https://key@example.invalid/1", "tester", "1.0", "development",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
    // This has to come before harmonisation, as the backend gives itself out through this pointer
    // when it is asked for its coordinator.
    backend_->setSelf(backend_);
    runBlocking([context = context_, backend = backend_] {
      return context->backend().set(std::static_pointer_cast<BackendHandle>(backend));
    });
    // What launch leaves before harmonisation: the registry and the
    // launcher window in their slots; here two more page windows are open.
    neighbours_.application->hotkeysRegistry().setProjectedValue(neighbours_.hotkeys);
    neighbours_.windows->setMain(neighbours_.mainWindow);
    neighbours_.windows->openPageWindow(
        WindowControllerInterface::PageWindow::settings,
        std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "SettingsWindow"));
    neighbours_.windows->openPageWindow(
        WindowControllerInterface::PageWindow::notes,
        std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "NotesWindow"));
    // Without a change in the preferences the Dock is not restarted, and the restartDock() line of
    // kGeneralSettingsSteps would be missing.
    neighbours_.spotlight->preferencesChanged = true;
    replyToEverything();
  }

  void replyToEverything() {
    backend_->reply("settings.getGeneralSettings", kGeneralSettings);
    backend_->reply("hotkey.getAll", kHotkeys);
    backend_->reply(kExtension + "e:t:clipboard-history", R"({"enabled": true})");
    // The scopes are unsorted and hold "/Tools" twice, so that the expected [/Apps, /Tools] shows
    // both sorting and the removal of duplicates. The extension is disabled here, and its settings
    // are still expected to be applied.
    backend_->reply(kExtension + "e:t:applications", R"({"enabled": false, "meta": {
        "userSearchScopes": ["/Tools", "/Apps", "/Tools"], "hotkeyBehavior": "activate",
        "autoQuitRules": [{"bundleId": "com.example.mail", "intervalMinutes": 30}]}})");
    backend_->reply(kExtension + "e:t:snippets", R"({"enabled": true, "meta": {"autoExpansionEnabled": true,
        "injectionDelay": "Short"}})");
    backend_->reply(kExtension + "e:t:notes", R"({"enabled": true, "meta": {"showMenuBarToggle": true}})");
    backend_->reply(kExtension + "e:t:window-management",
                    R"({"enabled": true, "meta": {"respectStageManager": true}})");
    backend_->reply("auth.getUser", R"({"id": "u1", "email": "someone@example.com"})");
    defaults_.setValue(Defaults::Key<bool>("tolvane_HasUsedSearchMenuBarItems"), std::optional<bool>(true));
  }

  // Runs harmonisation from the shared pool, as the backend start task does,
  // and waits for the keyboard layout observer it starts on the main actor.
  void harmonize(BuildFlavor flavor) {
    SettingsHarmonization harmonization{context_, std::make_shared<NeighbourServices>(neighbours_.services()),
                                        delegate_, flavor, defaults_};
    runBlocking([harmonization]() { return harmonizeSettings(harmonization); });
    // The wait asks for a count of exactly one, so harmonize() fits one call per test: after a
    // second call the count could reach two and the wait would fail. A failed ASSERT leaves only
    // this helper, and the test that called it carries on.
    ASSERT_TRUE(waitUntil([this] { return neighbours_.transcript->count(kKeyboardLayoutObserver) == 1; }));
  }

  Lines lines() const { return neighbours_.transcript->lines(); }
  bool has(const std::string& line) const { return neighbours_.transcript->count(line) > 0; }
  std::optional<std::string> anonymousId() const {
    return defaults_.value(Defaults::Key<std::string>("tolvane_AnonymousId"));
  }

  // The first lines of the records of "macos-app" at `level`.
  Lines records(Log::Level level) const {
    Lines found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.domain->id() == "macos-app" && entry.level == level) {
        // Only the text before the first line break is kept, so details on later lines do not
        // matter to a comparison. For a message of one line find() returns npos and substr() takes
        // the whole message.
        found.push_back(entry.message.substr(0, entry.message.find('\n')));
      }
    }
    return found;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::MainActorLoop loop_;
  tolvane::testing::TemporaryFolder folder_{"harmonize"};
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  Defaults defaults_{Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "harmonize")};
  RecordingNeighbours neighbours_;
  std::shared_ptr<testing::RecordingHarmonizationDelegate> delegate_ =
      std::make_shared<testing::RecordingHarmonizationDelegate>(neighbours_.transcript);
  std::shared_ptr<testing::StandInBackend> backend_ = std::make_shared<testing::StandInBackend>();
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>();
};

// The full successful run: each task has its reply, and the development flavor is used because it
// also runs the Spotlight, tidy menu bar and anonymous id steps. Each group of lines is filtered
// out of one snapshot and compared by itself, as lines of different tasks may interleave.
TEST_F(SettingsHarmonizationTest, EveryTaskAppliesItsReplyInItsOwnOrder) {
  harmonize(BuildFlavor::development);
  const auto all = lines();

  EXPECT_EQ(only(all, kGeneralSettingsSteps), kGeneralSettingsSteps);
  // Three entries in the reply become two registered ids, because "clipboard" is given twice.
  EXPECT_EQ(only(all, {"Hotkeys.setUp([clipboard, notes])"}), Lines{"Hotkeys.setUp([clipboard, notes])"});
  EXPECT_EQ(only(all, {"Application.setUpClipboard(true)"}), Lines{"Application.setUpClipboard(true)"});
  const Lines watchdog{"FileSystemWatchdog.init(userSearchScopes: [/Apps, /Tools])"};
  EXPECT_EQ(only(all, watchdog), watchdog);
  EXPECT_TRUE(neighbours_.application->applicationsObserver().isSet());
  // The toggler's behavior and the auto-quit rules come from the same applications reply. The
  // service has to start before it is given its rules, here one app with 30 minutes.
  const Lines toggling{"AppToggler.behavior = activate", "AutoQuitApplicationService.start()",
                       "AutoQuitApplicationService.update([com.example.mail: 30])"};
  EXPECT_EQ(only(all, toggling), toggling);
  EXPECT_EQ(neighbours_.transcript->count("Application.setUpSnippetActorsObserver(configuration:)"), 1u);
  ASSERT_EQ(neighbours_.application->snippetConfigurations.size(), 1u);
  // The reply names the delay "Short", which the configuration carries as the number 0.12.
  EXPECT_EQ(neighbours_.application->snippetConfigurations[0].expansion.delay, 0.12);
  EXPECT_EQ(neighbours_.transcript->count("Application.setUpNotesMenuBarToggle(enabled: true, showToggle: true)"), 1u);
  EXPECT_EQ(neighbours_.transcript->count("WindowManagement.respectStageManager = true"), 1u);
  const Lines helper{"XPC.Accessibility.start()", "XPC.Accessibility.observeMenuBarChange()"};
  EXPECT_EQ(only(all, helper), helper);
  // The reply holds both an id, "u1", and an email, and the email is what is stored as the
  // anonymous id.
  EXPECT_EQ(anonymousId(), "someone@example.com");

  // Observers once, in order.
  EXPECT_EQ(only(all, kObserverSteps), kObserverSteps);
  EXPECT_EQ(neighbours_.transcript->count(kKeyboardLayoutObserver), 1u);

  // Requests arrive in an order that varies from run to run, so both lists are sorted before they
  // are compared. Sorting keeps duplicates: the applications settings are listed twice because
  // tasks 4 and 5 each ask for them, which makes nine requests for eight keys.
  auto requests = backend_->requests();
  Lines expectedRequests{"settings.getGeneralSettings",
                         "hotkey.getAll",
                         kExtension + "e:t:clipboard-history",
                         kExtension + "e:t:applications",
                         kExtension + "e:t:applications",
                         kExtension + "e:t:snippets",
                         kExtension + "e:t:notes",
                         kExtension + "e:t:window-management",
                         "auth.getUser"};
  std::sort(requests.begin(), requests.end());
  std::sort(expectedRequests.begin(), expectedRequests.end());
  EXPECT_EQ(requests, expectedRequests);
  EXPECT_TRUE(records(Log::Level::warning).empty());
  EXPECT_TRUE(records(Log::Level::error).empty());
  // Exact equality, so one more info record from "macos-app" would also fail the test.
  EXPECT_EQ(records(Log::Level::info), Lines{"[macos-app] Harmonzing app appearance from settings"});
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

// Reads the map that the registry received rather than the transcript, whose line shows only ids.
// For "clipboard" the Global entry with code 9 is replaced by the Local one with Shift and code 8,
// while "notes" keeps its single Global entry.
TEST_F(SettingsHarmonizationTest, AHotkeyIdGivenTwiceIsRegisteredWithItsLaterHotkey) {
  harmonize(BuildFlavor::production);
  const auto& registered = neighbours_.hotkeys->lastHotkeys;
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered.at("clipboard").scope, Keyboard::Scope::local);
  EXPECT_EQ(registered.at("clipboard").shortcut, Keyboard::Shortcut::keyCode(Keyboard::Modifiers::shift(), 8));
  EXPECT_EQ(registered.at("notes").scope, Keyboard::Scope::global);
}

// Takes away all the replies, so every request throws in send(). The failed hotkey request is
// logged as an error and the rest of the failures as warnings, and the observers must start all
// the same.
TEST_F(SettingsHarmonizationTest, EveryRequestFailingLogsSevenTaskFailuresAndOneHotkeyErrorAndStillStartsObservers) {
  for (const auto& key :
       {std::string("settings.getGeneralSettings"), std::string("hotkey.getAll"), kExtension + "e:t:clipboard-history",
        kExtension + "e:t:applications", kExtension + "e:t:snippets", kExtension + "e:t:notes",
        kExtension + "e:t:window-management", std::string("auth.getUser")}) {
    backend_->forget(key);
  }
  // Without trust no helper session is opened. Otherwise its XPC lines would join the transcript
  // and upset the count of lines below.
  neighbours_.accessibility->trusted = false;
  // A value is stored beforehand so that an id left alone can be told from one that was cleared or
  // overwritten by the failed request.
  defaults_.setValue(Defaults::Key<std::string>("tolvane_AnonymousId"), std::optional<std::string>("kept"));

  harmonize(BuildFlavor::development);

  auto warnings = records(Log::Level::warning);
  EXPECT_EQ(warnings, Lines(7, "[macos-app] Failed to harmonize settings"));
  EXPECT_EQ(records(Log::Level::error), Lines{"[macos-app] Failed to retrieve global hotkeys"});
  EXPECT_TRUE(records(Log::Level::info).empty());
  EXPECT_EQ(anonymousId(), "kept");
  EXPECT_FALSE(has("AutoQuitApplicationService.start()"));
  // Nothing was applied: only the observers ran.
  EXPECT_EQ(only(lines(), kObserverSteps), kObserverSteps);
  // The extra line is the keyboard layout observer, which is not part of kObserverSteps: 13 + 1 =
  // 14 lines. Any setting applied in spite of its failed request would raise the number.
  EXPECT_EQ(lines().size(), kObserverSteps.size() + 1);
  // The warnings are breadcrumbs; the hotkey error is submitted as an event.
  auto captures = logging_.crashReporter().captures();
  // Exactly one event, although eight warnings and errors were logged, because warnings do not
  // become events of their own.
  ASSERT_EQ(captures.size(), 1u);
  ASSERT_TRUE(captures[0].event.message);
  EXPECT_EQ(captures[0].event.message->formatted, "Failed to retrieve global hotkeys");
  std::size_t crumbs = 0;
  for (const auto& breadcrumb : logging_.crashReporter().breadcrumbs()) {
    if (breadcrumb.message == "Failed to harmonize settings") ++crumbs;
  }
  EXPECT_EQ(crumbs, 7u);
  // Eight keys were forgotten, but the applications settings are requested twice, and a request is
  // recorded even when it fails.
  EXPECT_EQ(backend_->requests().size(), 9u);
}

// Runs the same replies through all four flavors. Production skips all three steps, staging runs
// the Spotlight and tidy menu bar steps but requests no user, and internal and development run all
// three.
TEST_F(SettingsHarmonizationTest, FlavorsDecideTheSpotlightStepTheTidyMenuBarAndTheAnonymousId) {
  struct Case {
    BuildFlavor flavor;
    bool spotlight;
    bool tidyMenuBar;
    bool anonymousId;
  };
  const Case cases[] = {
      {BuildFlavor::production, false, false, false},
      {BuildFlavor::staging, true, true, false},
      {BuildFlavor::internal, true, true, true},
      {BuildFlavor::development, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.flavor)));
    // Neighbours, backend and context are new for each flavor. With shared ones the lines and
    // requests of earlier flavors would add up, and the checks for one or none would fail from the
    // second case on.
    RecordingNeighbours neighbours;
    neighbours.application->hotkeysRegistry().setProjectedValue(neighbours.hotkeys);
    neighbours.windows->setMain(neighbours.mainWindow);
    auto backend = std::make_shared<testing::StandInBackend>();
    backend->setSelf(backend);
    auto context = std::make_shared<ApplicationContext>();
    runBlocking(
        [context, backend] { return context->backend().set(std::static_pointer_cast<BackendHandle>(backend)); });
    // Only these two replies are scripted. The other requests fail, which does not matter here
    // because the test reads neither their effects nor the log.
    backend->reply("settings.getGeneralSettings", kGeneralSettings);
    backend->reply("auth.getUser", "null");
    SettingsHarmonization harmonization{
        context, std::make_shared<NeighbourServices>(neighbours.services()),
        std::make_shared<testing::RecordingHarmonizationDelegate>(neighbours.transcript), c.flavor, defaults_};
    // Called directly, since harmonize() would use the fixture's neighbours. It therefore does not
    // wait for the keyboard layout observer, and no check below may depend on that line.
    runBlocking([harmonization]() { return harmonizeSettings(harmonization); });

    // The unhook line stands for the Spotlight step, because it does not need changed Dock
    // preferences, which this test leaves unset.
    EXPECT_EQ(neighbours.transcript->count("SpotlightGestureInterceptor.unhook()"), c.spotlight ? 1u : 0u);
    EXPECT_EQ(neighbours.transcript->count("Application.setUpTidyMenuBar(true)"), c.tidyMenuBar ? 1u : 0u);
    auto requests = backend->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "auth.getUser"), c.anonymousId ? 1 : 0);
    // The rest of the general settings is applied in every flavor.
    EXPECT_EQ(neighbours.transcript->count("Windows.refreshThemeBackgroundColors(dark)"), 1u);
  }
}

// Missing trust is an ordinary state and not a failure: the helper is never started, and no
// warning is logged for it either.
TEST_F(SettingsHarmonizationTest, WithoutTrustNoHelperSessionIsOpened) {
  neighbours_.accessibility->trusted = false;
  harmonize(BuildFlavor::development);
  EXPECT_TRUE(neighbours_.transcript->linesStartingWith("XPC.Accessibility").empty());
  EXPECT_TRUE(records(Log::Level::warning).empty());
}

// Shows what each part falls back to when "meta" is absent. The watchdog starts with an empty list
// of scopes and auto-quit starts with no rules, but the toggler is not touched at all, so its
// earlier behavior stays.
TEST_F(SettingsHarmonizationTest,
       AnApplicationsReplyWithoutMetaGivesNoScopesKeepsTheTogglerAndStartsAutoQuitWithoutRules) {
  // Both requests for the applications settings get this reply, since they share one key.
  backend_->reply(kExtension + "e:t:applications", R"({"enabled": true})");
  harmonize(BuildFlavor::production);
  // Tasks 4 and 5 each send their own request and end in either order.
  EXPECT_EQ(neighbours_.transcript->count("FileSystemWatchdog.init(userSearchScopes: [])"), 1u);
  const Lines autoQuit{"AutoQuitApplicationService.start()", "AutoQuitApplicationService.update([])"};
  EXPECT_EQ(only(lines(), autoQuit), autoQuit);
  EXPECT_TRUE(neighbours_.transcript->linesStartingWith("AppToggler").empty());
}

// The start is recorded although it fails, and observeMenuBarChange() must not follow it. The
// error ends up as a single warning, which is not submitted as an event.
TEST_F(SettingsHarmonizationTest, AHelperSessionThatCannotBeOpenedEndsTaskNineWithItsError) {
  neighbours_.accessibility->startError = std::make_shared<SendError>(SendError::RequestError("revoked"));
  harmonize(BuildFlavor::production);
  EXPECT_EQ(neighbours_.transcript->linesStartingWith("XPC.Accessibility"), Lines{"XPC.Accessibility.start()"});
  EXPECT_EQ(records(Log::Level::warning), Lines{"[macos-app] Failed to harmonize settings"});
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

// Each reply lacks the one value its task looks for. Snippets has a delay but no
// autoExpansionEnabled, so nothing starts; notes has no meta, so its toggle is set up hidden;
// window management has an empty meta, so no value is set. None of this counts as a failure, so no
// warning may appear.
TEST_F(SettingsHarmonizationTest, RepliesWithoutTheirKeysStartNothingAndLeaveTheirStateAlone) {
  backend_->reply(kExtension + "e:t:snippets", R"({"enabled": true, "meta": {"injectionDelay": "Long"}})");
  backend_->reply(kExtension + "e:t:notes", R"({"enabled": true})");
  backend_->reply(kExtension + "e:t:window-management", R"({"enabled": true, "meta": {}})");
  // A null user must leave the stored id as it is. The development flavor is needed for this,
  // because production and staging do not send the request.
  backend_->reply("auth.getUser", "null");
  defaults_.setValue(Defaults::Key<std::string>("tolvane_AnonymousId"), std::optional<std::string>("kept"));
  harmonize(BuildFlavor::development);
  EXPECT_FALSE(has("Application.setUpSnippetActorsObserver(configuration:)"));
  EXPECT_TRUE(has("Application.setUpNotesMenuBarToggle(enabled: true, showToggle: false)"));
  EXPECT_TRUE(neighbours_.transcript->linesStartingWith("WindowManagement").empty());
  EXPECT_EQ(anonymousId(), "kept");
  EXPECT_TRUE(records(Log::Level::warning).empty());
}

// The reply differs from the fixture's only in "enabled", which shows that this flag outweighs
// autoExpansionEnabled. The request is counted as well, so the missing observer cannot be
// explained by a task that never asked.
TEST_F(SettingsHarmonizationTest, ADisabledSnippetsExtensionStartsNoExpansionEvenWhenItsSettingsAskForIt) {
  backend_->reply(kExtension + "e:t:snippets", R"({"enabled": false, "meta": {"autoExpansionEnabled": true,
      "injectionDelay": "Short"}})");
  harmonize(BuildFlavor::development);
  auto requests = backend_->requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), kExtension + "e:t:snippets"), 1);
  EXPECT_FALSE(has("Application.setUpSnippetActorsObserver(configuration:)"));
  EXPECT_TRUE(neighbours_.application->snippetConfigurations.empty());
  EXPECT_TRUE(records(Log::Level::warning).empty());
}

// Injects one error per case into a step of task 1 and checks that it is logged once at the right
// level and that the later steps still run.
TEST_F(SettingsHarmonizationTest, AFailedStepOfTheGeneralSettingsIsLoggedAndTheTaskGoesOn) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each works only on
    // the neighbours it is given.
    void (*fail)(RecordingNeighbours&);
    Log::Level level;
    const char* record;
    // Whether the record also becomes a crash reporter event. In the table this goes with the
    // level: true for the errors, false for the warnings.
    bool submitted;
  };
  // The two Spotlight cases fail at different steps but expect the same message, so in a failing
  // run only the name in the trace tells them apart.
  const Case cases[] = {
      {"launch at login",
       [](RecordingNeighbours& n) {
         n.application->launchAtLoginError = std::make_shared<SendError>(SendError::RequestError("approval"));
       },
       Log::Level::error, "Failed to harmonize launch at login setting", true},
      {"spotlight unhook",
       [](RecordingNeighbours& n) {
         n.spotlight->unhookError = std::make_shared<SendError>(SendError::RequestError("no interceptor"));
       },
       Log::Level::warning, "Failed to disable Spotlight gesture replacement", false},
      {"dock restart",
       [](RecordingNeighbours& n) {
         n.spotlight->restartError = std::make_shared<SendError>(SendError::RequestError("no dock"));
       },
       Log::Level::warning, "Failed to disable Spotlight gesture replacement", false},
      {"input source",
       [](RecordingNeighbours& n) {
         n.mainWindow->inputSourceError = std::make_shared<SendError>(SendError::RequestError("not installed"));
       },
       Log::Level::error, "Failed to harmonize auto-switch-input-source setting", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a logging scope of its own, with both sinks set up again as in the fixture,
    // because the checks expect exactly one record and at most one event. Read events through this
    // `logging` and not through logging_, which belongs to the fixture.
    tolvane::testing::LoggingScope logging;
    Log::setBufferLogs(Log::BufferSettings{1000});
    Log::setSentryLogs(Log::SentrySettings("https://key@example.invalid/1", "tester", "1.0", "development",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
    RecordingNeighbours neighbours;
    neighbours.application->hotkeysRegistry().setProjectedValue(neighbours.hotkeys);
    neighbours.windows->setMain(neighbours.mainWindow);
    // Needed by the "dock restart" case: with unchanged preferences the restart is not attempted,
    // and its error would never be raised.
    neighbours.spotlight->preferencesChanged = true;
    c.fail(neighbours);
    // The fixture's context is reused, so its backend answers each request and the injected error
    // is the only failure. Staging is chosen because production would skip the Spotlight step that
    // two of the cases rely on.
    SettingsHarmonization harmonization{
        context_, std::make_shared<NeighbourServices>(neighbours.services()),
        std::make_shared<testing::RecordingHarmonizationDelegate>(neighbours.transcript), BuildFlavor::staging,
        defaults_};
    runBlocking([harmonization]() { return harmonizeSettings(harmonization); });

    EXPECT_EQ(records(c.level), Lines{std::string("[macos-app] ") + c.record});
    EXPECT_EQ(logging.crashReporter().captures().size(), c.submitted ? 1u : 0u);
    // The later steps still ran, the Hyper key last of the list.
    EXPECT_EQ(neighbours.transcript->count("Delegate.updateStatusBarShortcut()"), 1u);
    EXPECT_EQ(neighbours.transcript->count(
                  "Application.setUpHyperKey(key: caps_lock, includeShift: true, quickPressAction: triggerEscape)"),
              1u);
    EXPECT_EQ(neighbours.transcript->count("Windows.refreshThemeBackgroundColors(dark)"), 1u);
    // Warnings and errors are added up so that a stray record at the level the case does not name
    // is noticed too.
    EXPECT_EQ(records(Log::Level::warning).size() + records(Log::Level::error).size(), 1u);
  }
}

// A plain TEST without the fixture, as the mapping needs no backend, log or neighbours. The system
// appearance gives no name at all rather than a name of its own, and the recording delegate would
// write that as "none".
TEST(SettingsHarmonizationAppearanceTest, EachAppearanceNamesItsAppearanceAndSystemNone) {
  using Appearance = SettingsGetGeneralSettingsRequestOutput::Appearance;
  EXPECT_EQ(appearanceName(Appearance::system), std::nullopt);
  EXPECT_EQ(appearanceName(Appearance::light), "NSAppearanceNameAqua");
  EXPECT_EQ(appearanceName(Appearance::dark), "NSAppearanceNameDarkAqua");
}

}  // namespace
}  // namespace tolvane
