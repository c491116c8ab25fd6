// The hotkey registry on the simulated desktop: set-up, reconcile, the
// Secure Input mirrors, firing and the Globe key reset, with the real
// shortcut registry and Carbon hot keys of the world.
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreFoundation/CFPreferences.hpp"
#include "HotkeysTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscribers.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tolvane;
namespace AS = ApplicationServices;
namespace CF = CoreFoundation;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Scope = Keyboard::Scope;
using Trigger = Modifiers::Trigger;

constexpr AS::CGKeyCode kK = 40;
constexpr AS::CGKeyCode kZ = 6;
constexpr const char* kDictate = "c:t:dictation::-::dictateText";

std::string openCommand(const std::string& id) {
  return R"(general.openTolvaneCommand {"id":")" + id + R"(","launchedInternally":true,"launchedViaHotkey":true})";
}

class HotkeysTest : public tolvane::testing::HotkeysFixture {
 protected:
  HotkeysTest() { Shortcut::DoubleTapSubscriber::setClock(time().continuous()); }
  ~HotkeysTest() override {
    hotkeys_.reset();
    runUntilIdle();
    Shortcut::DoubleTapSubscriber::setClock(nullptr);
  }

  std::shared_ptr<Hotkeys> makeHotkeys() {
    Hotkeys::Dependencies dependencies;
    dependencies.context = context_;
    dependencies.clock = time().continuous();
    dependencies.toggleApplication = [this](Foundation::URL url) -> Async<bool> {
      toggled_.push_back(url.path());
      if (toggleError_) throw std::runtime_error("nothing at the path");
      co_return toggleAnswer_;
    };
    dependencies.postDistributedNotification = [posted = posted_](std::string name) { posted->push_back(name); };
    hotkeys_ = Hotkeys::make(std::move(dependencies));
    return hotkeys_;
  }

  std::size_t journalCount(const std::string& kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) count += event.kind == kind ? 1 : 0;
      return count;
    });
  }
  void press(AS::CGKeyCode key, const std::vector<AS::CGKeyCode>& modifiers = {}) {
    keyboard().press(key, modifiers);
    runUntilIdle();
  }
  // The first system-log text with `message`; empty when none.
  std::string record(const std::string& message) const {
    auto found = logged(message);
    return found.empty() ? std::string() : found.front();
  }

  static Hotkeys::Map map(std::initializer_list<std::pair<const std::string, IPCClientMetadata::Hotkey>> entries) {
    return Hotkeys::Map(entries);
  }

  std::shared_ptr<Hotkeys> hotkeys_;
  std::vector<std::string> toggled_;
  bool toggleAnswer_ = true;
  bool toggleError_ = false;
  std::shared_ptr<std::vector<std::string>> posted_ = std::make_shared<std::vector<std::string>>();
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

const IPCClientMetadata::Hotkey kCommandK{Scope::global, Shortcut::keyCode(Modifiers::command(), kK)};
const IPCClientMetadata::Hotkey kControlZ{Scope::global, Shortcut::keyCode(Modifiers::control(), kZ)};
const IPCClientMetadata::Hotkey kF5{Scope::global, Shortcut::keyCode(96)};

TEST_F(HotkeysTest, SetUpWithAnEmptyListLeavesNothingRegisteredAndEndsPushToTalk) {
  auto hotkeys = makeHotkeys();
  hotkeys->setUp(map({{"e:t:notes", kControlZ}, {kDictate, kF5}}));
  runUntilIdle();
  EXPECT_EQ(hotkeys->subscribedIds(), std::vector<std::string>{"e:t:notes"});
  EXPECT_EQ(hotkeys->pushToTalkIds(), std::vector<std::string>{kDictate});
  std::weak_ptr<PushToTalkEventHandler> handler = hotkeys->pushToTalkHandler(kDictate);
  EXPECT_EQ(
      query("hotKeys", [](SimulatedDesktop::World& world) { return world.hotKeys().registrations(selfPid()); }).size(),
      1U);

  hotkeys->setUp({});
  runUntilIdle();
  EXPECT_TRUE(hotkeys->subscribedIds().empty());
  EXPECT_TRUE(hotkeys->pushToTalkIds().empty());
  EXPECT_TRUE(hotkeys->commandHotkeys().empty());
  EXPECT_TRUE(handler.expired()) << "no observer keeps the push-to-talk state";
  EXPECT_TRUE(query("hotKeys", [](SimulatedDesktop::World& world) {
                return world.hotKeys().registrations(selfPid());
              }).empty());
  auto setUps = logged("Setting up hotkeys");
  ASSERT_EQ(setUps.size(), 2U);
  EXPECT_NE(setUps.back().find("Count: 0"), std::string::npos) << setUps.back();
}

