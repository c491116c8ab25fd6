/*
 * Runs an `NSApplication` against a simulated `World` and checks the traffic both ways: menus,
 * windows, status items and policy changes show up in the world's state and journal, while clicks,
 * keys, quits, URLs and activation arrive at the application's delegate, handlers and windows. A
 * typical test acts on one side, calls `runUntilIdle()` so that pending messages are delivered,
 * then reads the other side through `query`, which hands a callable the `World` and returns its
 * result. The fixture installs a process-wide workspace, alert presenter and application around a
 * seeded desktop.
 */
#include "SimulatedDesktop/SimulatedWindowServer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NSAppleEventManager.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Foundation/Timer.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/Clock+Timer.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;

namespace {

// The editor is frontmost and this process is an accessory, so a test begins with its application
// inactive. The editor's window is the one window seeded, which is why `windows().front()` finds
// it before a test opens its own. The dock is there as the sender of a quit.
constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "frame": { "x": 100, "y": 100, "width": 800, "height": 600 }, "title": "Untitled" } ] },
    { "bundleIdentifier": "com.apple.dock", "bundlePath": "/System/Library/CoreServices/Dock.app", "name": "Dock",
      "activationPolicy": "accessory" }
  ],
  "frontmost": "com.example.editor"
})";

// What the application's delegate is asked, in one transcript.
class Delegate : public AppKit::NSApplicationDelegate {
 public:
  // Holds the callbacks in the order they arrive, so one comparison checks both which calls came
  // and their sequence.
  std::vector<std::string> transcript;
  std::optional<Foundation::NSAppleEventDescriptor> quitEvent;
  std::optional<std::string> quitSender;
  // Cancel is the default so that a quit request leaves the application running and a test can
  // send several in a row.
  AppKit::NSApplicationTerminateReply reply = AppKit::NSApplicationTerminateReply::cancel;

  AppKit::NSApplicationTerminateReply applicationShouldTerminate(AppKit::NSApplication&) override {
    transcript.push_back("shouldTerminate");
    // Has to be read inside this callback: the event is current while the question is asked and is
    // gone afterwards.
    quitEvent = Foundation::NSAppleEventManager::shared().currentAppleEvent();
    if (quitEvent) {
      if (auto pid = quitEvent->int32AttributeValue(Foundation::keySenderPIDAttr)) {
        // Three results are possible: the sender's bundle identifier, an empty string for a
        // running application without one, and "unknown" when no application has that pid. Without
        // an event or a sender pid, `quitSender` keeps its earlier value, so a test that asks
        // twice must reset it.
        auto sender = AppKit::NSWorkspace::shared().runningApplication(*pid);
        quitSender = sender ? sender->bundleIdentifier.value_or("") : "unknown";
      }
    }
    return reply;
  }
  void applicationWillTerminate(AppKit::NSApplication&) override { transcript.push_back("willTerminate"); }
  void applicationOpenURLs(AppKit::NSApplication&, const std::vector<Foundation::URL>& urls) override {
    for (const auto& url : urls) transcript.push_back("open " + url.absoluteString());
  }
  bool applicationShouldHandleReopen(AppKit::NSApplication&, bool visible) override {
    transcript.push_back(std::string("reopen ") + (visible ? "visible" : "none"));
    return !visible;
  }
  void applicationDidBecomeActive(AppKit::NSApplication&) override { transcript.push_back("didBecomeActive"); }
  void applicationDidResignActive(AppKit::NSApplication&) override { transcript.push_back("didResignActive"); }
};

class SimulatedWindowServerTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The order matters. The world is seeded first because the application takes its starting
  // activation policy from it, and the workspace and presenter are in place before the application
  // is created. The last call drains what the start-up sent, so a test begins with both sides
  // settled.
  SimulatedWindowServerTest() {
    seed(kSeed);
    AppKit::NSWorkspace::install(std::make_shared<SimulatedWorkspace>(sharedLink()));
    AppKit::NSAlert::installPresenter(std::make_shared<SimulatedAlertPresenter>(sharedLink(), selfPid()));
    server_ = installApplication();
    application_ = AppKit::NSApplication::shared();
    application_->setDelegate(delegate_);
    runUntilIdle();
  }
  // The workspace and the presenter are installed process-wide and were built on this test's link
  // to its world, so they are taken out before the next test.
  ~SimulatedWindowServerTest() override {
    AppKit::NSWorkspace::install(nullptr);
    AppKit::NSAlert::installPresenter(nullptr);
  }

  // Gives the first match, or 0 when no running application has the identifier. The callers don't
  // check for 0, so they should pass an identifier from the seed.
  pid_t pidOf(std::string bundleIdentifier) {
    return query("pid", [&bundleIdentifier](World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return app.pid;
      }
      return pid_t{0};
    });
  }
  // The world changes the frontmost application at once, but `NSApplication` learns of it by an
  // event, so the loop has to run before `isActive()` is true.
  void activateSelf() {
    query("activate", [](World& world) { world.activate(selfPid()); });
    runUntilIdle();
  }
  // Keeps journal order and duplicates, so callers can count how often a kind occurred. Events
  // journaled for other processes are left out.
  std::vector<std::string> journalKinds(pid_t pid) {
    return query("journal", [pid](World& world) {
      std::vector<std::string> kinds;
      for (const auto& event : world.journal()) {
        if (event.pid == pid) kinds.push_back(event.kind);
      }
      return kinds;
    });
  }
  // A handler item that records the current event's type while it runs.
  std::shared_ptr<AppKit::NSMenuItem> recordingItem(std::string title, std::string key) {
    // The action is `nullopt` because the item works through its handler; the menu snapshot shows
    // this as `hasHandler`. An empty `key` makes an item without a key equivalent.
    auto item = std::make_shared<AppKit::NSMenuItem>(std::move(title), std::nullopt, std::move(key));
    item->setHandler([this](const std::shared_ptr<AppKit::NSMenuItem>& chosen) {
      auto event = AppKit::NSApplication::shared()->currentEvent();
      // Notes the title and the raw event type, for example "Quit Tolvane 1" for a mouse choice,
      // "Quit Tolvane 10" for a key press and "Quit Tolvane none" when there is no current event.
      // It is read here because the event is current just while the handler runs.
      seen_.push_back(chosen->title() + " " +
                      (event ? std::to_string(static_cast<std::uint32_t>(event->type)) : std::string("none")));
    });
    return item;
  }
  // A main menu "Tolvane" > "Quit Tolvane" (Command-Q).
  void installQuitMenu() {
    auto appMenu = std::make_shared<AppKit::NSMenu>("Tolvane");
    appMenu->addItem(recordingItem("Quit Tolvane", "q"));
    auto top = std::make_shared<AppKit::NSMenuItem>("Tolvane");
    top->setSubmenu(appMenu);
    // The untitled root menu holds one item for each top-level menu, and the real entries sit in
    // that item's submenu. Menu paths such as {"Tolvane", "Quit Tolvane"} follow this nesting by
    // title.
    auto menu = std::make_shared<AppKit::NSMenu>();
    menu->addItem(top);
    application_->setMainMenu(menu);
    runUntilIdle();
  }

  // Both are kept as members so that a test can release or replace them at a chosen moment.
  // Members are destroyed in reverse order, so the fixture lets go of the application before the
  // window server.
  std::shared_ptr<SimulatedWindowServer> server_;
  std::shared_ptr<AppKit::NSApplication> application_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::vector<std::string> seen_;
};

TEST_F(SimulatedWindowServerTest, TheMainMenuReachesTheWorldAsASnapshot) {
  // The settings item names an action instead of having a handler, and the snapshot is expected to
  // show it enabled, so the delegate is given something that answers that action.
  delegate_->setAction("openSettings", [](const AppKit::NSActionSender&) {});
  installQuitMenu();
  auto settings = std::make_shared<AppKit::NSMenuItem>("Settings…", "openSettings", ",");
  settings->setSymbolName("gear");
  // Edits a menu that is already installed. `setMainMenu` isn't called again, so the change must
  // reach the world by itself.
  application_->mainMenu()->items()[0]->submenu()->insertItem(settings, 0);
  runUntilIdle();

  auto menu = query("mainMenu", [](World& world) { return world.applicationLayer().mainMenu(selfPid()); });
  ASSERT_TRUE(menu);
  // Equality shows that the world holds what the application would send now. The field checks
  // below are still needed, since two snapshots that both lost a field would compare equal.
  EXPECT_EQ(*menu, application_->mainMenu()->snapshot());
  const auto& items = *menu->items.at(0).submenu;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Settings…");
  EXPECT_EQ(items[0].keyEquivalent, ",");
  // Nothing here sets a modifier, so this is the item's default: Command, the same 0x100000 that
  // the key equivalent test finds in the journal.
  EXPECT_EQ(items[0].modifierMask, 0x100000u);
  EXPECT_EQ(items[0].action, "openSettings");
  EXPECT_EQ(items[0].symbolName, "gear");
  EXPECT_TRUE(items[0].enabled);
  EXPECT_TRUE(items[1].hasHandler);
  auto kinds = journalKinds(selfPid());
  // One is from `installQuitMenu` and one from the insertion. Setting the symbol adds none,
  // because it is done before the item belongs to the menu.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "setMainMenu"), 2);
}

TEST_F(SimulatedWindowServerTest, AStatusItemIsAddedAndRemovedWhenItsLastOwnerLetsGo) {
  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  item->button().setImageName("logo-small");
  item->button().setImageIsTemplate(true);
  auto menu = std::make_shared<AppKit::NSMenu>();
  auto quit = std::make_shared<AppKit::NSMenuItem>("Quit Tolvane", "terminate:");
  quit->setImageName("icons/power-16");
  quit->setImageIsTemplate(true);
  menu->addItem(quit);
  item->setMenu(menu);
  runUntilIdle();
  auto items = query("statusItems", [](World& world) { return world.applicationLayer().statusItems(selfPid()); });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, item->identifier());
  // The variable length constant travels as its raw value, -1, and isn't resolved to a width.
  EXPECT_EQ(items[0].length, -1);
  EXPECT_EQ(items[0].imageName, "logo-small");
  EXPECT_TRUE(items[0].imageIsTemplate);
  ASSERT_TRUE(items[0].menu);
  EXPECT_EQ(items[0].menu->items.at(0).action, "terminate:");
  EXPECT_TRUE(items[0].menu->items.at(0).imageIsTemplate);

  // Letting go of the last `shared_ptr` is the removal; no remove call is made. Another owner kept
  // alive here would leave the item in the bar and fail the checks below.
  item.reset();
  runUntilIdle();
  EXPECT_TRUE(
      query("statusItems", [](World& world) { return world.applicationLayer().statusItems(selfPid()); }).empty());
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "removeStatusItem"), 1);
}

