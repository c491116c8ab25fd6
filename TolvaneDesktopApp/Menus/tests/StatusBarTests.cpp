// The status item and its menu over the recording window server: the menu
// per build flavor, the Option alternative, showing and hiding with the
// launcher's shortcut, the logo, the processor line, revealing the logs,
// opening the maker's pages and the restart.
#include "TolvaneDesktopApp/Menus/StatusBar.hpp"

#include <sys/utsname.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MenusTesting.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {
namespace {

using AppKit::MenuItemChosen;
using AppKit::NSEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The machine's architecture as the kernel names it, in the status menu's
// words: the program runs natively, so it was built for this one.
std::string machineArchitecture() {
  // Needs no setup from the fixture, so `diagnosticMenu()` and the processor test can both build
  // their expected text from it.
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  // Kernels disagree on the name of 64-bit ARM: "aarch64" becomes "arm64", while "arm64" and
  // "x86_64" pass through unchanged.
  return machine == "aarch64" ? "arm64" : machine;
}

// Holds one recording fixture and at most one status bar. A test calls `statusBar()` first, then
// shows the item, and only then uses `choose()`, which dereferences both the optional and the item
// inside it.
class StatusBarTest : public ::testing::Test {
 protected:
  // Each call replaces the bar in `statusBar_`, so a reference from an earlier call dangles
  // afterwards. Tests keep the first reference or go through `statusBar_`.
  StatusBar& statusBar(BuildFlavor flavor = BuildFlavor::production) {
    statusBar_.emplace(fixture_.commands(flavor));
    return *statusBar_;
  }
  // The status item's menu as the window server was last told it.
  std::vector<std::string> publishedMenu() const {
    // Looks at `SetStatusItem` messages alone and takes the newest. A later `RemoveStatusItem`
    // does not empty the result: after hiding, this still returns the last menu that was sent.
    auto published = fixture_.connection->messagesOf<AppKit::SetStatusItem>();
    if (published.empty() || !published.back().menu) return {};
    return testing::describe(*published.back().menu, true);
  }
  // Chooses the status menu's item titled `title` with the pointer and runs
  // what that started.
  void choose(const std::string& title) {
    // The item must be showing. While it is hidden, `statusBar()` gives nothing whose identifier
    // could be read.
    fixture_.connection->deliver(MenuItemChosen{statusBar_->statusBar()->identifier(), {title}, NSEvent::mouseDown()});
    fixture_.loop.poll();
  }