TEST_F(HotkeysTest, AReconcileWithTheSameListTouchesNothing) {
  auto hotkeys = makeHotkeys();
  const auto list = map({{"e:t:notes", kControlZ}, {"e:t:clipboard-history", kCommandK}});
  hotkeys->setUp(list);
  runUntilIdle();
  const auto registered = journalCount("hotKeyRegistered");
  EXPECT_EQ(registered, 2U);
  auto failures = hotkeys->replaceCommandHotkeys(list);
  runUntilIdle();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(journalCount("hotKeyRegistered"), registered);
  EXPECT_EQ(journalCount("hotKeyUnregistered"), 0U);
  auto reconciled = record("Command hotkeys reconciled");
  EXPECT_NE(reconciled.find("Registered count: 2"), std::string::npos) << reconciled;
  EXPECT_NE(reconciled.find("Failure count: 0"), std::string::npos) << reconciled;
}

TEST_F(HotkeysTest, AReconcileRegistersAgainAnUnchangedHotkeyRemovedOnItsOwn) {
  auto hotkeys = makeHotkeys();
  const auto list = map({{"e:t:notes", kControlZ}, {"e:t:clipboard-history", kCommandK}});
  hotkeys->setUp(list);
  hotkeys->removeHotkey("e:t:notes");
  runUntilIdle();
  EXPECT_EQ(hotkeys->subscribedIds(), std::vector<std::string>{"e:t:clipboard-history"});
  auto failures = hotkeys->replaceCommandHotkeys(list);
  runUntilIdle();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(hotkeys->subscribedIds(), (std::vector<std::string>{"e:t:clipboard-history", "e:t:notes"}))
      << "the record no longer names a hotkey that is not registered";
  EXPECT_EQ(journalCount("hotKeyRegistered"), 3U);
}

TEST_F(HotkeysTest, AScopeOnlyChangeRemovesAndRegistersThatHotkey) {
  auto hotkeys = makeHotkeys();
  hotkeys->setUp(map({{"e:t:notes", kControlZ}, {"e:t:clipboard-history", kCommandK}}));
  runUntilIdle();
  auto local = kCommandK;
  local.scope = Scope::local;
  auto failures = hotkeys->replaceCommandHotkeys(map({{"e:t:notes", kControlZ}, {"e:t:clipboard-history", local}}));
  runUntilIdle();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(logged("Hotkey removed").size(), 1U);
  EXPECT_NE(record("Hotkey removed").find("e:t:clipboard-history"), std::string::npos);
  EXPECT_EQ(hotkeys->commandHotkeys().at("e:t:clipboard-history"), local);
  EXPECT_EQ(journalCount("hotKeyUnregistered"), 1U) << "the global hot key went";
}

TEST_F(HotkeysTest, AnUpdateKeepsTheSubscriptionOnlyWhenShortcutAndScopeAreBothEqual) {
  auto hotkeys = makeHotkeys();
  hotkeys->registerHotkey("e:t:notes", kCommandK.shortcut, Scope::global);
  runUntilIdle();
  ASSERT_EQ(journalCount("hotKeyRegistered"), 1U);

  hotkeys->updateHotkey("e:t:notes", kCommandK.shortcut, Scope::global);
  runUntilIdle();
  EXPECT_TRUE(logged("Hotkey updated, replacing previous shortcut").empty()) << "the same entry changes nothing";
  EXPECT_EQ(journalCount("hotKeyRegistered"), 1U);
  EXPECT_EQ(journalCount("hotKeyUnregistered"), 0U);

  // The same shortcut in another scope is another subscription: the global
  // hot key goes and the local one takes its place.
  hotkeys->updateHotkey("e:t:notes", kCommandK.shortcut, Scope::local);
  runUntilIdle();
  EXPECT_EQ(logged("Hotkey updated, replacing previous shortcut").size(), 1U);
  EXPECT_EQ(journalCount("hotKeyUnregistered"), 1U);
  EXPECT_EQ(logged("Hotkey registered").size(), 2U);
  EXPECT_EQ(hotkeys->subscribedIds(), std::vector<std::string>{"e:t:notes"});

  hotkeys->updateHotkey("e:t:notes", kCommandK.shortcut, Scope::global);
  runUntilIdle();
  EXPECT_EQ(logged("Hotkey updated, replacing previous shortcut").size(), 2U);
  EXPECT_EQ(journalCount("hotKeyRegistered"), 2U) << "back to a global hot key";
}