TEST_F(SimulatedWindowServerTest, WindowsGoToTheWorldsListOwnedByThisProcessAndLeaveItWhenClosed) {
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{200, 200}, {400, 300}}, "Settings",
                                                   AppKit::NSFloatingWindowLevel);
  window->makeKeyAndOrderFront();
  runUntilIdle();
  // The application and the world use the same number for a window, in different integer types,
  // hence the cast.
  auto number = static_cast<WindowNumber>(window->windowNumber());
  auto shown = query("window", [number](World& world) { return world.window(number); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->owner, selfPid());
  EXPECT_EQ(shown->level, 3);
  EXPECT_TRUE(shown->orderedIn);
  // Floating: in front of the editor's normal window.
  EXPECT_EQ(query("front", [](World& world) { return world.windows().front().number; }), number);

  // The new frame and the close are sent without a drain between them, so the world handles both
  // in one go. `window` still owns the object afterwards, which shows that `close()` takes the
  // window off the world's list and not its destruction.
  window->setFrame({{0, 40}, {100, 100}});
  window->close();
  runUntilIdle();
  EXPECT_FALSE(query("window", [number](World& world) { return world.window(number); }));
  auto kinds = journalKinds(selfPid());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "closeWindow"), kinds.end());
}

// Sends straight through the server, because an `NSWindow` would name its own window. Two cases
// are refused: a window that exists but belongs to the editor, and -5, which is no window of this
// process. A refusal is journaled under the sender's pid and leaves the target as it was.
TEST_F(SimulatedWindowServerTest, AMessageNamingAnotherProcesssWindowIsRefused) {
  auto editorWindow = query("editor window", [](World& world) { return world.windows().front().number; });
  server_->send(AppKit::OrderWindow{editorWindow, AppKit::OrderWindow::Place::out});
  server_->send(AppKit::CloseWindow{-5});
  runUntilIdle();
  EXPECT_TRUE(query("editor window", [editorWindow](World& world) { return world.window(editorWindow)->orderedIn; }));
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "windowServerMessageRefused"), 2);
}

// A transparent window stays ordered in and occlusion-visible but covers
// nothing behind it; an alpha outside 0 to 1 is refused, never clamped.
TEST_F(SimulatedWindowServerTest, AWindowsAlphaReachesTheWorldAndATransparentWindowCoversNothing) {
  auto editorWindow = query("editor window", [](World& world) { return world.windows().front().number; });
  auto editorFrame = query("editor frame", [editorWindow](World& world) { return world.window(editorWindow)->frame; });
  // Same frame as the editor's window and a higher level, so at full alpha it would hide that
  // window entirely.
  auto window = std::make_shared<AppKit::NSWindow>(editorFrame, "Cover", AppKit::NSFloatingWindowLevel);
  // Set before the window is ordered in, so it is transparent from the first moment it shows.
  window->setAlphaValue(0);
  window->orderFront();
  runUntilIdle();
  auto number = static_cast<WindowNumber>(window->windowNumber());
  EXPECT_EQ(query("alpha", [number](World& world) { return world.window(number)->alpha; }), 0);
  EXPECT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  auto fields = query("journal", [](World& world) {
    std::vector<std::string> alphas;
    for (const auto& event : world.journal()) {
      if (event.kind == "setWindowAlpha") alphas.push_back(event.fields.at("alpha"));
    }
    return alphas;
  });
  // One entry, written as "0" without decimals. This is compared before the refused values are
  // sent, so it covers the accepted change alone.
  EXPECT_EQ(fields, (std::vector<std::string>{"0"}));

  // These go past `NSWindow` so that the raw values reach the world's own check. NaN is a case of
  // its own: it compares false with everything, so a test such as `alpha < 0 || alpha > 1` would
  // let it through.
  for (double alpha : {-0.5, 1.5, std::nan("")}) server_->send(AppKit::SetWindowAlpha{number, alpha});
  runUntilIdle();
  // The last accepted value stays. Clamping -0.5 would also give 0, so for that value it is the
  // count of refusals below that tells refusing from clamping.
  EXPECT_EQ(query("alpha", [number](World& world) { return world.window(number)->alpha; }), 0);
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "windowServerMessageRefused"), 3);
}