  // Declared before `statusBar_` and therefore destroyed after it, so the fixture that supplied
  // the bar's commands outlives the bar.
  testing::MenusFixture fixture_;
  std::optional<StatusBar> statusBar_;
};

// Each string is one entry as `testing::describe` prints it, separators included, 16 in all. In
// "Settings" the brackets hold the key equivalent "," and the modifier mask 0x100000, which is
// Command in AppKit. Several entries share the action `triggered:`, so this list cannot tell
// whether each one does the right thing; the tests that choose items cover that.
const std::vector<std::string> kProductionMenu = {
    "Open Tolvane -> toggleMain: (image icons/app-window-list-16)",
    "---",
    "Send Feedback\u2026 -> toggleFeedback (image icons/speech-bubble-important-16)",
    "Troubleshooting -> triggered: (image icons/warning-16)",
    "---",
    "Subscribe for Updates -> triggered: (image icons/envelope-16)",
    "Join our Community -> triggered: (image icons/slack-logo-16)",
    "Follow us -> triggered: (image icons/x-16)",
    "Subscribe to Our Channel -> triggered: (image icons/youtube-mono-16)",
    "---",
    "About Tolvane -> orderFrontStandardAboutPanel:",
    "Check for updates -> checkForUpdates: (symbol clock.arrow.trianglehead.counterclockwise.rotate.90)",
    "Settings\u2026 [, 0x100000] -> openSettings (symbol gear)",
    "---",
    "Quit Tolvane -> terminate:",
    "Restart Tolvane -> triggered: (symbol arrow.clockwise) alternate",
};

// The production list plus five entries: Manual, Version, CPU, Reveal Logs and one more separator,
// 21 in all. It is a function because the CPU line depends on the machine running the test.
std::vector<std::string> diagnosticMenu() {
  return {
      "Open Tolvane -> toggleMain: (image icons/app-window-list-16)",
      "---",
      "Send Feedback\u2026 -> toggleFeedback (image icons/speech-bubble-important-16)",
      "Manual -> triggered: (image icons/info-01-16)",
      "Troubleshooting -> triggered: (image icons/warning-16)",
      "---",
      "Subscribe for Updates -> triggered: (image icons/envelope-16)",
      "Join our Community -> triggered: (image icons/slack-logo-16)",
      "Follow us -> triggered: (image icons/x-16)",
      "Subscribe to Our Channel -> triggered: (image icons/youtube-mono-16)",
      "---",
      "Version: 0.71.5.0 disabled",
      "CPU: native " + machineArchitecture() + " disabled",
      "About Tolvane -> orderFrontStandardAboutPanel:",
      "Check for updates -> checkForUpdates: (symbol clock.arrow.trianglehead.counterclockwise.rotate.90)",
      "Settings\u2026 [, 0x100000] -> openSettings (symbol gear)",
      "---",
      "Reveal Logs -> triggered: (symbol doc.text)",
      "---",
      "Quit Tolvane -> terminate:",
      "Restart Tolvane -> triggered: (symbol arrow.clockwise) alternate",
  };
}

// Whole lists are compared, so an extra, missing or moved entry fails. The three flavors other
// than production share one list; an entry meant for just one of them needs a list of its own.
TEST_F(StatusBarTest, TheMenuHoldsExactlyItsEntriesPerFlavor) {
  struct Case {
    BuildFlavor flavor;
    std::vector<std::string> menu;
  };
  const std::vector<Case> cases = {{BuildFlavor::production, kProductionMenu},
                                   {BuildFlavor::staging, diagnosticMenu()},
                                   {BuildFlavor::internal, diagnosticMenu()},
                                   {BuildFlavor::development, diagnosticMenu()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.flavor)));
    statusBar(c.flavor).setStatusBarItemVisible(true);
    EXPECT_EQ(publishedMenu(), c.menu);
    // Without this the old bar would still be alive while the commands for the next flavor are
    // made, since `emplace` destroys it only after its argument has been evaluated.
    statusBar_.reset();
  }
}

TEST_F(StatusBarTest, RestartIsTheOptionAlternativeOfQuit) {
  statusBar().setStatusBarItemVisible(true);
  auto published = fixture_.connection->messagesOf<AppKit::SetStatusItem>().back();
  const auto& items = published.menu->items;
  // Stops the test before `items.size() - 2` can wrap around on a menu with fewer than two
  // entries.
  ASSERT_GE(items.size(), 2u);
  const auto& quit = items[items.size() - 2];
  const auto& restart = items.back();
  EXPECT_EQ(quit.title, "Quit Tolvane");
  EXPECT_FALSE(quit.alternate);
  // In AppKit's modifier flags 0x100000 is Command and 0x80000 is Option. An alternate replaces
  // its neighbour while its own modifiers are held, which requires the two to be adjacent and to
  // share a key equivalent but not a mask. That is why position, mask and key are all checked.
  EXPECT_EQ(quit.modifierMask, 0x100000u);
  EXPECT_EQ(restart.title, "Restart Tolvane");
  EXPECT_TRUE(restart.alternate);
  EXPECT_EQ(restart.modifierMask, 0x80000u);
  EXPECT_EQ(restart.keyEquivalent, quit.keyEquivalent);

  choose("Restart Tolvane");
  // The first record comes from showing the item, which applies the launcher's shortcut to the
  // Open entry ("none", as the fixture has none set here). Only the second comes from the choice.
  EXPECT_THAT(fixture_.transcript, ElementsAre("applyKeyboardShortcut Open Tolvane none", "restart"));
  EXPECT_THAT(fixture_.logHeadlines(Log::Level::error), IsEmpty());
}

