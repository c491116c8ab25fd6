// The input-source auto switcher on the default world's input sources
// (U.S. selected; U.S. International; Russian), one window event at a time.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Carbon/InputSourceService.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/InputSourceAutoSwitcher.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

using namespace tolvane;
using SwitcherEvent = InputSourceAutoSwitcher::WindowEvent;

namespace {

// Follows one switcher through its three states by sending window events and then asking the
// simulated system which source is selected. From idle, appear or become-key selects the target
// and remembers the source that was current; disappear gives that one back. If another source is
// current by then, the user's choice stays and the switcher waits in userOverride until the next
// appear. The remaining tests make a source vanish or a selection fail midway, and check the log
// as well as the state.
constexpr const char* kUS = "com.apple.keylayout.US";
constexpr const char* kInternational = "com.apple.keylayout.USInternational-PC";
constexpr const char* kRussian = "com.apple.keylayout.Russian";
constexpr const char* kDisabled = "com.example.keylayout.Disabled";

class InputSourceAutoSwitcherTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The recording log is a member, so it is already in place when this body runs. The added source
  // is known to the system but not enabled, which lets a test tell a source that cannot be used
  // from one that does not exist.
  InputSourceAutoSwitcherTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    SimulatedDesktop::InputSourceDescription disabled;
    disabled.identifier = kDisabled;
    disabled.localizedName = "Disabled";
    disabled.layout = "U.S.";
    disabled.enabled = false;
    keyboard().addInputSource(disabled);
  }
  // The layouts are reset through a static call, as they are not owned by the fixture and could
  // otherwise carry over into the next test.
  ~InputSourceAutoSwitcherTest() override { KeyboardLayouts::resetForTesting(); }

  // Asks the system and not the switcher, so a wrong state in the switcher cannot hide a wrong
  // selection.
  std::string current() { return TISInputSource::currentKeyboard().identifier(); }
  // Whether a record's text (its message, then a line per metadata
  // entry) begins with `text`.
  bool logged(const std::string& text) {
    // Looks through the recorded texts as a whole: it tells that something was logged, not when or
    // how often.
    auto texts = logging_.systemLog().texts();
    return std::any_of(texts.begin(), texts.end(), [&text](const std::string& line) { return line.starts_with(text); });
  }

  tolvane::testing::LoggingScope logging_;
};

TEST_F(InputSourceAutoSwitcherTest, CreationNeedsAnEnabledSourceAndAnEmptyIdentifierFailsBeforeAnyListing) {
  struct Case {
    std::string target;
    std::string help;
  };
  const Case cases[] = {
      // Not "Input Source ID: ": the empty text is refused before any look-up.
      {"", "Input Source ID is empty"},
      {"com.example.keylayout.Nowhere", "Input Source ID: com.example.keylayout.Nowhere"},
      {kDisabled, std::string("Input Source ID: ") + kDisabled},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.target);
    try {
      InputSourceAutoSwitcher switcher(entry.target);
      // Reached when the constructor did not throw. The failure is recorded and the loop goes on
      // to the next target.
      ADD_FAILURE() << "created";
    } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
      // An unknown source and a disabled one give the same kind of message with their identifier,
      // so a caller cannot tell them apart by it.
      EXPECT_EQ(error.localizedDescription(), "Unable to find input source. " + entry.help);
    }
  }
  InputSourceAutoSwitcher switcher(kRussian);
  EXPECT_EQ(switcher.targetId(), kRussian);
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  EXPECT_TRUE(
      logged(std::string("Input source auto-switch initialized successfully\n\tTarget Input Source ID: ") + kRussian));
}

TEST_F(InputSourceAutoSwitcherTest, AppearSwitchesAndDisappearGivesThePreviousSourceBack) {
  InputSourceAutoSwitcher switcher(kRussian);
  switcher.switchTo(SwitcherEvent::appear);
  EXPECT_EQ(current(), kRussian);
  // The source named in the state is the one to return to, U.S., and not the target.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), std::string("switched(to: ") + kUS + ")");
  // Becoming key, or appearing again, while switched does nothing.
  switcher.switchTo(SwitcherEvent::becomeKey);
  switcher.switchTo(SwitcherEvent::appear);
  // U.S. must still be remembered. If the second appear stored the current source again, that
  // would be Russian, and disappear would have nothing to give back.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), std::string("switched(to: ") + kUS + ")");
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(current(), kUS);
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  // Disappearing while idle does nothing; becoming key while idle switches.
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(current(), kUS);
  switcher.switchTo(SwitcherEvent::becomeKey);
  EXPECT_EQ(current(), kRussian);
}