// A panel that notes the keys it is handed and the key changes it hears.
class KeyNotingPanel : public AppKit::NSPanel {
 public:
  using NSPanel::NSPanel;
  std::vector<std::string> calls;
  // Returning true claims the event. Other event types are claimed too but not noted, so `calls`
  // has one entry for a key that goes down.
  bool performKeyEquivalent(const AppKit::NSEvent& event) override {
    if (event.type == AppKit::NSEvent::EventType::keyDown) calls.push_back("key " + std::to_string(event.keyCode));
    return true;
  }
  // Neither override calls the base class. `isKeyWindow()` is still expected to be right in the
  // tests below, so the key state must not depend on these two calls.
  void becomeKeyWindow() override { calls.push_back("becomeKey"); }
  void resignKeyWindow() override { calls.push_back("resignKey"); }
};

// A non-activating panel made key over another application takes the keys
// while that application stays frontmost; activating it takes them back.
TEST_F(SimulatedWindowServerTest, ANonactivatingPanelTakesTheKeysOverTheFrontmostEditorUntilTheEditorIsActivated) {
  auto editor = pidOf("com.example.editor");
  auto panel = std::make_shared<KeyNotingPanel>(Foundation::CGRect{{300, 300}, {400, 200}}, "Launcher",
                                                AppKit::NSModalPanelWindowLevel);
  // Set before the panel is made key. The mask and the level are what set this panel apart from
  // the window of the next test, which becomes key but gets no keys.
  panel->setStyleMask(AppKit::NSWindowStyleMask{0x8081});
  panel->makeKeyAndOrderFront();
  runUntilIdle();
  keyboard().press(53);
  runUntilIdle();
  // The order counts: the panel hears that it is key before the first key arrives.
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"becomeKey", "key 53"}));
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_FALSE(application_->isActive());
  EXPECT_EQ(query("front", [](World& world) { return world.frontmost(); }), editor);

  // The editor is frontmost already, so this changes no front application. Activating it again
  // must still take the keys back from the panel.
  query("activate editor", [editor](World& world) { world.activate(editor); });
  runUntilIdle();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"becomeKey", "key 53", "resignKey"}));
  EXPECT_FALSE(panel->isKeyWindow());
  EXPECT_TRUE(panel->isVisible());
  keyboard().press(53);
  runUntilIdle();
  // The panel is still visible but no longer key, so the second press adds nothing to the three
  // calls noted so far.
  EXPECT_EQ(panel->calls.size(), 3u);
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "keyFocusRevoked"), 1);
  // The panel's application told the world it has no key window left.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "setKeyWindow"), 2);
}

// An ordinary window made key while another application is frontmost
// takes no keys: they stay with the frontmost application.
TEST_F(SimulatedWindowServerTest, AnOrdinaryKeyWindowOfAnInactiveApplicationTakesNoKeys) {
  auto window = std::make_shared<KeyNotingPanel>(Foundation::CGRect{{300, 300}, {400, 200}}, "Panel");
  window->makeKeyAndOrderFront();
  runUntilIdle();
  keyboard().press(53);
  runUntilIdle();
  // The window hears that it is key within its own application, yet the press doesn't reach it.
  // Being the application's key window and having the world's key focus are two separate things.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"becomeKey"}));
}

TEST_F(SimulatedWindowServerTest, ActivationEventsUpdateIsActiveAndPostTheNotifications) {
  std::vector<std::string> posted;
  auto center = Foundation::NotificationCenter::defaultCenter();
  auto become = center->addObserver(Foundation::Notification::Name(AppKit::NSApplicationDidBecomeActiveNotification),
                                    nullptr, [&](const Foundation::Notification&) { posted.push_back("become"); });
  EXPECT_FALSE(application_->isActive());
  application_->activate(true);
  // Granted by the world, known by its event: not at once.
  EXPECT_FALSE(application_->isActive());
  runUntilIdle();
  EXPECT_TRUE(application_->isActive());
  EXPECT_EQ(posted, (std::vector<std::string>{"become"}));

  auto editor = pidOf("com.example.editor");
  // First way to lose the active state: another application comes forward.
  query("activate editor", [editor](World& world) { world.activate(editor); });
  runUntilIdle();
  EXPECT_FALSE(application_->isActive());
  activateSelf();
  // Second way: this application is deactivated directly, with no successor named. Each way gives
  // one become and resign pair in the transcript.
  query("deactivate", [](World& world) { world.deactivate(selfPid()); });
  runUntilIdle();
  EXPECT_FALSE(application_->isActive());
  // The default center outlives this test and the observer writes to the local `posted`, so it
  // must be removed before the test returns.
  center->removeObserver(become);
  EXPECT_EQ(delegate_->transcript,
            (std::vector<std::string>{"didBecomeActive", "didResignActive", "didBecomeActive", "didResignActive"}));
}