TEST_F(StatusBarTest, AFailingRestartIsLoggedAndTheApplicationKeepsRunning) {
  // Set before the item is chosen, so that the restart reports this error. The failure has to end
  // in one error record, with the application not terminated and the status item still in place.
  fixture_.restartFailure = Foundation::NSError("TolvaneDesktopApp.Application.Error", 3);
  statusBar().setStatusBarItemVisible(true);
  choose("Restart Tolvane");
  EXPECT_THAT(fixture_.logHeadlines(Log::Level::error), ElementsAre("[macos-app] Failed to restart application"));
  EXPECT_FALSE(fixture_.application->isTerminated());
  EXPECT_TRUE(statusBar_->statusBar());
}

TEST_F(StatusBarTest, ShowingAgainMakesANewItemThatShowsTheLaunchersCurrentShortcut) {
  auto first = Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 49);
  auto second = Keyboard::Shortcut::keyCode(Keyboard::Modifiers::option(), 49);
  fixture_.shortcut = first;
  auto& bar = statusBar();

  bar.setStatusBarItemVisible(true);
  auto firstItem = bar.statusBar();
  ASSERT_TRUE(firstItem);
  // Showing an item that is already shown must keep it. The transcript at the end confirms this:
  // three calls with `true` leave just two shortcut records.
  bar.setStatusBarItemVisible(true);
  EXPECT_EQ(bar.statusBar(), firstItem);

  // Changing the shortcut while the item is shown applies nothing by itself; the new value is read
  // when the next item is made.
  fixture_.shortcut = second;
  bar.setStatusBarItemVisible(false);
  EXPECT_FALSE(bar.statusBar());
  // The test's own reference would keep the old item alive, so the identifier is saved and the
  // reference dropped before the removal message is looked for.
  auto firstId = firstItem->identifier();
  firstItem.reset();
  auto removed = fixture_.connection->messagesOf<AppKit::RemoveStatusItem>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].id, firstId);
  // Hiding twice has nothing left to take down, and the next show must still work after it.
  bar.setStatusBarItemVisible(false);

  bar.setStatusBarItemVisible(true);
  ASSERT_TRUE(bar.statusBar());
  EXPECT_NE(bar.statusBar()->identifier(), firstId);
  EXPECT_THAT(fixture_.transcript, ElementsAre("applyKeyboardShortcut Open Tolvane " + first.description(),
                                               "applyKeyboardShortcut Open Tolvane " + second.description()));
  ASSERT_EQ(fixture_.keyboardShortcuts->items.size(), 2u);
  // Compares addresses: the second shortcut must have gone to the first entry of the new menu, not
  // to the entry of the removed one.
  EXPECT_EQ(fixture_.keyboardShortcuts->items[1], bar.statusBar()->menu()->items()[0].get());
}

TEST_F(StatusBarTest, WithoutALauncherShortcutTheOpenEntryIsGivenNone) {
  auto& bar = statusBar();
  // No item exists yet, so there is no Open entry to update and nothing may be recorded. Once the
  // item is shown, the same call applies the shortcut again, which gives the second "none" record.
  bar.updateStatusBarShortcut();
  EXPECT_THAT(fixture_.transcript, IsEmpty());
  bar.setStatusBarItemVisible(true);
  bar.updateStatusBarShortcut();
  EXPECT_THAT(fixture_.transcript,
              ElementsAre("applyKeyboardShortcut Open Tolvane none", "applyKeyboardShortcut Open Tolvane none"));
}