TEST_F(HotkeysTest, FailedRegistrationsComeBackWithTheirReasonAndAreTriedAgain) {
  query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  auto hotkeys = makeHotkeys();
  const auto list = map({{"e:t:notes", kControlZ}, {kDictate, kF5}});
  auto failures = hotkeys->replaceCommandHotkeys(list);
  runUntilIdle();
  EXPECT_EQ(failures, (std::vector<Hotkeys::Failure>{{kDictate, "Accessibility permissions have not been granted"}}));
  EXPECT_FALSE(hotkeys->commandHotkeys().contains(kDictate)) << "no record of what is not registered";
  EXPECT_NE(record("Command hotkeys reconciled").find("Failure count: 1"), std::string::npos);

  query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), true); });
  failures = hotkeys->replaceCommandHotkeys(list);
  runUntilIdle();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(hotkeys->pushToTalkIds(), std::vector<std::string>{kDictate});
  EXPECT_EQ(hotkeys->commandHotkeys().size(), 2U);
}

TEST_F(HotkeysTest, ADictationIdWithADoubleTapIsAnOrdinaryHotkey) {
  auto hotkeys = makeHotkeys();
  hotkeys->setUp(map({{kDictate, {Scope::global, Shortcut::doubleTap(Modifiers::command())}}}));
  runUntilIdle();
  EXPECT_EQ(hotkeys->subscribedIds(), std::vector<std::string>{kDictate});
  EXPECT_TRUE(hotkeys->pushToTalkIds().empty());
  for (int tap = 0; tap < 2; ++tap) {
    hold(55);
    release(55);
    runFor(50ms);
  }
  EXPECT_EQ(pageRequests(), std::vector<std::string>{openCommand(kDictate)});
}

TEST_F(HotkeysTest, MirrorsMoveTheHyperModifiersToRightControlAndFireTheSameId) {
  auto hotkeys = makeHotkeys();
  const Modifiers hyper{Modifiers::command(), Modifiers::option(), Modifiers::control()};
  hotkeys->setUp(
      map({{"a", {Scope::global, Shortcut::keyCode(Modifiers{hyper, Modifiers::shift()}, kK)}}, {"b", kCommandK}}));
  hotkeys->secureInputChanged(true, hyper);
  runUntilIdle();
  const auto expected = Shortcut::keyCode(Modifiers{Modifiers::shift(), Modifiers::control(Trigger::right)}, kK);
  EXPECT_EQ(hotkeys->mirrors(), (std::map<std::string, Shortcut>{{"a", expected}}));
  EXPECT_NE(logged("Updated Secure Input Hyper mirrors").back().find("Count: 1"), std::string::npos);

  press(kK, {62, 56});
  EXPECT_EQ(pageRequests(), std::vector<std::string>{openCommand("a")});

  hotkeys->secureInputChanged(false, hyper);
  runUntilIdle();
  EXPECT_TRUE(hotkeys->mirrors().empty());
}

TEST_F(HotkeysTest, ACommandHotkeyOpensItsCommandAndAFailedRequestIsLogged) {
  auto hotkeys = makeHotkeys();
  hotkeys->setUp(map({{"e:t:notes", kControlZ}}));
  runUntilIdle();
  press(kZ, {59});
  EXPECT_EQ(pageRequests(), std::vector<std::string>{openCommand("e:t:notes")});
  EXPECT_TRUE(logged("Global hotkey couldn't be triggered").empty());
  page_->fail(std::make_shared<Foundation::CancellationError>());
  press(kZ, {59});
  EXPECT_EQ(logged("Global hotkey couldn't be triggered").size(), 1U);
}

struct ToggleCase {
  const char* name;
  std::string path;
  bool answer;
  bool throws;
  std::vector<std::string> requests;
  bool logsFailure;
};