TEST_F(SimulatedWindowServerTest, AQuitFromTheDockCarriesTheAppleEventsClassIdAndSenderPid) {
  // `sender` is the bundle identifier whose pid sends the quit, and `resolved` is what the
  // delegate should find when it looks that pid up.
  struct Case {
    std::string sender;
    std::string resolved;
  };
  for (const auto& testCase : {Case{"com.apple.dock", "com.apple.dock"}, Case{"unknown", "unknown"}}) {
    SCOPED_TRACE(testCase.sender);
    // The large pid stands for a process that the world doesn't list, so the delegate's lookup
    // fails and gives "unknown".
    pid_t sender = testCase.sender == "unknown" ? pid_t{4'999'999} : pidOf(testCase.sender);
    // The delegate keeps its last event between rounds. Without the reset, the second round could
    // pass on what the dock's quit left behind.
    delegate_->quitEvent.reset();
    delegate_->quitSender.reset();
    // True says that the request was passed on, not that the application agreed: the delegate
    // answers cancel, which is why the same application can be asked again in the second round.
    EXPECT_TRUE(
        query("quit", [sender](World& world) { return world.applicationLayer().requestQuit(selfPid(), sender); }));
    runUntilIdle();
    ASSERT_TRUE(delegate_->quitEvent);
    EXPECT_EQ(delegate_->quitEvent->eventClass, Foundation::fourCharCode("aevt"));
    EXPECT_EQ(delegate_->quitEvent->eventID, Foundation::fourCharCode("quit"));
    EXPECT_EQ(delegate_->quitEvent->int32AttributeValue(Foundation::keySenderPIDAttr), sender);
    EXPECT_EQ(delegate_->quitSender, testCase.resolved);
    // Only while the question is asked.
    EXPECT_FALSE(Foundation::NSAppleEventManager::shared().currentAppleEvent());
  }
}

TEST_F(SimulatedWindowServerTest, RunEndsWhenAQuitFromTheWorldIsAnsweredNow) {
  // With the default answer, cancel, the loop would go on until the time bound stops it.
  delegate_->reply = AppKit::NSApplicationTerminateReply::now;
  // Asked of the world before the loop runs; its event comes inside `run`.
  sharedLink()->post("quit", [](World& world) { world.applicationLayer().requestQuit(selfPid(), 1); });
  // A broken delivery stops the loop after the wait bound instead of
  // hanging the test; the checks below then fail.
  boost::asio::steady_timer bound(mainLoop().context(), tolvane::testing::kWaitBound);
  // `cancel()` also completes this wait, but with an error. The check keeps that from calling
  // `stop()`, so the application is stopped here just when the bound has really passed.
  bound.async_wait([this](const boost::system::error_code& error) {
    if (!error) application_->stop();
  });
  application_->run();
  bound.cancel();
  // Tells a real termination from the bound's `stop()`, which ends the loop without the delegate's
  // two calls.
  EXPECT_TRUE(application_->isTerminated());
  EXPECT_EQ(delegate_->transcript, (std::vector<std::string>{"shouldTerminate", "willTerminate"}));
}

TEST_F(SimulatedWindowServerTest, AClickStepChoosesAnItemOfTheApplicationsOwnMenuWithAMouseEvent) {
  installQuitMenu();
  const SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  auto click = decodeWorldStep(R"({"step":"clickMenuItem","menu":["Tolvane","Quit Tolvane"]})", "line 1");
  query("click", [&](World& world) { applyWorldStep(world, click, self, "line 1"); });
  runUntilIdle();
  // Type 1 is a left mouse down, so the handler sees the choice as a click.
  EXPECT_EQ(seen_, (std::vector<std::string>{"Quit Tolvane 1"}));

  auto missing = decodeWorldStep(R"({"step":"clickMenuItem","menu":["Tolvane","Quit Everything"]})", "line 2");
  try {
    // An error thrown by the callable in the world comes out of `query` in the test, so it can be
    // caught here.
    query("missing", [&](World& world) { applyWorldStep(world, missing, self, "line 2"); });
    ADD_FAILURE() << "carried out";
  } catch (const WorldStepError& error) {
    EXPECT_EQ(error.message(),
              "The world step line 2 cannot be carried out: menu: the application's menu has no such item");
  }
  // Drains first, so that a choice wrongly made by the failed step would have time to show up in
  // `seen_`.
  runUntilIdle();
  EXPECT_EQ(seen_.size(), 1U);
}

// The user's click on a status item and its Command-drag out of the bar,
// as the steps of a running demo give them.
TEST_F(SimulatedWindowServerTest, StatusItemStepsClickTheItemAndDragItOutOfTheBar) {
  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  auto target = std::make_shared<AppKit::NSActionTarget>();
  std::vector<std::uint64_t> modifiers;
  // Adds a 1 for each call, whatever modifiers the click had, so the size of the vector is the
  // number of clicks.
  target->setAction("clicked:", [&modifiers](const AppKit::NSActionSender&) { modifiers.push_back(1); });
  item->button().setAction("clicked:");
  item->button().setTarget(target);
  runUntilIdle();
  const SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  // Decodes a step, carries it out and drains the loop. When the step is refused, the
  // `WorldStepError` leaves before the drain.
  auto apply = [&](const std::string& json) {
    auto step = decodeWorldStep(json, "line");
    query("step", [&](World& world) { applyWorldStep(world, step, self, "line"); });
    runUntilIdle();
  };
  auto id = std::to_string(item->identifier());
  apply(R"({"step":"clickStatusItem","statusItem":)" + id + R"(,"modifiers":["command"]})");
  EXPECT_EQ(modifiers.size(), 1u);
  // Not removable yet: the step fails and the item stays.
  try {
    apply(R"({"step":"removeStatusItem","statusItem":)" + id + "}");
    ADD_FAILURE() << "carried out";
  } catch (const WorldStepError& error) {
    // The error names the key of the step that was at fault, here the item and not the kind of
    // step.
    EXPECT_EQ(error.field(), "statusItem");
  }
  EXPECT_TRUE(item->isVisible());
  // The world decides whether an item may be removed, so the new behavior has to be delivered
  // before the step is tried again.
  item->setBehavior(AppKit::NSStatusItem::Behavior::removalAllowed());
  runUntilIdle();
  apply(R"({"step":"removeStatusItem","statusItem":)" + id + "}");
  EXPECT_FALSE(item->isVisible());
  auto records = query("items", [](World& world) { return world.applicationLayer().statusItems(selfPid()); });
  // Dragging an item out hides it but keeps its record, because `item` still owns it. This differs
  // from letting go of the last owner, after which the world has no record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].visible);
  // An invisible item takes no clicks.
  EXPECT_THROW(apply(R"({"step":"clickStatusItem","statusItem":)" + id + "}"), WorldStepError);
  EXPECT_EQ(modifiers.size(), 1u);
}