TEST_F(StatusBarTest, TheProcessorLineNamesTheTranslationAndTheBuildsArchitecture) {
  struct Case {
    SystemInfo::ProcessTranslation translation;
    std::string word;
  };
  const std::vector<Case> cases = {{SystemInfo::ProcessTranslation::native, "native"},
                                   {SystemInfo::ProcessTranslation::emulated, "emulated"},
                                   {SystemInfo::ProcessTranslation::unknown, "unknown"}};
  for (const auto& c : cases) {
    EXPECT_EQ(processorLine(c.translation), "CPU: " + c.word + " " + machineArchitecture());
    auto services = fixture_.services(BuildFlavor::development);
    // The reference to `c` stays valid because the services and the bar both end with this
    // iteration.
    services.processTranslation = [&c] { return c.translation; };
    StatusBar bar(std::make_shared<MenuCommands>(services));
    auto item = bar.makeStatusBar();
    const auto& processor = item->menu()->items().at(12);
    EXPECT_EQ(processor->title(), "CPU: " + c.word + " " + machineArchitecture());
    EXPECT_FALSE(processor->isEnabled());
  }
}

TEST_F(StatusBarTest, TheButtonShowsTheChosenLogoOnlyInDevelopmentAndInternalBuilds) {
  struct Case {
    BuildFlavor flavor;
    TolvaneLogoVariant chosen;
    // The asset shown as it is; nothing for the default logo recoloured.
    std::optional<std::string> image;
  };
  // Development and internal builds follow the chosen variant, and their default one has no image
  // name because it is drawn. Staging and production show "icons/logo-small" even when a lines
  // variant is chosen.
  const std::vector<Case> cases = {
      {BuildFlavor::development, TolvaneLogoVariant::default_, std::nullopt},
      {BuildFlavor::internal, TolvaneLogoVariant::default_, std::nullopt},
      {BuildFlavor::development, TolvaneLogoVariant::linesSquare, "icons/logo-small-lines-square"},
      {BuildFlavor::internal, TolvaneLogoVariant::linesRounded, "icons/logo-small-lines-rounded"},
      {BuildFlavor::staging, TolvaneLogoVariant::linesRounded, "icons/logo-small"},
      {BuildFlavor::production, TolvaneLogoVariant::linesSquare, "icons/logo-small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.flavor)) + " " + std::string(rawValue(c.chosen)));
    auto services = fixture_.services(c.flavor);
    services.logoVariant = [&c] { return c.chosen; };
    StatusBar bar(std::make_shared<MenuCommands>(services));
    bar.setStatusBarItemVisible(true);
    const auto& button = bar.statusBar()->button();
    EXPECT_EQ(button.imageName(), c.image);
    // -1 is AppKit's variable length: the item takes the width of its content.
    EXPECT_EQ(bar.statusBar()->length(), -1);
    ASSERT_TRUE(button.image());
    if (!c.image) {
      // The recoloured logo draws the plain logo over its gradient.
      auto drawing = button.image()->recordDrawing(Foundation::CGRect{{0, 0}, {18, 18}});
      // Guards the index below. Later drawing covers earlier drawing, so the logo has to be the
      // second operation, with the gradient first.
      ASSERT_EQ(drawing.size(), 2U);
      EXPECT_EQ(drawing[1].argument<std::shared_ptr<const AppKit::NSImage>>(0)->sourceName(), "icons/logo-small");
    }
  }
}

TEST(StatusBarCommandsTest, RevealLogsRevealsAnExistingFolderAndBeepsWithoutOne) {
  testing::TemporaryFolder folder("menus");
  auto logs = folder.path() / "Logs" / "com.tolvane-m.macos";
  // The missing case must come first: the folder created in the second pass stays until `folder`
  // goes out of scope.
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "exists" : "missing");
    if (exists) std::filesystem::create_directories(logs);
    testing::MenusFixture fixture;
    auto services = fixture.services(BuildFlavor::development);
    services.logsDirectory = [&logs] { return Foundation::URL::fileURL(logs.string(), true); };
    StatusBar bar(std::make_shared<MenuCommands>(services));
    bar.setStatusBarItemVisible(true);
    // Drops the shortcut record made by showing the item, so that the transcript can be expected
    // empty when the folder is missing.
    fixture.transcript.clear();
    fixture.connection->deliver(MenuItemChosen{bar.statusBar()->identifier(), {"Reveal Logs"}, NSEvent::mouseDown()});
    fixture.loop.poll();

    // Taken through the same URL conversion as the service's value, so both sides spell the path
    // alike.
    auto path = Foundation::URL::fileURL(logs.string(), true).path();
    if (exists) {
      EXPECT_THAT(fixture.transcript, ElementsAre("reveal " + path + " activating"));
      EXPECT_EQ(fixture.beeps(), 0u);
      EXPECT_THAT(fixture.logLines(),
                  ElementsAre("[macos-app] Status bar requested to reveal logs\n\tPath: " + path,
                              "[macos-app] Status bar successfully revealed logs\n\tPath: " + path));
    } else {
      EXPECT_THAT(fixture.transcript, IsEmpty());
      EXPECT_EQ(fixture.beeps(), 1u);
      EXPECT_THAT(fixture.logLines(), ElementsAre("[macos-app] Status bar requested to reveal logs\n\tPath: " + path,
                                                  "[macos-app] Logs directory does not exist\n\tPath: " + path));
      // Both lines were logged but the info filter returns just this one, so the request itself is
      // recorded at another level.
      EXPECT_THAT(fixture.logHeadlines(Log::Level::info), ElementsAre("[macos-app] Logs directory does not exist"));
    }
  }
}

