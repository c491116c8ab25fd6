/*
 * Checks which process gets key events when an application that is not frontmost makes a
 * nonactivating panel its key window. The fixture sets up a frontmost editor and two other
 * applications, and connects the two to the window server with handlers that note what they hear.
 * Tests send SetKeyWindow messages, activate, click and press keys, then compare the noted lines,
 * the editor's text, the current key focus and the journal. Delivery is asynchronous, so the
 * helpers that act run the loops until idle before they return.
 */
#include "SimulatedDesktop/WorldKeyFocus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
namespace AS = ApplicationServices;

namespace {

// Letters a and s only; enough to see which process a key reached.
std::optional<std::string> keyFocusLetters(AS::CGKeyCode key, AS::CGEventFlags /*flags*/) {
  if (key == 0) return "a";
  if (key == 1) return "s";
  return std::nullopt;
}

TEST(KeyRouting, AProcessWhosePanelIsKeyTakesTheKeysInPlaceOfTheFrontmost) {
  // Routing is worked out from these facts alone, so this test needs no world.
  KeyRoutingFacts facts;
  facts.frontmost = 5000000;
  facts.applications = {10};
  facts.panelFocus = 10;
  // The event names no target process, so the panel's process 10 wins over the frontmost 5000000,
  // and as a listed application it is reached as an application.
  EXPECT_EQ(routeKeyEvent(facts, AS::kCGEventKeyDown, {AS::kCGHIDEventTap, {}}),
            (KeyRoute{{}, true, 10, KeyDestination::application, {}}));
  // A key posted to a pid still goes there.
  EXPECT_EQ(routeKeyEvent(facts, AS::kCGEventKeyDown, {{}, 5000000}),
            (KeyRoute{{}, false, 5000000, KeyDestination::focusedElement, {}}));
}

// An application process of the system (simulated here) with a panel and a
// window, connected to the window server, beside a frontmost editor with a
// window of its own. The application notes what it hears and says it has
// handled each key event, as its application layer does.
class WorldKeyFocusTest : public SimulatedDesktop::testing::DesktopFixture {
 public:
  static constexpr std::uint64_t kConnection = 3;

  struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
  };

  WorldKeyFocusTest() {
    query("screen", [](World& world) {
      // The screen comes first, since the windows and clicks below are placed within its 1512 by
      // 982 points.
      world.addScreen(ScreenDescription{.frame = {{0, 0}, {1512, 982}}});
      world.keyboard().setKeyTextProvider(keyFocusLetters);
    });
    editor_ = launchFrontmostEditor("com.apple.TextEdit", "TextEdit");
    app_ = launch(
        ApplicationDescription{.bundleIdentifier = std::string("com.example.Launcher"), .localizedName = "Launcher"});
    other_ =
        launch(ApplicationDescription{.bundleIdentifier = std::string("com.example.Other"), .localizedName = "Other"});
    auto heard = heard_;
    // The handlers are registered with the world, so they hold it weakly; a strong pointer there
    // would let the world keep itself alive.
    std::weak_ptr<World> weak = link().world();
    query("windows", [this, heard, weak](World& world) {
      // The windows don't overlap: the editor covers x 0 to 600, the panel and the ordinary window
      // start at x 700 one below the other, and the other panel starts at x 1200. A click can
      // therefore be aimed at exactly one of them.
      editorWindow_ = world.createWindow(WindowDescription{.owner = editor_, .frame = {{0, 100}, {600, 400}}});
      panel_ = world.createWindow(WindowDescription{.owner = app_, .level = 8, .frame = {{700, 100}, {400, 300}}});
      window_ = world.createWindow(WindowDescription{.owner = app_, .frame = {{700, 500}, {400, 300}}});
      otherPanel_ = world.createWindow(WindowDescription{.owner = other_, .frame = {{1200, 500}, {200, 200}}});
      for (auto pid : {app_, other_}) {
        // Both applications use the same connection number, so it is the pid that tells them
        // apart, here and in the noted lines.
        world.applicationLayer().connectApplication(
            pid, kConnection, world.queue().executor(), [heard, weak, pid](const AppKit::WindowServerEvent& event) {
              std::string line;
              if (const auto* input = std::get_if<AppKit::InputEventReceived>(&event)) {
                // Other input, such as the key's release, is neither noted nor answered, which
                // leaves one line for each press.
                if (input->event.type != AppKit::NSEvent::EventType::keyDown) return;
                line = "keyDown " + input->event.characters;
              } else if (std::holds_alternative<AppKit::KeyFocusRevoked>(event)) {
                line = "keyFocusRevoked";
              } else {
                return;
              }
              // The handler runs on the world's queue while the test reads from its own thread, so
              // the list is locked on both sides.
              std::lock_guard lock(heard->mutex);
              heard->events.push_back(std::to_string(pid) + " " + line);
              if (line.starts_with("keyDown")) {
                // Each key down is reported back as handled, under the pid and connection it
                // arrived on.
                if (auto world = weak.lock()) world->keyboard().keyEventHandled(pid, kConnection);
              }
            });
      }
    });
    // Lets the launches and connections settle, so that nothing left over from the setup is heard
    // during a test.
    runUntilIdle();
  }

