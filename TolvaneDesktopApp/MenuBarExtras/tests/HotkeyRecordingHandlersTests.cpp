// Recording hotkeys from a page on the simulated desktop (the world's keys,
// its symbolic hot keys, a page that records what reaches it), and the
// translation of key codes for the world's layouts.
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuBarExtrasTestSupport.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"

namespace tolvane {
namespace {

using Modifiers = Keyboard::Modifiers;
using Trigger = Modifiers::Trigger;
using Modifier = GeneralEmitKeyboardEventRequestInput::Modifier;
namespace AS = ApplicationServices;

constexpr AS::CGKeyCode kLeftCommand = 55;
constexpr AS::CGKeyCode kLeftShift = 56;
constexpr AS::CGKeyCode kRightShift = 60;
constexpr AS::CGKeyCode kK = 40;
constexpr std::uint32_t kGameOverlay = 260;

class HotkeyRecordingTest : public tolvane::testing::MenuBarExtrasFixture {
 protected:
  HotkeyRecordingTest() {
    query("gameOverlay", [](SimulatedDesktop::World& world) {
      world.symbolicHotKeys().set(kGameOverlay, {true, 0xFFFF, 5, 0x100000});
    });
  }
  bool gameOverlayEnabled() {
    return query("gameOverlay",
                 [](SimulatedDesktop::World& world) { return world.symbolicHotKeys().entry(kGameOverlay)->enabled; });
  }
  void failNextGameOverlaySwitch() {
    query("gameOverlay",
          [](SimulatedDesktop::World& world) { world.symbolicHotKeys().failNextSetEnabled(kGameOverlay, 1000); });
  }
  std::string toggle(bool enabled, bool suppress, IPCComponent source) {
    auto data = std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"suppress":)" +
                (suppress ? "true" : "false") + "}";
    auto reply = call("hotkey.toggleRecording", data, source);
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }
  bool recording() {
    return onMain([] { return HotkeyToggleRecordingHandler::isRecording(); });
  }
  // The keyboard events the pages got: (page, data).
  std::vector<std::pair<FrontendIdentifier, std::string>> events() const {
    std::vector<std::pair<FrontendIdentifier, std::string>> found;
    for (const auto& request : page_->requests()) {
      if (request.method == "general.emitKeyboardEvent") found.emplace_back(request.destination, *request.data);
    }
    return found;
  }
  static std::string event(const std::string& modifiers, const std::string& keys = "") {
    return R"({"keyboardSequence":{"modifiers":[)" + modifiers + R"(],"keys":[)" + keys + "]}}";
  }
  std::string translate(const std::string& data) {
    auto reply = call("hotkey.translateKeyCodes", data);
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }
  void select(const std::string& source) {
    ASSERT_TRUE(keyboard().setInputSource(source));
    runUntilIdle();
  }