TEST(StatusBarCommandsTest, OpeningAPageLogsWhichApplicationOpenedItOrTheFailure) {
  const std::string newsletter = URL::url(URL::Web::tolvaneNewsletter).absoluteString();
  struct Case {
    std::string name;
    std::function<void(OpenURLCompletion)> outcome;
    std::string record;
  };
  // Each outcome plays the system's answer by calling the completion. The record names the
  // application by bundle identifier, then by localised name, and leaves the field out when it has
  // neither.
  const std::vector<Case> cases = {
      {"bundle identifier",
       [](OpenURLCompletion completion) {
         completion(AppKit::NSRunningApplication{41, std::nullopt, "org.example.browser", "Browser"}, nullptr);
       },
       "[macos-app] Status bar successfully opened a URL\n\tApplication: org.example.browser\n\tURL: " + newsletter},
      {"localised name only",
       [](OpenURLCompletion completion) {
         completion(AppKit::NSRunningApplication{41, std::nullopt, std::nullopt, "Browser"}, nullptr);
       },
       "[macos-app] Status bar successfully opened a URL\n\tApplication: Browser\n\tURL: " + newsletter},
      {"neither",
       [](OpenURLCompletion completion) {
         completion(AppKit::NSRunningApplication{41, std::nullopt, std::nullopt, std::nullopt}, nullptr);
       },
       "[macos-app] Status bar successfully opened a URL\n\tURL: " + newsletter},
      {"failure",
       [](OpenURLCompletion completion) {
         completion(std::nullopt, std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 256));
       },
       "[macos-app] Status bar failed to open a URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MenusFixture fixture;
    fixture.openOutcome = c.outcome;
    StatusBar bar(fixture.commands(BuildFlavor::production));
    bar.setStatusBarItemVisible(true);
    fixture.connection->deliver(
        MenuItemChosen{bar.statusBar()->identifier(), {"Subscribe for Updates"}, NSEvent::mouseDown()});
    fixture.loop.poll();

    EXPECT_THAT(fixture.transcript,
                ElementsAre("applyKeyboardShortcut Open Tolvane none", "open " + newsletter + " default"));
    auto lines = fixture.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[macos-app] Status bar requested to open a URL\n\tURL: " + newsletter);
    // Compares only the beginning, so error details may follow in the failure case. It still
    // catches a stray field: with neither name known, "URL:" must come straight after the
    // headline, and an "Application:" line between them would fail.
    EXPECT_EQ(lines[1].substr(0, c.record.size()), c.record);
    if (c.name == "failure") {
      EXPECT_NE(lines[1].find("URL: " + newsletter), std::string::npos);
    }
    EXPECT_THAT(fixture.logHeadlines(Log::Level::debug), ElementsAre("[macos-app] Status bar requested to open a URL"));
    // Holds for the failure too: a page that does not open is logged as info, unlike a failed
    // restart, which is an error.
    EXPECT_EQ(fixture.logHeadlines(Log::Level::info).size(), 1u);
  }
}