TEST_F(HotkeysTest, AnApplicationHotkeyTogglesAndReportsOnlyWhatItShowed) {
  const std::string bundle = folder_.path().string() + "/Notes.app";
  std::filesystem::create_directories(bundle + "/Contents");
  std::ofstream(bundle + "/Contents/Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleIdentifier</key><string>com.example.Notes</string></dict></plist>)";
  const std::string plainFile = folder_.path().string() + "/tool.sh";
  std::ofstream(plainFile) << "#!/bin/sh\n";
  // A folder's id ends in "/": its name is still its last component.
  const std::string plainFolder = folder_.path().string() + "/Projects/";
  std::filesystem::create_directories(plainFolder);
  const std::vector<ToggleCase> cases{
      {"shown bundle",
       bundle,
       true,
       false,
       {R"(general.trackApplicationExecutedByHotkey {"appId":")" + bundle +
        R"(","name":"Notes","localizedName":"Notes","bundleId":"com.example.Notes"})"},
       false},
      {"shown plain file",
       plainFile,
       true,
       false,
       {R"(general.trackApplicationExecutedByHotkey {"appId":")" + plainFile + R"(","name":"tool"})"},
       false},
      {"shown plain folder",
       plainFolder,
       true,
       false,
       {R"(general.trackApplicationExecutedByHotkey {"appId":")" + plainFolder + R"(","name":"Projects"})"},
       false},
      {"hidden", bundle, false, false, {}, false},
      {"moved away", "/nowhere/Gone.app", true, true, {}, true},
  };
  auto hotkeys = makeHotkeys();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    page_ = std::make_shared<tolvane::testing::RecordingDispatcher>();
    context_ = std::make_shared<ApplicationContext>(nullptr, page_);
    hotkeys = makeHotkeys();
    toggleAnswer_ = testCase.answer;
    toggleError_ = testCase.throws;
    const auto failuresBefore = logged("Global hotkey couldn't be triggered").size();
    auto task =
        MainActor::startTask([hotkeys, id = std::string(Hotkeys::kApplicationPrefix) + testCase.path]() -> Async<void> {
          auto triggering = hotkeys->triggerHotkey(id);
          co_await std::move(triggering);
        });
    runUntilDone(task);
    EXPECT_EQ(toggled_.back(), testCase.path) << "the toggled path is the id's remainder";
    EXPECT_EQ(pageRequests(), testCase.requests);
    EXPECT_EQ(logged("Global hotkey couldn't be triggered").size() - failuresBefore, testCase.logsFailure ? 1U : 0U);
  }
}

struct GlobeCase {
  const char* name;
  std::optional<CF::PropertyList> stored;
  Shortcut shortcut;
  bool resets;
  const char* previous;
};

TEST_F(HotkeysTest, TheGlobeKeyIsResetForFunctionTapsUnlessItAlreadyDoesNothing) {
  const std::vector<GlobeCase> cases{
      {"already nothing", CF::PropertyList(CF::Number::int64(0)), Shortcut::singleTap(Modifiers::fn()), false, ""},
      {"unset", std::nullopt, Shortcut::singleTap(Modifiers::fn()), true, "Previous value: unset"},
      {"emoji", CF::PropertyList(CF::Number::int64(2)), Shortcut::doubleTap(Modifiers::fn()), true,
       "Previous value: showEmoji"},
      {"not a usage", CF::PropertyList(CF::Number::int64(7)), Shortcut::singleTap(Modifiers::fn()), true,
       "Previous value: unset"},
      {"key code with fn", std::nullopt, Shortcut::keyCode(Modifiers{Modifiers::fn(), Modifiers::command()}, kK), false,
       ""},
      {"tap without fn", std::nullopt, Shortcut::singleTap(Modifiers::command()), false, ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    CF::CFPreferencesSetValue("AppleFnUsageType", testCase.stored, "com.apple.HIToolbox", CF::kCFPreferencesCurrentUser,
                              CF::kCFPreferencesAnyHost);
    posted_->clear();
    const auto resetsBefore = logged("Reset Globe key to Do Nothing").size();
    auto hotkeys = makeHotkeys();
    // Local: a Carbon hot key cannot hold the Function modifier.
    hotkeys->registerHotkey("e:t:notes", testCase.shortcut, Scope::local);
    runUntilIdle();
    auto now = CF::CFPreferencesCopyValue("AppleFnUsageType", "com.apple.HIToolbox", CF::kCFPreferencesCurrentUser,
                                          CF::kCFPreferencesAnyHost);
    if (testCase.resets) {
      EXPECT_EQ(now, CF::PropertyList(CF::Number::int64(0)));
      EXPECT_EQ(*posted_, std::vector<std::string>{"AppleKeyboardPreferencesFnKeySettingChangedNotification"});
      auto resets = logged("Reset Globe key to Do Nothing");
      ASSERT_EQ(resets.size(), resetsBefore + 1);
      EXPECT_NE(resets.back().find(testCase.previous), std::string::npos) << resets.back();
    } else {
      EXPECT_EQ(now, testCase.stored) << "nothing written";
      EXPECT_TRUE(posted_->empty());
      EXPECT_EQ(logged("Reset Globe key to Do Nothing").size(), resetsBefore);
    }
    hotkeys->removeHotkey("e:t:notes");
  }
}

TEST(HotkeyIds, PushToTalkIdsAreTheTwoDictationCommandsAndTranscriptionStyles) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"c:t:dictation::-::dictateText", true},
      {"c:t:dictation::-::dictateToNote", true},
      {"c:t:dictation::*::transcriptionStyle::=::formal", true},
      {"c:t:dictation::*::transcriptionStyle::=::", true},
      {"c:t:dictation::-::dictateTextX", false},
      {"C:t:dictation::-::dictateText", false},
      {"c:t:dictation::*::transcriptionstyle::=::formal", false},
      {"e:t:notes", false},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(Hotkeys::isPushToTalkCommand(id), expected) << id;
}

}  // namespace
