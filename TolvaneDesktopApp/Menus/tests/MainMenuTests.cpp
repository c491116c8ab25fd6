// The main menu over the recording window server: its items per build
// flavor, its installation, the keyboard-aware quit, closing the key window
// and the items that only a window on the responder chain enables.
#include "TolvaneDesktopApp/Menus/MainMenu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MenusTesting.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {
namespace {

using AppKit::KeyEquivalentPressed;
using AppKit::MenuItemChosen;
using AppKit::NSEvent;
using AppKit::NSWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shared by the tests that quit from the keyboard; the pointer tests send a chosen menu item
// instead.
const NSEvent kCommandQ = NSEvent::keyDown("q", NSEvent::ModifierFlags::command());

std::shared_ptr<NSWindow> makeWindow(std::string title) {
  return std::make_shared<NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, std::move(title));
}

// Every item of the menu with a target other than itself (closure items
// are their own), depth first.
void collectTargets(const AppKit::NSMenu& menu, std::vector<std::string>& withTarget) {
  for (const auto& item : menu.items()) {
    auto target = item->target();
    // A closure item's target is its own action-target base, so the item is cast to that base
    // before the addresses are compared. For an item without that base the cast gives null, and a
    // target that is set then counts.
    if (target && target.get() != dynamic_cast<AppKit::NSActionTarget*>(item.get()))
      withTarget.push_back(item->title());
    if (item->submenu()) collectTargets(*item->submenu(), withTarget);
  }
}

// Holds one application for the whole test, while `install` may be called repeatedly, each time
// with new commands for the flavor asked for.
class MainMenuTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppKit::NSMenu> install(BuildFlavor flavor = BuildFlavor::production) {
    commands_ = fixture_.commands(flavor);
    return buildAndInstallMainMenu(*fixture_.application, "Tolvane", commands_);
  }
  void activate() { fixture_.connection->deliver(AppKit::ApplicationActivationChanged{true}); }

  // Declared before `commands_` so that it is destroyed after it: the services inside the commands
  // hold lambdas that point back into the fixture.
  testing::MenusFixture fixture_;
  std::shared_ptr<MenuCommands> commands_;
};

// Lines in the form `describeItems` writes, shared by all flavors. The bracket holds the key and
// its mask: 0x100000 is Command and 0x80000 is Option, so Hide Others shows their sum, 0x180000.
// The line ending in "Services > " is an entry with an empty title. The list stops after Send
// Feedback because the next entry, Manual, depends on the flavor.
const std::vector<std::string> kMenuBeforeHelp = {
    "Tolvane",
    "Tolvane > About Tolvane -> orderFrontStandardAboutPanel:",
    "Tolvane > ---",
    "Tolvane > Check for updates -> checkForUpdates: (symbol clock.arrow.trianglehead.counterclockwise.rotate.90)",
    "Tolvane > Settings\u2026 [, 0x100000] -> openSettings (symbol gear)",
    "Tolvane > ---",
    "Tolvane > Services",
    "Tolvane > Services > ",
    "Tolvane > ---",
    "Tolvane > Hide Tolvane [h 0x100000] -> hide:",
    "Tolvane > Hide Others [h 0x180000] -> hideOtherApplications:",
    "Tolvane > Show All -> unhideAllApplications:",
    "Tolvane > ---",
    "Tolvane > Quit Tolvane [q 0x100000] -> triggered:",
    "File",
    "File > Close [w 0x100000] -> triggered:",
    "Edit",
    "Edit > Undo [z 0x100000] -> undo:",
    "Edit > Redo [z 0x120000] -> redo:",
    "Edit > ---",
    "Edit > Cut [x 0x100000] -> cut:",
    "Edit > Copy [c 0x100000] -> copy:",
    "Edit > Paste [v 0x100000] -> paste:",
    "Edit > Delete -> delete:",
    "Edit > Select All [a 0x100000] -> selectAll:",
    "Edit > ---",
    "Edit > Substitutions",
    "Edit > Substitutions > Show Substitutions -> orderFrontSubstitutionsPanel:",
    "Edit > Substitutions > ---",
    "Edit > Substitutions > Smart Copy/Paste -> toggleSmartInsertDelete:",
    "Edit > Substitutions > Smart Quotes -> toggleAutomaticQuoteSubstitution:",
    "Edit > Substitutions > Smart Dashes -> toggleAutomaticDashSubstitution:",
    "Edit > Substitutions > Smart Links -> toggleAutomaticLinkDetection:",
    "Edit > Substitutions > Data Detectors -> toggleAutomaticDataDetection:",
    "Edit > Substitutions > Text Replacement -> toggleAutomaticTextReplacement:",
    "Edit > Transformations",
    "Edit > Transformations > Make Upper Case -> uppercaseWord:",
    "Edit > Transformations > Make Lower Case -> lowercaseWord:",
    "Edit > Transformations > Capitalize -> capitalizeWord:",
    "Edit > Speech",
    "Edit > Speech > Start Speaking -> startSpeaking:",
    "Edit > Speech > Stop Speaking -> stopSpeaking:",
    "View",
    "View > Always on Top [p 0x180000] -> toggleFloating: (symbol arrow.up)",
    "View > ---",
    "View > Enter Full Screen [f 0x140000] -> toggleFullScreen:",
    "Window",
    "Window > Minimize [m 0x100000] -> performMiniaturize:",
    "Window > Zoom -> performZoom:",
    "Window > ---",
    "Window > Bring All to Front -> arrangeInFront:",
    "Help",
    "Help > Send Feedback\u2026 -> toggleFeedback (symbol bubble)",
};