TEST_F(StatusBarTest, EachPageItemOpensItsPage) {
  // A development build, because the production menu has no Manual entry.
  statusBar(BuildFlavor::development).setStatusBarItemVisible(true);
  fixture_.transcript.clear();
  for (const char* title : {"Manual", "Troubleshooting", "Subscribe for Updates", "Join our Community", "Follow us",
                            "Subscribe to Our Channel"}) {
    choose(title);
  }
  auto open = [](URL::Web page) { return "open " + URL::url(page).absoluteString() + " default"; };
  // The pages are listed in the order the titles were chosen, so two items with swapped pages fail
  // even though the same set is opened.
  EXPECT_THAT(fixture_.transcript, ElementsAre(open(URL::Web::tolvaneManual), open(URL::Web::tolvaneTroubleshooting),
                                               open(URL::Web::tolvaneNewsletter), open(URL::Web::tolvaneSlackCommunity),
                                               open(URL::Web::tolvaneX), open(URL::Web::tolvaneYoutube)));
}

TEST_F(StatusBarTest, QuitFromTheStatusMenuSendsTerminate) {
  statusBar().setStatusBarItemVisible(true);
  fixture_.transcript.clear();
  choose("Quit Tolvane");
  EXPECT_THAT(fixture_.transcript, ElementsAre("applicationShouldTerminate"));
}

TEST(MenuNeighboursTest, AMissingNeighbourIsNoticedOnceAndGivesTheNeutralAnswer) {
  testing::MenusFixture fixture;
  MenuServices services = fixture.services(BuildFlavor::production);
  // The bar must work with these three services empty. Each is then reached twice, the first two
  // by showing and updating and the last by asking about the window twice, yet each may log one
  // notice only.
  services.mainWindowShortcut = nullptr;
  services.keyboardShortcuts = nullptr;
  services.isMainLauncherWindow = nullptr;
  auto commands = std::make_shared<MenuCommands>(services);
  StatusBar bar(commands);
  bar.setStatusBarItemVisible(true);
  bar.updateStatusBarShortcut();
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {10, 10}});
  EXPECT_FALSE(commands->isMainLauncherWindow(*window));
  EXPECT_FALSE(commands->isMainLauncherWindow(*window));
  EXPECT_THAT(fixture.logHeadlines(Log::Level::info),
              ElementsAre("[macos-app] MainWindow.shortcutSubscription not available yet",
                          "[macos-app] NSMenuItem.applyKeyboardShortcut not available yet",
                          "[macos-app] Application.Delegate.Windows.main not available yet"));
  // With no shortcut operation to call, the Open entry keeps an empty key equivalent.
  EXPECT_TRUE(bar.statusBar()->menu()->items()[0]->keyEquivalent().empty());
}

TEST(MenuNeighboursTest, ThePlaceholderShortcutOperationChangesNothingAndNoticesOnce) {
  testing::MenusFixture fixture;
  MenuBarExtras::PlaceholderMenuItemKeyboardShortcuts placeholder;
  // Starts with a key of its own, so that clearing it for the empty shortcut or replacing it for
  // the real one would both show.
  AppKit::NSMenuItem item("Open Tolvane", "toggleMain:", "k");
  placeholder.applyKeyboardShortcut(item, std::nullopt);
  placeholder.applyKeyboardShortcut(item, Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 49));
  EXPECT_EQ(item.keyEquivalent(), "k");
  EXPECT_THAT(fixture.logHeadlines(Log::Level::info),
              ElementsAre("[macos-app] NSMenuItem.applyKeyboardShortcut not available yet"));
}

}  // namespace
}  // namespace tolvane