TEST_F(SimulatedWindowServerTest, AKeyEquivalentChoiceIsAKeyDownOnlyWhileItsHandlerRunsAndNeedsTheFront) {
  installQuitMenu();
  // The result says whether the world passed the key on to this application. It is false at first,
  // while the editor is frontmost, and true after the activation.
  auto press = [this] {
    return query("press", [](World& world) {
      return world.applicationLayer().pressKeyEquivalent(selfPid(), "q", AppKit::NSEvent::ModifierFlags::command());
    });
  };
  EXPECT_FALSE(press());
  activateSelf();
  EXPECT_TRUE(press());
  runUntilIdle();
  EXPECT_FALSE(application_->currentEvent());
  // `nullopt` chooses from the main menu, where an id would name a status item. By default the
  // choice comes with a mouse event; the `false` in the next query leaves the event out.
  EXPECT_TRUE(query("pointer", [](World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), std::nullopt, {"Tolvane", "Quit Tolvane"});
  }));
  EXPECT_TRUE(query("no event", [](World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), std::nullopt, {"Tolvane", "Quit Tolvane"}, false);
  }));
  EXPECT_FALSE(query("missing", [](World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), std::nullopt, {"Tolvane", "Quit Everything"});
  }));
  runUntilIdle();
  // Shows the three accepted choices in the order they were made: key down (10), left mouse down
  // (1) and no event. The press refused at the start and the unknown item leave nothing here.
  EXPECT_EQ(seen_, (std::vector<std::string>{"Quit Tolvane 10", "Quit Tolvane 1", "Quit Tolvane none"}));
  EXPECT_FALSE(application_->currentEvent());
  // The key's characters stay out of the journal.
  auto fields = query("journal", [](World& world) {
    for (const auto& event : world.journal()) {
      if (event.kind == "pressKeyEquivalent") return event.fields;
    }
    return std::map<std::string, std::string>{};
  });
  // The whole map is compared, so an extra field holding the key would fail. If no such event was
  // journaled, the map is empty and the check fails as well.
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"modifiers", "0x100000"}}));
}

TEST_F(SimulatedWindowServerTest, AStatusMenuItemIsChosenByTheItemsId) {
  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  auto menu = std::make_shared<AppKit::NSMenu>();
  menu->addItem(recordingItem("Restart Tolvane", ""));
  item->setMenu(menu);
  runUntilIdle();
  auto id = item->identifier();
  EXPECT_TRUE(query("choose", [id](World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), id, {"Restart Tolvane"});
  }));
  // No status item has this id. The choice must be refused and must not fall back to another menu
  // with the same title.
  EXPECT_FALSE(query("choose", [id](World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), id + 1, {"Restart Tolvane"});
  }));
  runUntilIdle();
  EXPECT_EQ(seen_, (std::vector<std::string>{"Restart Tolvane 1"}));
}

TEST_F(SimulatedWindowServerTest, OnlyURLsOfADeclaredSchemeReachTheApplicationAndTheJournalKeepsCounts) {
  // Declared in mixed case on purpose: both "tolvane-m" and "TOLVANE-M" must match it, as URL
  // schemes ignore case.
  server_->declareURLSchemes({"Tolvane-M"});
  runUntilIdle();
  auto urls = std::vector<Foundation::URL>{Foundation::URL::fromString("tolvane-m://open?code=secret").value(),
                                           Foundation::URL::fromString("https://example.com/a").value(),
                                           Foundation::URL::fromString("TOLVANE-M://second").value()};
  // Counts the URLs that were passed on: two of the three, with the https one dropped.
  EXPECT_EQ(query("open", [&urls](World& world) { return world.applicationLayer().openURLs(selfPid(), urls); }), 2u);
  EXPECT_EQ(query("open", [&urls](World& world) { return world.applicationLayer().openURLs(selfPid(), {urls[1]}); }),
            0u);
  runUntilIdle();
  EXPECT_EQ(delegate_->transcript,
            (std::vector<std::string>{"open tolvane-m://open?code=secret", "open TOLVANE-M://second"}));
  auto journal = query("journal", [](World& world) { return world.journal(); });
  // Goes through the whole journal, not just this process's events, so the URL's query can't turn
  // up under another pid or field.
  for (const auto& event : journal) {
    for (const auto& [key, value] : event.fields) EXPECT_EQ(value.find("secret"), std::string::npos) << key;
  }
}