TEST_F(MainMenuTest, TheMenuHasTheStandardAndOwnCommandsAndManualOnlyOutsideProduction) {
  struct Case {
    BuildFlavor flavor;
    bool hasManual;
  };
  const std::vector<Case> cases = {{BuildFlavor::development, true},
                                   {BuildFlavor::internal, true},
                                   {BuildFlavor::staging, true},
                                   {BuildFlavor::production, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.flavor)));
    auto menu = install(c.flavor);
    // A copy for each case, so the Help entries appended below do not carry over to the next
    // flavor.
    auto expected = kMenuBeforeHelp;
    if (c.hasManual) expected.push_back("Help > Manual -> triggered: (symbol questionmark.circle)");
    expected.push_back("Help > Troubleshooting -> triggered: (symbol exclamationmark.circle)");
    // The connection keeps the messages of earlier cases too, so the menu just installed is the
    // last one in the list.
    auto sent = fixture_.connection->messagesOf<AppKit::SetMainMenu>();
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(sent.back().menu);
    // The enabled state is left out because it depends on the responder chain, which has a test of
    // its own.
    EXPECT_EQ(testing::describe(*sent.back().menu, false), expected);
    // Every action travels along the responder chain.
    std::vector<std::string> withTarget;
    collectTargets(*menu, withTarget);
    EXPECT_THAT(withTarget, IsEmpty());
  }
}

// Compares pointers, not titles: the application must hold the very submenus that sit in the
// installed menu, not equal copies of them.
TEST_F(MainMenuTest, InstallingSetsTheServicesWindowsAndHelpMenus) {
  auto menu = install();
  const auto& application = *fixture_.application;
  EXPECT_EQ(application.mainMenu(), menu);
  ASSERT_TRUE(application.servicesMenu());
  EXPECT_EQ(application.servicesMenu(), menu->items()[0]->submenu()->itemWithTitle("Services")->submenu());
  EXPECT_EQ(application.windowsMenu(), menu->itemWithTitle("Window")->submenu());
  EXPECT_EQ(application.helpMenu(), menu->itemWithTitle("Help")->submenu());
}

TEST_F(MainMenuTest, WithoutAHelpItemTheHelpMenuIsLeftUnset) {
  auto& application = *fixture_.application;
  // A help menu is set beforehand so that the null check below proves that installing clears it;
  // otherwise the check would pass even if the installation never touched it.
  application.setHelpMenu(std::make_shared<AppKit::NSMenu>("Earlier"));
  commands_ = fixture_.commands(BuildFlavor::production);
  // Built separately and passed to both calls, since `makeMainMenu` places the item and
  // `installMainMenu` takes the services menu from it.
  auto services = makeServicesItem();
  auto items = makeMainMenu("Tolvane", services, commands_);
  std::erase_if(items, [](const auto& item) { return item->title() == "Help"; });
  auto menu = installMainMenu(application, std::move(items), services);
  EXPECT_EQ(application.mainMenu(), menu);
  EXPECT_FALSE(application.helpMenu());
  EXPECT_EQ(application.windowsMenu(), menu->itemWithTitle("Window")->submenu());
  EXPECT_EQ(application.servicesMenu(), services->submenu());
}