TEST_F(InputSourceAutoSwitcherTest, ATargetAlreadyCurrentIsNotSelectedAndNothingIsRestored) {
  ASSERT_TRUE(keyboard().setInputSource(kRussian));
  InputSourceAutoSwitcher switcher(kRussian);
  switcher.switchTo(SwitcherEvent::appear);
  // The target was current already, so there is no earlier source to remember and the switcher
  // stays idle.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  ASSERT_TRUE(keyboard().setInputSource(kInternational));
  switcher.switchTo(SwitcherEvent::disappear);
  // Being idle, it leaves this later choice alone, and does so without entering userOverride.
  EXPECT_EQ(current(), kInternational);
}

TEST_F(InputSourceAutoSwitcherTest, AThirdSourceTheUserPicksStaysAndBecomeKeyThenWaitsForTheNextAppear) {
  InputSourceAutoSwitcher switcher(kRussian);
  switcher.switchTo(SwitcherEvent::appear);
  ASSERT_TRUE(keyboard().setInputSource(kInternational));
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(current(), kInternational);
  // On disappear the current source is compared with the target. International is not Russian, so
  // someone else changed it, and the remembered U.S. is dropped instead of restored.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "userOverride");
  // From idle this event would switch; after an override it must not undo the user's choice.
  switcher.switchTo(SwitcherEvent::becomeKey);
  EXPECT_EQ(current(), kInternational);
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "userOverride");
  // The next appearance switches again and remembers the source current then.
  switcher.switchTo(SwitcherEvent::appear);
  EXPECT_EQ(current(), kRussian);
  switcher.switchTo(SwitcherEvent::disappear);
  // Returns to International, the source current at the second appear, and not to the U.S. of the
  // first.
  EXPECT_EQ(current(), kInternational);
}

TEST_F(InputSourceAutoSwitcherTest, ADisabledRememberedSourceIsWarnedAboutAndTheSwitcherGoesIdle) {
  ASSERT_TRUE(keyboard().setInputSource(kInternational));
  InputSourceAutoSwitcher switcher(kRussian);
  switcher.switchTo(SwitcherEvent::appear);
  ASSERT_EQ(current(), kRussian);
  // The filter narrows the list to one identifier. Taking the first element needs a list that is
  // not empty, which holds because this source was selected a moment ago.
  TISInputSource::availableInputSources(true,
                                        [](TISInputSource::Filter& filter) { filter.identifier = kInternational; })
      .front()
      .disable();
  switcher.switchTo(SwitcherEvent::disappear);
  // With nothing to return to, the target stays selected. The state still becomes idle, so a later
  // disappear does not try again.
  EXPECT_EQ(current(), kRussian);
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  EXPECT_TRUE(
      logged(std::string("Unable to find previously stored input source\n\tInput source ID: ") + kInternational));
}

TEST_F(InputSourceAutoSwitcherTest, FailuresToSelectOrFindTheTargetAreLoggedAndKeepTheState) {
  InputSourceAutoSwitcher switcher(kRussian);
  // Makes the next selection fail, once. It has to be set just before the event, or another
  // selection would use it up.
  keyboard().failNextInputSourceAction(Carbon::InputSourceAction::select, -50);
  switcher.switchTo(SwitcherEvent::appear);
  EXPECT_EQ(current(), kUS);
  // Nothing is remembered when the switch fails, so a later disappear has no source to restore and
  // a later appear can try again.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  EXPECT_TRUE(logged("Unable to set keyboard layout on window appear"));

  // The target disabled after creation: a warning, and still idle.
  TISInputSource::availableInputSources(true, [](TISInputSource::Filter& filter) { filter.identifier = kRussian; })
      .front()
      .disable();
  // Creation checked the target, but it is looked up again for this switch; that is how the change
  // made since then is noticed.
  switcher.switchTo(SwitcherEvent::appear);
  EXPECT_EQ(current(), kUS);
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  EXPECT_TRUE(logged(std::string("Unable to find input source\n\tInput Source ID: ") + kRussian));
}

TEST_F(InputSourceAutoSwitcherTest, AFailedReturnIsLoggedAndStillEndsIdle) {
  InputSourceAutoSwitcher switcher(kRussian);
  switcher.switchTo(SwitcherEvent::appear);
  keyboard().failNextInputSourceAction(Carbon::InputSourceAction::select, -50);
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(current(), kRussian);
  // The remembered source is dropped even though the return failed. This differs from a failed
  // switch on appear, where the state was idle to begin with.
  EXPECT_EQ(switcher.stateDescriptionForTesting(), "idle");
  EXPECT_TRUE(logged("Unable to set keyboard layout on window disappear"));
  // A selection would work again by now, as the failure was for one action. Russian staying
  // current shows that the return is not retried.
  switcher.switchTo(SwitcherEvent::disappear);
  EXPECT_EQ(current(), kRussian);
}

}  // namespace