  // Takes the lines and leaves the list empty, so each check sees only what was heard since the
  // last one.
  std::vector<std::string> takeHeard() {
    std::lock_guard lock(heard_->mutex);
    return std::exchange(heard_->events, {});
  }
  std::string line(pid_t pid, const std::string& text) { return std::to_string(pid) + " " + text; }
  // Plays the application's part in telling the window server about its key window. No window
  // means that it gives the key up, and panel says whether the window is a nonactivating panel.
  void tell(pid_t pid, std::optional<WindowNumber> window, bool panel) {
    query("tell", [pid, window, panel](World& world) {
      std::optional<AppKit::NSWindowNumber> number;
      if (window) number = *window;
      world.applicationLayer().applyWindowServerMessage(pid, AppKit::SetKeyWindow{number, panel});
    });
    runUntilIdle();
  }
  void activate(pid_t pid) {
    query("activate", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }
  void click(Foundation::CGPoint location) {
    pointer().click(location);
    runUntilIdle();
  }
  void press(AS::CGKeyCode key) {
    keyboard().press(key);
    runUntilIdle();
  }
  std::optional<pid_t> keyFocus() {
    // Who gets the keys is asked apart from who is frontmost, because the two differ while a panel
    // is key.
    return query("focus", [](World& world) { return world.keyFocus().keyFocus(); });
  }
  std::optional<pid_t> frontmost() {
    return query("front", [](World& world) { return world.frontmost(); });
  }
  std::vector<std::map<std::string, std::string>> journalOf(std::string kind) {
    return query("journal", [kind](World& world) {
      std::vector<std::map<std::string, std::string>> entries;
      for (const auto& event : world.journal()) {
        if (event.kind != kind) continue;
        auto fields = event.fields;
        // The pid is held outside an entry's fields, so it is added to them and one map comparison
        // covers both.
        fields["pid"] = std::to_string(event.pid);
        entries.push_back(fields);
      }
      return entries;
    });
  }

  // Shared with the handlers, which each hold their own reference to it.
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  pid_t editor_ = 0;
  pid_t app_ = 0;
  pid_t other_ = 0;
  WindowNumber editorWindow_ = 0;
  WindowNumber panel_ = 0;
  WindowNumber window_ = 0;
  WindowNumber otherPanel_ = 0;
};

TEST_F(WorldKeyFocusTest, KeysReachAProcessWhoseKeyWindowIsANonactivatingPanelWhileTheEditorStaysFrontmost) {
  // The editor must get this key first, otherwise its unchanged text further down would prove
  // nothing.
  press(0);
  EXPECT_EQ(editorText(editor_), "a");

  tell(app_, panel_, true);
  EXPECT_EQ(keyFocus(), app_);
  press(1);
  EXPECT_EQ(takeHeard(), (std::vector<std::string>{line(app_, "keyDown s")}));
  EXPECT_EQ(editorText(editor_), "a");
  // The panel has the keys, yet its application did not become frontmost.
  EXPECT_EQ(frontmost(), editor_);
  EXPECT_EQ(journalOf("setKeyWindow"),
            (std::vector<std::map<std::string, std::string>>{
                {{"pid", std::to_string(app_)}, {"window", std::to_string(panel_)}, {"nonactivatingPanel", "true"}}}));

  // Giving up the key window gives the keys back to the frontmost editor.
  tell(app_, std::nullopt, false);
  press(1);
  // The key pressed while the panel was key is not made up for: the text holds the "a" from before
  // and the one "s" pressed now.
  EXPECT_EQ(editorText(editor_), "as");
  EXPECT_TRUE(takeHeard().empty());
  EXPECT_EQ(journalOf("setKeyWindow").back().at("window"), "none");
}

TEST_F(WorldKeyFocusTest, AnOrdinaryKeyWindowOfAnApplicationThatIsNotFrontmostTakesNoKeys) {
  // The message is accepted, but with panel false it gives no claim to the keys while another
  // application is frontmost.
  tell(app_, window_, false);
  EXPECT_EQ(keyFocus(), editor_);
  press(0);
  EXPECT_EQ(editorText(editor_), "a");
  EXPECT_TRUE(takeHeard().empty());
  // Its own ordinary window taking the key from its panel gives the keys
  // back to the frontmost application, without a revocation.
  tell(app_, panel_, true);
  tell(app_, window_, false);
  EXPECT_EQ(keyFocus(), editor_);
  // A revocation tells a process that someone else took the keys. Here the application moved them
  // itself, so it hears nothing.
  EXPECT_TRUE(takeHeard().empty());
}

// The actions and the expected receiver are functions of the fixture because the pids and window
// numbers are known only once it has been set up.
struct TakeBackCase {
  const char* name;
  std::function<void(WorldKeyFocusTest&)> act;
  // Whether the panel loses the keys, and to whom.
  bool revoked;
  // Left empty where nothing is revoked; it may be called only when revoked is true.
  std::function<pid_t(WorldKeyFocusTest&)> to;
};

using WorldKeyFocusTakeBackTest = WorldKeyFocusTest;

TEST_F(WorldKeyFocusTakeBackTest, ActivatingOrPressingAnotherApplicationTakesTheKeysBackFromThePanel) {
  const std::vector<TakeBackCase> cases{
      {"activating the frontmost editor again", [](auto& test) { test.activate(test.editor_); }, true,
       [](auto& test) { return test.editor_; }},
      {"activating another application", [](auto& test) { test.activate(test.other_); }, true,
       [](auto& test) { return test.other_; }},
      {"a click on the editor's window",
       [](auto& test) {
         // The point lies in the editor's window, which spans x 0 to 600 and y 100 to 500.
         test.click({100, 200});
       },
       true, [](auto& test) { return test.editor_; }},
      {"another process's panel becoming key", [](auto& test) { test.tell(test.other_, test.otherPanel_, true); }, true,
       [](auto& test) { return test.other_; }},
      {"a click on the panel itself",
       [](auto& test) {
         // The point lies in the panel, which spans x 700 to 1100 and y 100 to 400, so its own
         // process is pressed and keeps the keys.
         test.click({800, 200});
       },
       false, nullptr},
      {"the application activating itself", [](auto& test) { test.activate(test.app_); }, false, nullptr},
      {"a click on no window",
       [](auto& test) {
         // Every window starts at y 100 or lower on the screen, so a click at y 50 hits none of
         // them.
         test.click({1400, 50});
       },
       false, nullptr},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case starts over: the editor frontmost, the panel key.
    activate(editor_);
    // An earlier case may have left the other application's panel key, so that claim is dropped
    // before this panel makes its own.
    tell(other_, std::nullopt, false);
    tell(app_, panel_, true);
    // The reset can itself cause revocations; they are thrown away so that only the case's own
    // action is judged.
    takeHeard();
    // The journal keeps growing through the cases, so each one compares with the count it started
    // from.
    auto revocations = journalOf("keyFocusRevoked").size();

    testCase.act(*this);
    auto heard = takeHeard();
    if (testCase.revoked) {
      EXPECT_EQ(heard, (std::vector<std::string>{line(app_, "keyFocusRevoked")}));
      auto entries = journalOf("keyFocusRevoked");
      ASSERT_EQ(entries.size(), revocations + 1);
      // The entry names the process that lost the keys as its pid and the one that gained them
      // under "to".
      EXPECT_EQ(entries.back(), (std::map<std::string, std::string>{{"pid", std::to_string(app_)},
                                                                    {"to", std::to_string(testCase.to(*this))}}));
      EXPECT_NE(keyFocus(), app_);
      // Told once: the panel no longer holds the keys, so nothing more.
      activate(editor_);
      // Only lines for this application count, because the other one may rightly hear that its own
      // panel lost the keys.
      for (const auto& later : takeHeard()) EXPECT_FALSE(later.starts_with(std::to_string(app_) + " ")) << later;
    } else {
      EXPECT_TRUE(heard.empty());
      EXPECT_EQ(keyFocus(), app_);
    }
  }
}

TEST_F(WorldKeyFocusTest, APanelOrderedOutHiddenOrEndedHoldsNoKeys) {
  tell(app_, panel_, true);
  query("out", [this](World& world) { world.orderOut(panel_); });
  EXPECT_EQ(keyFocus(), editor_);
  query("in", [this](World& world) { world.orderFront(panel_); });
  // Ordering the panel out did not make the world forget it: back on screen, it takes the keys
  // again without a new message.
  EXPECT_EQ(keyFocus(), app_);
  query("hide", [this](World& world) { world.setHidden(app_, true); });
  EXPECT_EQ(keyFocus(), editor_);
  query("show", [this](World& world) { world.setHidden(app_, false); });
  // The application is shown again first, so it is its end that takes the keys away here, not its
  // being hidden.
  query("end", [this](World& world) { world.terminate(app_); });
  EXPECT_EQ(keyFocus(), editor_);
  runUntilIdle();
  // None of these ways of losing the keys sends a revocation; that is kept for another process
  // taking them.
  EXPECT_TRUE(takeHeard().empty());
}

TEST_F(WorldKeyFocusTest, AKeyWindowThatIsNotTheProcesssOwnIsRefused) {
  // The window exists but belongs to the editor, so the claim fails on ownership.
  tell(app_, editorWindow_, true);
  EXPECT_EQ(keyFocus(), editor_);
  auto refused = journalOf("windowServerMessageRefused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].at("message"), "SetKeyWindow");
  // A refused message is journaled only as refused, so setKeyWindow entries stand for claims that
  // took effect.
  EXPECT_TRUE(journalOf("setKeyWindow").empty());
}

}  // namespace