  const IPCComponent main_ = IPCComponent::frontend(FrontendIdentifier::main);
  const IPCComponent settings_ = IPCComponent::frontend(FrontendIdentifier::settings);
};

TEST(KeyboardEventModifiersTest, EachHeldModifierGetsARecordAndCapsLockNone) {
  struct Case {
    Modifiers modifiers;
    std::vector<Modifier> expected;
  };
  const std::vector<Case> cases{
      {Modifiers(), {}},
      {Modifiers::capslock(), {}},
      {Modifiers::fn(), {{"Fn", std::nullopt}}},
      {Modifiers::command(Trigger::left), {{"Meta", "left"}}},
      {Modifiers({Modifiers::shift(Trigger::left), Modifiers::shift(Trigger::right)}),
       {{"Shift", "left"}, {"Shift", "right"}}},
      {Modifiers({Modifiers::option(Trigger::right), Modifiers::control(), Modifiers::command(), Modifiers::fn(),
                  Modifiers::capslock()}),
       {{"Meta", std::nullopt}, {"Alt", "right"}, {"Ctrl", std::nullopt}, {"Fn", std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(keyboardEventModifiers(c.modifiers), c.expected) << c.modifiers.description();
}

TEST_F(HotkeyRecordingTest, SuppressedRecordingSendsEachStateAndNoHotkeyFires) {
  IPCClientMetadata::Hotkey commandShiftK{
      Keyboard::Scope::global, Keyboard::Shortcut::keyCode(Modifiers({Modifiers::command(), Modifiers::shift()}), kK)};
  ASSERT_EQ(call("hotkey.register", R"({"id":"e:t:notes","hotkey":)" + hotkeyJSON(commandShiftK) + "}").json, "<none>");
  EXPECT_EQ(toggle(true, true, main_), "<none>");
  EXPECT_FALSE(gameOverlayEnabled());
  hold(kLeftCommand);
  hold(kLeftShift);
  hold(kK);
  auto sent = events();
  ASSERT_EQ(sent.size(), 3u);
  const std::string meta = R"({"modifier":"Meta","directionality":"left"})";
  const std::string shift = R"({"modifier":"Shift","directionality":"left"})";
  EXPECT_EQ(sent[0], std::make_pair(FrontendIdentifier::main, event(meta)));
  EXPECT_EQ(sent[1], std::make_pair(FrontendIdentifier::main, event(meta + "," + shift)));
  EXPECT_EQ(sent[2],
            std::make_pair(FrontendIdentifier::main, event(meta + "," + shift, R"({"code":40,"equivalent":"k"})")));
  release(kK);
  release(kLeftShift);
  release(kLeftCommand);
  // The registered hotkey did not fire while recording.
  for (const auto& line : pageRequests()) EXPECT_EQ(line.find("general.openTolvaneCommand"), std::string::npos) << line;
  // The verdict swallows the event.
  EXPECT_TRUE(
      onMain([this] { return HotkeyToggleRecordingHandler::handleRecordedEvent(Keyboard::RawEvent(), main_, true); }));
  EXPECT_EQ(toggle(false, false, main_), "<none>");
  EXPECT_FALSE(recording());
  EXPECT_TRUE(gameOverlayEnabled());
}

TEST_F(HotkeyRecordingTest, BothShiftsAreTwoRecordsLeftFirst) {
  toggle(true, false, main_);
  hold(kLeftShift);
  hold(kRightShift);
  auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].second, event(R"({"modifier":"Shift","directionality":"left"},)"
                                  R"({"modifier":"Shift","directionality":"right"})"));
  release(kRightShift);
  release(kLeftShift);
  // Without `suppress` the verdict lets events through.
  EXPECT_FALSE(
      onMain([this] { return HotkeyToggleRecordingHandler::handleRecordedEvent(Keyboard::RawEvent(), main_, false); }));
}

TEST_F(HotkeyRecordingTest, ASecondStartKeepsTheFirstPage) {
  toggle(true, true, main_);
  EXPECT_EQ(toggle(true, false, settings_), "<none>");
  hold(kLeftCommand);
  auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, FrontendIdentifier::main);
  release(kLeftCommand);
}

TEST_F(HotkeyRecordingTest, ClosingThePagesWindowStopsAndGivesGameOverlayBack) {
  auto window = onMain([] {
    return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, "Settings");
  });
  windows_->windows[FrontendIdentifier::settings] = window;
  auto other = onMain([] {
    return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, "Other");
  });
  toggle(true, true, settings_);
  ASSERT_TRUE(recording());
  EXPECT_FALSE(gameOverlayEnabled());
  // Another window's closing changes nothing.
  onMain([other] { other->close(); });
  runUntilIdle();
  EXPECT_TRUE(recording());
  onMain([window] { window->close(); });
  runUntilIdle();
  EXPECT_FALSE(recording());
  EXPECT_TRUE(gameOverlayEnabled());
  hold(kLeftCommand);
  EXPECT_TRUE(events().empty());
  release(kLeftCommand);
}

TEST_F(HotkeyRecordingTest, AFailedGiveBackIsTriedAgainAtTheNextStop) {
  toggle(true, true, main_);
  failNextGameOverlaySwitch();
  toggle(false, false, main_);
  EXPECT_FALSE(gameOverlayEnabled());
  EXPECT_EQ(logged("Failed to restore Game Overlay hotkey after recording").size(), 1u);
  EXPECT_TRUE(onMain([] { return HotkeyToggleRecordingHandler::isGameOverlaySuspended(); }));
  // A stop while off only gives the hotkey back.
  EXPECT_EQ(toggle(false, false, main_), "<none>");
  EXPECT_TRUE(gameOverlayEnabled());
  EXPECT_FALSE(onMain([] { return HotkeyToggleRecordingHandler::isGameOverlaySuspended(); }));
}