TEST_F(SimulatedWindowServerTest, ReopenTellsWhetherAWindowIsVisible) {
  EXPECT_TRUE(query("reopen", [](World& world) { return world.applicationLayer().requestReopen(selfPid()); }));
  runUntilIdle();
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 40}, {100, 100}});
  window->orderFront();
  // The window was ordered in without a drain, and it must still count as visible by the time the
  // delegate is asked.
  query("reopen", [](World& world) { return world.applicationLayer().requestReopen(selfPid()); });
  runUntilIdle();
  EXPECT_EQ(delegate_->transcript, (std::vector<std::string>{"reopen none", "reopen visible"}));
}

TEST_F(SimulatedWindowServerTest, BeepsAreCountedAndJournaled) {
  // The free function and the application's method must end up in the same count.
  AppKit::NSBeep();
  application_->beep();
  runUntilIdle();
  EXPECT_EQ(query("beeps", [](World& world) { return world.applicationLayer().beeps(selfPid()); }), 2u);
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "beep"), 2);
}

// The application starts with the policy the desktop started it with (the
// seed's "accessory", then a policy the world set before a new start), so
// its first switch to regular is a real one.
TEST_F(SimulatedWindowServerTest, TheApplicationStartsWithThePolicyTheDesktopStartedItWith) {
  EXPECT_EQ(application_->activationPolicy(), AppKit::NSApplicationActivationPolicy::accessory);

  // Changed in the world alone. The new application below has to read it from there, not from the
  // one it replaces.
  query("prohibit", [](World& world) { world.setActivationPolicy(selfPid(), ActivationPolicy::prohibited); });
  auto server = installApplication();
  // Fetched again because `application_` still points to the first application.
  auto restarted = AppKit::NSApplication::shared();
  EXPECT_EQ(restarted->activationPolicy(), AppKit::NSApplicationActivationPolicy::prohibited);
  EXPECT_TRUE(restarted->setActivationPolicy(AppKit::NSApplicationActivationPolicy::regular));
  EXPECT_EQ(restarted->activationPolicy(), AppKit::NSApplicationActivationPolicy::regular);
}

TEST_F(SimulatedWindowServerTest, ActivationPolicyReachesTheWorld) {
  EXPECT_TRUE(application_->setActivationPolicy(AppKit::NSApplicationActivationPolicy::regular));
  runUntilIdle();
  // The world has its own policy enum, so this also checks that AppKit's value is translated to
  // the matching one.
  auto policy = query("policy", [](World& world) { return world.application(selfPid())->activationPolicy; });
  EXPECT_EQ(policy, ActivationPolicy::regular);
}

TEST_F(SimulatedWindowServerTest, APolicySwitchTheWorldRefusesReportsFalseAndChangesNothing) {
  auto worldPolicy = [this] {
    return query("policy", [](World& world) { return world.application(selfPid())->activationPolicy; });
  };
  // Gives a known starting point that was accepted, so the later checks can show that a refusal
  // changes nothing.
  ASSERT_TRUE(application_->setActivationPolicy(AppKit::NSApplicationActivationPolicy::accessory));
  query("refuse", [](World& world) { world.applicationLayer().setRefusesActivationPolicy(selfPid(), true); });

  // The answer is known when the call returns, with no drain needed, unlike activation, which is
  // reported later by an event.
  EXPECT_FALSE(application_->setActivationPolicy(AppKit::NSApplicationActivationPolicy::regular));
  EXPECT_EQ(application_->activationPolicy(), AppKit::NSApplicationActivationPolicy::accessory);
  EXPECT_EQ(worldPolicy(), ActivationPolicy::accessory);
  auto kinds = journalKinds(selfPid());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "activationPolicyRefused"), 1);

  // The same switch works once the refusal is lifted, so the refused attempt left nothing behind
  // that blocks it.
  query("accept", [](World& world) { world.applicationLayer().setRefusesActivationPolicy(selfPid(), false); });
  EXPECT_TRUE(application_->setActivationPolicy(AppKit::NSApplicationActivationPolicy::regular));
  EXPECT_EQ(worldPolicy(), ActivationPolicy::regular);
}

TEST_F(SimulatedWindowServerTest, TheCurrentApplicationIsThisProcessAsTheWorldKnowsItAndActiveWhileFrontmost) {
  // Taken once and asked three times: `isActive()` looks up the present state and doesn't keep the
  // one from when the value was made.
  auto current = AppKit::NSRunningApplication::current();
  EXPECT_EQ(current.processIdentifier, selfPid());
  EXPECT_EQ(current.localizedName, "Tests");
  EXPECT_FALSE(current.isActive());
  activateSelf();
  EXPECT_TRUE(current.isActive());
  auto editor = pidOf("com.example.editor");
  query("activate", [editor](World& world) { world.activate(editor); });
  // No drain is needed after the editor's activation, since the answer follows the world's
  // frontmost application. `NSApplication::isActive()` would wait for its event.
  EXPECT_FALSE(current.isActive());
}