// Command-Q acts on the key window instead of ending the application. For a child window the
// parent is what closes: with Child key, the expected list holds Settings alone. The launcher
// stays open and gives one beep, and without a key window there is neither a close nor a beep.
TEST(MainMenuQuitTest, CommandQClosesTheOutermostWindowOfTheKeyWindowOrBeepsForTheLauncher) {
  enum class Key { settings, launcher, none, child };
  struct Case {
    std::string name;
    Key key;
    std::vector<std::string> closed;
    std::size_t beeps;
  };
  const std::vector<Case> cases = {
      {"settings key", Key::settings, {"Settings"}, 0},
      {"launcher key", Key::launcher, {}, 1},
      {"no key window", Key::none, {}, 0},
      {"child of settings key", Key::child, {"Settings"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, because closed windows, beeps and the transcript would
    // otherwise add up across cases.
    testing::MenusFixture fixture;
    // The fixture recognises the launcher by address, so this same object has to be the one made
    // key in the launcher case.
    fixture.launcher = makeWindow("Launcher");
    auto settings = makeWindow("Settings");
    auto child = makeWindow("Child");
    fixture.launcher->orderFront();
    settings->makeKeyAndOrderFront();
    settings->addChildWindow(child);
    fixture.connection->deliver(AppKit::ApplicationActivationChanged{true});
    switch (c.key) {
      case Key::settings:
        settings->makeKeyWindow();
        break;
      case Key::launcher:
        fixture.launcher->makeKeyWindow();
        break;
      case Key::none:
        // Settings was made key above; deactivating the application is what leaves it without a
        // key window.
        fixture.connection->deliver(AppKit::ApplicationActivationChanged{false});
        break;
      case Key::child:
        child->makeKeyAndOrderFront();
        break;
    }
    buildAndInstallMainMenu(*fixture.application, "Tolvane", fixture.commands(BuildFlavor::production));

    fixture.connection->deliver(KeyEquivalentPressed{kCommandQ});
    // The quit handler runs as a task on the main loop, so its effect can be seen only after this
    // poll.
    fixture.loop.poll();

    std::vector<std::string> closed;
    for (const auto& window : {fixture.launcher, settings, child}) {
      if (window->isClosed()) closed.push_back(window->title());
    }
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(fixture.beeps(), c.beeps);
    // The application keeps running: nobody asked it to terminate.
    EXPECT_THAT(fixture.transcript, IsEmpty());
    EXPECT_FALSE(fixture.application->isTerminated());
  }
}

// Pins the limit from both sides. With 257 windows the key window has index 256, and 256 steps up
// reach index 0, the true outermost. With 258 it has index 257, and the walk ends at index 1, one
// short of the top.
TEST(MainMenuQuitTest, CommandQFollowsAtMost256ParentWindows) {
  struct Case {
    int windows;
    int closedIndex;
  };
  // The key window is the last of a chain in which each window is the
  // child of the one before; the walk stops after 256 parents.
  const std::vector<Case> cases = {{257, 0}, {258, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    testing::MenusFixture fixture;
    std::vector<std::shared_ptr<NSWindow>> chain;
    for (int index = 0; index < c.windows; ++index) {
      chain.push_back(makeWindow("Window " + std::to_string(index)));
      chain.back()->orderFront();
      // Attached as the chain grows, so window `index` has window `index - 1` as its parent and
      // the last window has the longest way up.
      if (index > 0) chain[static_cast<std::size_t>(index) - 1]->addChildWindow(chain.back());
    }
    chain.back()->makeKeyWindow();
    fixture.connection->deliver(AppKit::ApplicationActivationChanged{true});
    buildAndInstallMainMenu(*fixture.application, "Tolvane", fixture.commands(BuildFlavor::production));

    fixture.connection->deliver(KeyEquivalentPressed{kCommandQ});
    fixture.loop.poll();

    std::vector<int> closed;
    for (int index = 0; index < c.windows; ++index) {
      if (chain[static_cast<std::size_t>(index)]->isClosed()) closed.push_back(index);
    }
    // Exactly one window may report itself closed; the key window and those between it and the
    // expected one must not.
    EXPECT_THAT(closed, ElementsAre(c.closedIndex));
  }
}

// The same menu entry behaves differently depending on the event behind it: a mouse-down, or no
// event at all, leads to a real terminate request, unlike the Command-Q key press.
TEST(MainMenuQuitTest, QuitChosenWithThePointerSendsTerminate) {
  struct Case {
    std::string name;
    std::optional<NSEvent> event;
  };
  const std::vector<Case> cases = {{"mouse-down", NSEvent::mouseDown()}, {"no event", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MenusFixture fixture;
    auto settings = makeWindow("Settings");
    settings->makeKeyAndOrderFront();
    fixture.connection->deliver(AppKit::ApplicationActivationChanged{true});
    buildAndInstallMainMenu(*fixture.application, "Tolvane", fixture.commands(BuildFlavor::production));

    fixture.connection->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Quit Tolvane"}, c.event});
    // The handler runs in a task of its own, after the choice.
    EXPECT_THAT(fixture.transcript, IsEmpty());
    // Runs the waiting handler. The delegate records the question and answers cancel, so the
    // fixture's application goes on and the window can still be examined.
    fixture.loop.poll();

    EXPECT_THAT(fixture.transcript, ElementsAre("applicationShouldTerminate"));
    // Settings is the key window here, so this shows that the pointer path does not take the
    // window-closing route as well.
    EXPECT_FALSE(settings->isClosed());
  }
}

TEST_F(MainMenuTest, CloseClosesTheKeyWindowAndNothingWithoutOne) {
  install();
  auto settings = makeWindow("Settings");
  settings->makeKeyAndOrderFront();
  const NSEvent commandW = NSEvent::keyDown("w", NSEvent::ModifierFlags::command());
  // Not active: no key window.
  fixture_.connection->deliver(KeyEquivalentPressed{commandW});
  // Without this poll the next check would prove nothing, as the handler might simply not have run
  // yet.
  fixture_.loop.poll();
  EXPECT_FALSE(settings->isClosed());
  // Settings was already asked to become key, so activation alone is enough for the second
  // Command-W to find it.
  activate();
  fixture_.connection->deliver(KeyEquivalentPressed{commandW});
  fixture_.loop.poll();
  EXPECT_TRUE(settings->isClosed());
}

TEST_F(MainMenuTest, AlwaysOnTopIsEnabledOnlyWhileAWindowOnTheChainAnswersToggleFloating) {
  auto menu = install();
  // Index 3 is View, after Tolvane, File and Edit, and index 0 is its first entry. The snapshot is
  // taken afresh on each call, so the enabled state reflects the key window of that moment; the
  // title assertion below catches a change in menu order.
  auto alwaysOnTop = [&] { return fixture_.application->mainMenu()->snapshot().items.at(3).submenu->at(0); };
  ASSERT_EQ(alwaysOnTop().title, "Always on Top");
  EXPECT_FALSE(alwaysOnTop().enabled);

  // The AI chat window answers it.
  auto chat = makeWindow("AI Chat");
  int toggles = 0;
  // Registering the selector on the window is what makes the responder chain answer it. The
  // counter is captured by reference and outlives the window, being declared after it but read
  // only within this test.
  chat->setAction("toggleFloating:", [&toggles](const AppKit::NSActionSender&) { ++toggles; });
  chat->makeKeyAndOrderFront();
  activate();
  EXPECT_TRUE(alwaysOnTop().enabled);
  // Goes beyond the enabled flag: the shortcut must reach the window's action. The count is read
  // without polling, because a selector action is carried out during delivery.
  fixture_.connection->deliver(KeyEquivalentPressed{
      NSEvent::keyDown("p", NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::command())});
  EXPECT_EQ(toggles, 1);

  // Another key window that does not answer it: disabled again.
  auto settings = makeWindow("Settings");
  // Chat stays open and still has its action, but it is no longer the key window, so its answer
  // does not count.
  settings->makeKeyAndOrderFront();
  EXPECT_FALSE(alwaysOnTop().enabled);
}

// No window is opened, so the delegate is what answers the three selectors. They are recorded
// during delivery, which is why there is no poll, and the order of the transcript follows the
// order of the events.
TEST_F(MainMenuTest, TheApplicationsOwnActionsReachTheDelegate) {
  install();
  fixture_.connection->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Check for updates"}, NSEvent::mouseDown()});
  fixture_.connection->deliver(KeyEquivalentPressed{NSEvent::keyDown(",", NSEvent::ModifierFlags::command())});
  fixture_.connection->deliver(MenuItemChosen{std::nullopt, {"Help", "Send Feedback\u2026"}, NSEvent::mouseDown()});
  EXPECT_THAT(fixture_.transcript, ElementsAre("checkForUpdates:", "openSettings", "toggleFeedback"));
}

TEST_F(MainMenuTest, TheHelpPagesOpenThroughTheWorkspace) {
  // The development flavor is needed because a production menu has no Manual entry to choose.
  install(BuildFlavor::development);
  fixture_.connection->deliver(MenuItemChosen{std::nullopt, {"Help", "Manual"}, NSEvent::mouseDown()});
  fixture_.connection->deliver(MenuItemChosen{std::nullopt, {"Help", "Troubleshooting"}, NSEvent::mouseDown()});
  // These entries run handlers rather than selectors, so the open requests reach the transcript
  // once the loop has been polled. The word "default" at the end of a line means that the request
  // carried an unchanged open configuration.
  fixture_.loop.poll();
  EXPECT_THAT(fixture_.transcript,
              ElementsAre("open " + URL::url(URL::Web::tolvaneManual).absoluteString() + " default",
                          "open " + URL::url(URL::Web::tolvaneTroubleshooting).absoluteString() + " default"));
}

}  // namespace
}  // namespace tolvane