TEST_F(HotkeyRecordingTest, AGameOverlayThatIsOffIsLeftAloneAndAFailedSuspendIsLogged) {
  query("gameOverlay", [](SimulatedDesktop::World& world) {
    world.symbolicHotKeys().set(kGameOverlay, {false, 0xFFFF, 5, 0x100000});
  });
  toggle(true, true, main_);
  toggle(false, false, main_);
  EXPECT_FALSE(gameOverlayEnabled());
  query("gameOverlay", [](SimulatedDesktop::World& world) {
    world.symbolicHotKeys().set(kGameOverlay, {true, 0xFFFF, 5, 0x100000});
  });
  failNextGameOverlaySwitch();
  EXPECT_EQ(toggle(true, true, main_), "<none>");
  EXPECT_TRUE(recording());
  EXPECT_TRUE(gameOverlayEnabled());
  EXPECT_EQ(logged("Failed to suspend Game Overlay hotkey while recording").size(), 1u);
  toggle(false, false, main_);
  EXPECT_TRUE(gameOverlayEnabled());
}

TEST_F(HotkeyRecordingTest, RecordingStartedByTheBackendSendsNothing) {
  EXPECT_EQ(toggle(true, true, IPCComponent::backend()), "<none>");
  hold(kLeftCommand);
  release(kLeftCommand);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(recording());
}

TEST_F(HotkeyRecordingTest, KeyCodesTranslateForTheLayoutAsked) {
  struct Case {
    const char* selected;
    std::string data;
    std::string expected;
  };
  const std::string usArrowA = R"({"translations":[{"equivalent":"ArrowLeft"},{"equivalent":"a"}]})";
  const std::string russianA =
      R"({"translations":[{"equivalent":"ArrowLeft"},{"equivalent":"ф","fallbackASCII":"a"}]})";
  const std::vector<Case> cases{
      {"com.apple.keylayout.US", R"({"keyCodes":[123,0]})", usArrowA},
      {"com.apple.keylayout.Russian", R"({"keyCodes":[123,0]})", russianA},
      {"com.apple.keylayout.US", R"({"keyCodes":[123,0],"inputSourceId":"com.apple.keylayout.Russian"})", russianA},
      {"com.apple.keylayout.US", R"({"keyCodes":[],"inputSourceId":"com.apple.keylayout.Russian"})",
       R"({"translations":[]})"},
      // An unknown source, an empty one and a huge one: the current layout.
      {"com.apple.keylayout.US", R"({"keyCodes":[123,0],"inputSourceId":"no.such.source"})", usArrowA},
      {"com.apple.keylayout.US", R"({"keyCodes":[123,0],"inputSourceId":""})", usArrowA},
      {"com.apple.keylayout.US",
       R"({"keyCodes":[123,0],"inputSourceId":")" + std::string(std::size_t{64} * 1024, 'x') + R"("})", usArrowA},
      // A key neither layout maps: the empty text.
      {"com.apple.keylayout.US", R"({"keyCodes":[110]})", R"({"translations":[{"equivalent":""}]})"},
  };
  for (const auto& c : cases) {
    select(c.selected);
    EXPECT_EQ(translate(c.data), c.expected) << c.selected << " " << c.data.substr(0, 80);
  }
}

TEST_F(HotkeyRecordingTest, KeyCodesOutsideSixteenBitsAreADecodingError) {
  for (const char* code : {"65536", "-1", "1.5", "\"0\""}) {
    auto reply = call("hotkey.translateKeyCodes", std::string(R"({"keyCodes":[)") + code + "]}");
    ASSERT_TRUE(reply.error) << code;
    EXPECT_NE(reply.error->find("Failed to decode request"), std::string::npos) << *reply.error;
  }
  EXPECT_EQ(translate(R"({"keyCodes":[65535]})"), R"({"translations":[{"equivalent":""}]})");
}

}  // namespace
}  // namespace tolvane
