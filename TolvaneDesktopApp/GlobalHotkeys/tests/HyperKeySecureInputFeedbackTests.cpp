// The F20 feedback of the Caps Lock Hyper key under Secure Input, on the
// simulated desktop with the world's Secure Input flag and Carbon hot keys;
// the Hyper key's state and events are the test's.
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeySecureInputFeedback.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "HotkeysTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace tolvane;
using Feedback = HyperKeySecureInputFeedback;
using FeedbackEvent = Feedback::HyperKeyEvent;

// Runs the feedback object against a Hyper key that is faked by two fixture members, an event
// stream and an optional physical key, while Secure Input, hot keys and key presses belong to the
// simulated desktop. A test sets Secure Input and the key, calls start(), then sends events or
// changes Secure Input so that the feedback decides again whether to hold F20. This log text
// counts how often it registered, which the number of live registrations cannot show. The last
// test stands apart and checks the setting that turns the mode on.
constexpr const char* kRegistered = "Registered Secure Input F20 feedback hotkey";
const std::string kNotice = R"(general.notifyHyperKeyError {"error":"secure-input-active"})";

class FeedbackTest : public tolvane::testing::HotkeysFixture {
 protected:
  // Ends the event stream first, then drops the feedback and lets leftover work finish. This
  // happens while the members and the base fixture still exist, which matters because the
  // callbacks given to the feedback point back to this object.
  ~FeedbackTest() override {
    continuation_.finish();
    feedback_.reset();
    runUntilIdle();
  }

  // Kept out of the constructor so that a test can choose the Secure Input state and the key
  // beforehand.
  void start() {
    Feedback::Dependencies dependencies;
    dependencies.context = context_;
    dependencies.hyperKeyEvents = [stream = stream_] { return stream; };
    // Both callbacks read the member when called. Assigning a new key therefore changes the
    // answers but announces nothing; a test has to send an event afterwards.
    dependencies.isHyperKeyActive = [this] { return hyperKey_.has_value(); };
    dependencies.activePhysicalKey = [this] { return hyperKey_; };
    feedback_ = Feedback::make(std::move(dependencies));
    feedback_->start();
    runUntilIdle();
  }
  void send(FeedbackEvent event) {
    continuation_.yield(event);
    runUntilIdle();
  }
  std::size_t f20Registrations() {
    return query("hotKeys", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      // Counts this process's hot keys on key code 90, which is F20. Two would reveal a
      // registration that was not cancelled.
      for (const auto& registration : world.hotKeys().registrations(selfPid())) count += registration.keyCode == 90;
      return count;
    });
  }

  std::optional<HID::Key> hyperKey_ = HID::Key::capsLock;
  // Has to be declared before the stream and the continuation, which are copied from it: members
  // are initialised in order of declaration.
  std::pair<AsyncStream<FeedbackEvent>, AsyncStream<FeedbackEvent>::Continuation> made_ =
      AsyncStream<FeedbackEvent>::makeStream();
  AsyncStream<FeedbackEvent> stream_ = made_.first;
  AsyncStream<FeedbackEvent>::Continuation continuation_ = made_.second;
  std::shared_ptr<Feedback> feedback_;
};

TEST_F(FeedbackTest, SecureInputOnWithTheCapsLockHyperKeyRegistersF20Once) {
  secureInput(true);
  start();
  EXPECT_TRUE(feedback_->isArmed());
  EXPECT_EQ(f20Registrations(), 1U);
  send(FeedbackEvent::keyMapReset);
  secureInput(true);
  // The key map event and the repeated Secure Input both run the rule again. Checking the log
  // rather than the live count also catches a needless cancel and re-register, which would leave
  // one registration too.
  EXPECT_EQ(logged(kRegistered).size(), 1U) << "the rule again keeps the one registration";

  keyboard().press(90);
  runUntilIdle();
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kNotice});

  secureInput(false);
  EXPECT_FALSE(feedback_->isArmed());
  EXPECT_EQ(f20Registrations(), 0U);
}

TEST_F(FeedbackTest, AConfigurationChangeRegistersAfreshOnlyWhileCapsLockStaysTheHyperKey) {
  secureInput(true);
  start();
  send(FeedbackEvent::configurationChanged);
  // Two log entries but one live hot key: the old one was given up before the new one was made.
  EXPECT_EQ(logged(kRegistered).size(), 2U) << "cancelled and registered again";
  EXPECT_EQ(f20Registrations(), 1U);

  // Secure Input is still on here, so the change of key alone disarms it.
  hyperKey_ = HID::Key::f1;
  send(FeedbackEvent::configurationChanged);
  EXPECT_FALSE(feedback_->isArmed());
  hyperKey_.reset();
  send(FeedbackEvent::hyperKeyDisabled);
  EXPECT_FALSE(feedback_->isArmed());
  EXPECT_EQ(f20Registrations(), 0U);
}

TEST_F(FeedbackTest, AnotherHyperKeyNeverArmsIt) {
  hyperKey_ = HID::Key::rightCommand;
  secureInput(true);
  start();
  send(FeedbackEvent::hyperKeyEnabled);
  EXPECT_FALSE(feedback_->isArmed());
  // An empty log also rules out a short registration that was cancelled again.
  EXPECT_TRUE(logged(kRegistered).empty());
}

TEST_F(FeedbackTest, APressAfterTheFeedbackIsGoneSendsNothing) {
  secureInput(true);
  start();
  // Without this, the zero at the end could pass because nothing was ever registered.
  ASSERT_EQ(f20Registrations(), 1U);
  feedback_.reset();
  runUntilIdle();
  keyboard().press(90);
  runUntilIdle();
  EXPECT_TRUE(pageRequests().empty());
  EXPECT_EQ(f20Registrations(), 0U) << "releasing it cancels the hot key";
}

struct ModeCase {
  const char* name;
  std::optional<bool> stored;
  // Empty means the variable is not set, which differs from being set to an empty text.
  std::optional<const char*> variable;
  bool expected;
};

// Either source is enough. The variable counts by being present, not by its value: "0" turns the
// mode on even with a stored false.
TEST(SecureInputMode, TheDefaultOrTheVariableEvenEmptyTurnsItOn) {
  const std::vector<ModeCase> cases{
      {"neither", std::nullopt, std::nullopt, false},
      {"default-true", true, std::nullopt, true},
      {"default-false", false, std::nullopt, false},
      {"variable-empty", std::nullopt, "", true},
      {"variable-set", false, "0", true},
  };
  tolvane::testing::TemporaryFolder folder;
  tolvane::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", folder.path().c_str()};
  for (const auto& testCase : cases) {
    // The case name is part of the suite, so a value stored by one case does not reach the next.
    Defaults defaults(Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", testCase.name));
    defaults.setValue(Defaults::Key<bool>(Feedback::kSecureInputModeKey), testCase.stored);
    // No value becomes a null pointer, which keeps the unset variable apart from the empty text.
    tolvane::testing::ScopedEnvironment variable(Feedback::kRightControlVariable, testCase.variable.value_or(nullptr));
    EXPECT_EQ(Feedback::isSecureInputModeEnabled(defaults), testCase.expected) << testCase.name;
  }
}

}  // namespace
