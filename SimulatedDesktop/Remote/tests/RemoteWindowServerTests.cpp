/*
 * Checks the window-server protocol between an application and the world, first as encoded text
 * and then over a live link. The round-trip test encodes and decodes values without any
 * connection. The other two build a SimulatedWindowServer on the remote link, act through it, and
 * read the outcome straight from the world with query, so the link is not its own witness. Events
 * travel the other way, from the world to the sink, and need runUntilDelivered before they can be
 * checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldWindowServerRequests.hpp"

namespace SimulatedDesktop {
namespace {

// The second screen starts at x 1512, where the first one ends. The first screen's height, 982, is
// what the frame check below flips against. The tests' own application starts as an accessory
// behind the editor, so a change to the regular policy is visible.
constexpr std::string_view kWindowServerSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } },
               { "frame": { "x": 1512, "y": 0, "width": 1920, "height": 1080 } } ],
  "applications": [
    { "self": true, "name": "Tests", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.editor", "bundlePath": "/Applications/Editor.app", "name": "Editor" }
  ],
  "frontmost": "com.example.editor"
})";

AppKit::MenuItemSnapshot menuItem(std::string title, std::string keyEquivalent = {}) {
  AppKit::MenuItemSnapshot item;
  item.title = std::move(title);
  item.keyEquivalent = std::move(keyEquivalent);
  return item;
}

class RemoteWindowServerTest : public testing::ServedWorldTest {
 protected:
  RemoteWindowServerTest() { seed(kWindowServerSeed); }

  // Takes either link with the same pid, so one test can hold an in-process and a remote server
  // that speak for the same application. The caller owns the result, and its destruction is what
  // ends the connection.
  SimulatedWindowServer server(const std::shared_ptr<WorldLink>& link) {
    return SimulatedWindowServer(link, time().clocks(), selfPid(), false);
  }
};

// Messages and events cross as tagged records and come back whole: every
// kind of each, nested menus and input events included; a name no
// alternative has does not decode.
TEST_F(RemoteWindowServerTest, MessagesAndEventsRoundTripExactly) {
  // Many fields are filled in, so that one the encoding dropped can show up as an unequal message.
  auto item = menuItem("New Window", "n");
  item.modifierMask = 1U << 20U;
  item.action = "newWindow:";
  item.hasHandler = true;
  item.imageName = "doc";
  item.symbolName = "plus";
  item.enabled = false;
  item.alternate = true;
  item.tag = 7;
  auto separator = menuItem("Sub");
  separator.separator = true;
  // The submenu makes the item recursive: the encoding has to follow a menu inside a menu, here
  // with a separator in it.
  item.submenu = std::vector<AppKit::MenuItemSnapshot>{separator};
  item.imageIsTemplate = true;
  item.hidden = true;
  item.hasView = true;
  AppKit::MenuSnapshot menu{"File", {item}};
  // The values are picked to be hard to carry: 333.3333333333333 and 1e-7 change if the text is
  // rounded, and ~0ULL is 18446744073709551615, which a double cannot hold exactly. Comparison is
  // for equality, with no tolerance.
  std::vector<AppKit::WindowServerMessage> messages{
      AppKit::OrderWindow{3, AppKit::OrderWindow::Place::out},
      AppKit::SetWindowFrame{3, {{0.1, -2}, {333.3333333333333, 1e-7}}},
      AppKit::SetWindowLevel{3, -20},
      AppKit::CloseWindow{3},
      AppKit::ActivateApplication{true},
      AppKit::YieldActivation{5'000'001},
      AppKit::SetActivationPolicy{AppKit::NSApplicationActivationPolicy::prohibited},
      AppKit::Beep{},
      AppKit::SetMainMenu{menu},
      AppKit::SetMainMenu{std::nullopt},
      AppKit::SetStatusItem{9, 24.5, "icon", menu, true},
      AppKit::RemoveStatusItem{9},
      AppKit::SetGlobalEventMask{~0ULL},
      AppKit::SetWindowCollectionBehavior{3, AppKit::NSWindowCollectionBehavior::canJoinAllSpaces()},
      AppKit::PerformHapticFeedback{2, 1},
      AppKit::SetWindowAlpha{3, 0.25},
      AppKit::SetKeyWindow{3, true},
      AppKit::BeginDraggingSession{4, 3, 1, {"public.file-url", "public.url"}},
      AppKit::EndDraggingSession{4, 1, 1},
      AppKit::PopUpMenu{menu, {12.5, -3}},
  };
  // The extra one is SetMainMenu, listed with a menu and with none: 20 entries for 19 kinds. A new
  // alternative in the variant fails here until it gets an entry.
  ASSERT_EQ(messages.size(), std::variant_size_v<AppKit::WindowServerMessage> + 1);
  for (const auto& message : messages) {
    EXPECT_EQ(decodeWorldReply<AppKit::WindowServerMessage>(encodeWorldReply(message)), message)
        << AppKit::messageName(message);
  }
  auto key = AppKit::NSEvent::keyDown("é", AppKit::NSEvent::ModifierFlags::command(), 14);
  // Seventeen significant digits are what it can take to bring a double back exactly, so a shorter
  // number in the text would fail the comparison.
  key.timestamp = 12.345678901234567;
  auto click = AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::rightMouseDown, {1.5, 2.25}, 4, 2);
  // The key event is used by two kinds and the click by two others, so input events are checked
  // both inside a larger event and as the main content of one.
  std::vector<AppKit::WindowServerEvent> events{
      AppKit::ApplicationActivationChanged{true},
      AppKit::SystemAppearanceChanged{"NSAppearanceNameDarkAqua"},
      AppKit::KeyEquivalentPressed{key},
      AppKit::MenuItemChosen{9, {"File", "New Window"}, click},
      AppKit::QuitRequested{5'000'001},
      AppKit::ReopenRequested{},
      AppKit::OpenURLsRequested{{*Foundation::URL::fromString("tolvane://open?x=1")}},
      AppKit::InputEventReceived{click},
      AppKit::GlobalEventReceived{key},
      AppKit::ScreensChanged{
          {AppKit::ScreenInfo{2, {{0, 0}, {10, 20}}, {{0, 0}, {10, 15}}, {1, 2, 3, 4}, 1.5, "Side Display"}}},
      AppKit::WindowOcclusionChanged{3, true},
      AppKit::KeyFocusRevoked{},
      AppKit::WindowLiveResize{3, true, Foundation::CGRect{{1.5, 2}, {300, 200.25}}},
      AppKit::DraggingSessionReleased{4, {1000.5, -2}, true, "/drops/é"},
      AppKit::StatusItemClicked{9, 1, AppKit::NSEvent::ModifierFlags::command().rawValue},
      AppKit::StatusItemRemovedByUser{9},
      AppKit::PopUpMenuClosed{std::vector<std::string>{"File", "New Window"}},
  };
  // Each kind is listed once, 17 in all, so there is no extra one here. The second form of
  // PopUpMenuClosed is therefore checked outside the list.
  ASSERT_EQ(events.size(), std::variant_size_v<AppKit::WindowServerEvent>);
  // A dismissed pop-up names no item.
  AppKit::WindowServerEvent dismissed = AppKit::PopUpMenuClosed{std::nullopt};
  EXPECT_EQ(decodeWorldReply<AppKit::WindowServerEvent>(encodeWorldReply(dismissed)), dismissed);
  // The status item's and the screen's later facts travel too.
  AppKit::SetStatusItem full{9, 66, "tolvaneFocusStatusPill", menu, false};
  full.visible = false;
  full.title = "12:00";
  full.toolTip = "Deep work";
  full.autosaveName = "tolvaneFocusStatusItem";
  full.preferredPosition = 412.5;
  full.behavior = 2;
  full.hasAction = true;
  AppKit::WindowServerMessage fullMessage = full;
  EXPECT_EQ(decodeWorldReply<AppKit::WindowServerMessage>(encodeWorldReply(fullMessage)), fullMessage);
  AppKit::ScreenInfo housing{1, {{0, 0}, {1512, 982}}, {{0, 0}, {1512, 949}}, {32, 0, 0, 0}, 2, "Built-in"};
  // The two areas lie beside a gap at the top of the screen: the left one ends at 656 and the
  // right one starts at 856, so 656 + 200 + 656 gives the width of 1512. Both reach from 950 to
  // the top at 982.
  housing.auxiliaryTopLeftArea = Foundation::CGRect{{0, 950}, {656, 32}};
  housing.auxiliaryTopRightArea = Foundation::CGRect{{856, 950}, {656, 32}};
  AppKit::WindowServerEvent screens = AppKit::ScreensChanged{{housing}};
  EXPECT_EQ(decodeWorldReply<AppKit::WindowServerEvent>(encodeWorldReply(screens)), screens);
  for (const auto& event : events) {
    EXPECT_EQ(decodeWorldReply<AppKit::WindowServerEvent>(encodeWorldReply(event)), event) << event.index();
  }
  // The first text names a kind that does not exist. The second has a real kind around an event
  // that cannot be read, so the failure has to come out of the nested value and not be swallowed
  // on the way.
  EXPECT_THROW((void)decodeWorldReply<AppKit::WindowServerMessage>(R"({"kind":"Shout","value":{}})"),
               tolvane::DecodingError);
  EXPECT_THROW((void)decodeWorldReply<AppKit::WindowServerEvent>(
                   R"({"kind":"InputEventReceived","value":{"event":{"type":99}}})"),
               tolvane::DecodingError);
}

// The application's window server over the link makes windows, carries its
// messages and answers its questions as in process; the world's events for
// it reach the sink on the main actor through the connection's address.
TEST_F(RemoteWindowServerTest, TheConnectionWorksOverTheLink) {
  // The in-process server supplies the expected answers, so the questions are compared without
  // repeating the seed's numbers.
  auto local = server(sharedLink());
  auto remote = server(remoteLink());
  EXPECT_EQ(remote.screens(), local.screens());
  EXPECT_EQ(remote.screens().size(), 2u);
  EXPECT_EQ(remote.mouseLocation(), local.mouseLocation());

  std::vector<AppKit::WindowServerEvent> events;
  // The sink is set before any message goes out, so that the events those messages cause are
  // caught too. The vector has no lock and relies on the sink running on the main thread, which is
  // checked at each call.
  remote.setEventSink([&events](const AppKit::WindowServerEvent& event) {
    EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
    events.push_back(event);
  });
  // The number is the one the world gave out, and later messages and the occlusion event refer to
  // the window by it.
  auto number = remote.createWindow(AppKit::CreateWindow{3, {{100, 200}, {300, 400}}, "Panel"});
  // The application counts y up from the bottom of the screen and the world counts down from the
  // top. A window 400 high at y 20 on the screen of height 982 is therefore stored at 982 - 20 -
  // 400 = 562.
  remote.send(AppKit::SetWindowFrame{number, {{10, 20}, {300, 400}}});
  remote.send(AppKit::OrderWindow{number, AppKit::OrderWindow::Place::front});
  auto file = menuItem("File");
  file.submenu = std::vector<AppKit::MenuItemSnapshot>{menuItem("New Window", "n")};
  AppKit::MenuSnapshot menu{"", {file}};
  remote.send(AppKit::SetMainMenu{menu});
  remote.declareURLSchemes({"tolvane"});
  // This one has an answer, so when it returns, the messages sent before it over the same link
  // have reached the world and the queries below can look for their effects.
  EXPECT_TRUE(remote.setActivationPolicy(AppKit::NSApplicationActivationPolicy::regular));
  auto window = query("window", [number](World& world) { return world.window(static_cast<WindowNumber>(number)); });
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Panel");
  EXPECT_EQ(window->level, 3);
  EXPECT_TRUE(window->orderedIn);
  // In the world's coordinates: the first screen is 982 high.
  EXPECT_EQ(window->frame, (Foundation::CGRect{{10, 982 - 20 - 400}, {300, 400}}));
  EXPECT_EQ(query("menu", [](World& world) { return world.applicationLayer().mainMenu(selfPid()); }), menu);
  EXPECT_EQ(query("policy", [](World& world) { return world.application(selfPid())->activationPolicy; }),
            ActivationPolicy::regular);

  // The world's events come in the order it sent them: what the messages
  // above caused, then the opened URL and the quit event.
  auto url = *Foundation::URL::fromString("tolvane://open?x=1");
  // The URL has the scheme declared above, and the world reports one URL taken.
  EXPECT_EQ(query("urls", [url](World& world) { return world.applicationLayer().openURLs(selfPid(), {url}); }), 1u);
  EXPECT_TRUE(query("quit", [](World& world) { return world.applicationLayer().requestQuit(selfPid(), 5'000'001); }));
  auto quit = AppKit::WindowServerEvent(AppKit::QuitRequested{5'000'001});
  // The empty check comes first because back() on an empty vector is undefined. The quit event was
  // sent last, so once it is at the end the earlier ones are there as well.
  ASSERT_TRUE(runUntilDelivered([&] { return !events.empty() && events.back() == quit; }));
  // Guards the index below, and asks for at least one event caused by the messages in addition to
  // the URL and the quit.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2], AppKit::WindowServerEvent(AppKit::OpenURLsRequested{{url}}));
  // Searched for anywhere in the list, since its place among the other events caused by the
  // messages is not fixed.
  EXPECT_NE(
      std::find(events.begin(), events.end(), AppKit::WindowServerEvent(AppKit::WindowOcclusionChanged{number, true})),
      events.end());
}

// A connection that ends lets the world go of it; its address closes.
TEST_F(RemoteWindowServerTest, AnEndedConnectionDisconnects) {
  {
    // The inner block is the lifetime of the connection: the server is destroyed at its closing
    // brace, and that ends it.
    auto remote = server(remoteLink());
    // Events reach a sink through a callback address, so setting one gives the connection an
    // address that has to be closed again.
    remote.setEventSink([](const AppKit::WindowServerEvent&) {});
    (void)remote.screens();
    EXPECT_TRUE(query("connected", [](World& world) { return world.applicationLayer().isConnected(selfPid()); }));
  }
  (void)server(remoteLink()).screens();  // answered after the disconnection, which went first
  EXPECT_FALSE(query("connected", [](World& world) { return world.applicationLayer().isConnected(selfPid()); }));
  // A count left above zero would mean that the world still keeps an address for a connection that
  // has ended.
  EXPECT_EQ(query("addresses", [](World& world) { return world.callbacks()->openAddresses(); }), 0u);
}

}  // namespace
}  // namespace SimulatedDesktop