TEST_F(SimulatedWindowServerTest, TimedWorkRunsOnTheMainActorAfterItsVirtualDelay) {
  bool ran = false;
  server_->after(2s, [&ran] {
    EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
    ran = true;
  });
  // Checks the exact edge: nothing has run at 1999 ms, and 1 ms later the full 2 s have passed.
  // The time is virtual, so the test doesn't wait for real.
  runFor(1999ms);
  EXPECT_FALSE(ran);
  runFor(1ms);
  EXPECT_TRUE(ran);
}

TEST_F(SimulatedWindowServerTest, AnEndedApplicationLeavesTheWindowServerWithItsStatusItems) {
  // `item` stays owned to the end of the test, so its record goes because the application ended,
  // not because the item was released.
  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  runUntilIdle();
  query("terminate", [](World& world) { world.terminate(selfPid()); });
  // Read without a drain: the world drops the connection and the status items as part of
  // `terminate`.
  EXPECT_FALSE(query("connected", [](World& world) { return world.applicationLayer().isConnected(selfPid()); }));
  EXPECT_TRUE(query("items", [](World& world) { return world.applicationLayer().statusItems(selfPid()); }).empty());
  // With no connection there is nobody to ask, so the request reports false.
  EXPECT_FALSE(query("quit", [](World& world) { return world.applicationLayer().requestQuit(selfPid(), 1); }));
}

TEST_F(SimulatedWindowServerTest, ANewApplicationKeepsItsConnectionWhenThePreviousOneGoes) {
  installApplication();
  // Moves the old application into `replaced` and puts the new one in its place, so the old one
  // can be released below at a chosen moment.
  auto replaced = std::exchange(application_, AppKit::NSApplication::shared());
  application_->setDelegate(delegate_);
  // The previous application and its window server go after the new one
  // connected: their disconnection must not take the new connection.
  replaced.reset();
  server_.reset();
  // Lets any late disconnection message arrive before the connection is checked.
  runUntilIdle();
  EXPECT_TRUE(query("connected", [](World& world) { return world.applicationLayer().isConnected(selfPid()); }));
  // Shows that the connection still carries events to the new application, beyond being listed as
  // connected.
  activateSelf();
  EXPECT_TRUE(application_->isActive());
}

// The main loop's timer on the owner's virtual clock fires inside the
// alert's modal session, as a run-loop timer of the common modes does.
TEST_F(SimulatedWindowServerTest, AMainLoopTimerFiresWhileAModalAlertRunsTheLoop) {
  // The answer has to be scripted before `runModal()`, which blocks until one arrives.
  query("script", [](World& world) { world.scriptAlertAnswer(1000); });
  bool inAlert = false;
  std::vector<bool> firedInAlert;
  auto timer =
      Foundation::Timer::scheduledTimer(tolvane::mainLoopTimerClock(time().continuous()), std::chrono::seconds(1),
                                        false, [&](Foundation::Timer&) { firedInAlert.push_back(inAlert); });
  runUntilIdle();
  // Due now; its firing waits for the main loop, which the alert runs.
  time().advance(std::chrono::seconds(1));
  // There is no drain between moving the clock and showing the alert. It would run the main loop
  // and fire the timer while `inAlert` is still false.
  AppKit::NSAlert alert;
  alert.messageText = "Question";
  alert.addButton("OK");
  inAlert = true;
  EXPECT_EQ(alert.runModal(), 1000);
  inAlert = false;
  runUntilIdle();
  // Exactly one element, true: the timer fired once and did so inside the session. The drain above
  // would have added a second firing.
  EXPECT_EQ(firedInAlert, std::vector<bool>{true});
  // The timer was made non-repeating, so its one firing ends it.
  EXPECT_FALSE(timer->isValid());
}

TEST_F(SimulatedWindowServerTest, AModalAlertRunsTheMainLoopUntilItsAnswerArrives) {
  // Answers count up from 1000 in the order the buttons were added, so with "OK" and "Cancel" the
  // value 1001 is "Cancel".
  query("script", [](World& world) { world.scriptAlertAnswer(1001); });
  std::vector<std::string> ran;
  // Work that is already waiting, and an event of the window server that
  // arrives while the alert shows, both run inside the session.
  boost::asio::post(mainLoop().executor(), [&ran] { ran.push_back("posted"); });
  auto editor = pidOf("com.example.editor");
  query("activate editor", [editor](World& world) { world.activate(editor); });
  AppKit::NSAlert alert;
  alert.messageText = "Question";
  alert.addButton("OK");
  alert.addButton("Cancel");
  // The test body makes no `runUntilIdle()` call of its own, so the posted work and the pending
  // events are left for this session to run.
  EXPECT_EQ(alert.runModal(), 1001);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted"}));
  // The alert brought this application forward; the event came before the
  // answer, and the session ran it.
  EXPECT_TRUE(application_->isActive());
}

}  // namespace
