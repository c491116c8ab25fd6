// The power and session actions: the sleep sequence in virtual time with
// the world's keyboard, each thin action's one call and its failure, the
// Bluetooth toggle, the appearance and the power source.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreFoundation/CFPreferences.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SystemHandlersFixture.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::testing {
namespace {

// A failure with a text of its own, as a script run's would be.
class PowerTestError final : public Foundation::ErrorBase<PowerTestError> {
 public:
  explicit PowerTestError(std::string text) : text_(std::move(text)) {}
  std::string typeName() const override { return "SystemHandlersTests.PowerTestError"; }
  std::string debugDescription() const override { return "PowerTestError(" + text_ + ")"; }
  std::optional<std::string> errorDescription() const override { return text_; }

 private:
  std::string text_;
};

// Tests steer the services through failing_, bluetoothOn_ and onBattery_ and read the outcome from
// transcript(). useServices(recordingServices()) has to come before the call under test. A test
// that skips it runs against the system's own services, as the appearance and screen lock tests
// do.
class SystemPowerHandlersTest : public SystemHandlersFixture {
 protected:
  // Every operation writes "<name>[ <argument>] <ms>" to the transcript;
  // the one named in `failing_` then throws.
  SystemHandlers::Services recordingServices() {
    SystemHandlers::Services services;
    // Plain lambdas that start a coroutine of their arguments: no frame
    // refers to a lambda's captures.
    auto asyncCall = [this](std::string name) { return [this, name]() { return noted(this, name); }; };
    // The flag becomes part of the recorded name, so logOut(false) is written as "logOut
    // unconfirmed". A handler that began to pass true would fail the table test further down
    // instead of going unnoticed.
    auto confirmedCall = [this](std::string name) {
      return [this, name](bool confirmation) {
        return noted(this, name + (confirmation ? " confirmed" : " unconfirmed"));
      };
    };
    services.dismissNotifications = asyncCall("dismissNotifications");
    services.ejectAllDisks = asyncCall("ejectAllDisks");
    // A plain call, so a scripted failure is thrown straight out of it, while the asyncCall
    // entries raise theirs inside a coroutine body. The handlers have to report both kinds alike.
    services.lockScreens = [this] { note("lockScreens"); };
    services.logOut = confirmedCall("logOut");
    services.restartSystem = confirmedCall("restartSystem");
    services.shutdown = confirmedCall("shutdown");
    services.sleepDisplays = asyncCall("sleepDisplays");
    services.sleepSystem = asyncCall("sleepSystem");
    services.showScreenSaver = [this] { note("showScreenSaver"); };
    services.toggleSystemAppearance = asyncCall("toggleSystemAppearance");
    services.bluetoothPowerState = [this] {
      note("bluetoothPowerState");
      return bluetoothOn_;
    };
    // note() comes before the assignment: when the write is scripted to fail, it throws first and
    // bluetoothOn_ keeps its old value.
    services.setBluetoothPowerState = [this](bool on) {
      note(std::string("setBluetoothPowerState ") + (on ? "on" : "off"));
      bluetoothOn_ = on;
    };
    services.isOnBatteryPower = [this] {
      note("isOnBatteryPower");
      return onBattery_;
    };
    return services;
  }
  // Both parameters are taken by value and so are copied into the coroutine frame; `name` stays
  // valid after the lambda that made the call is gone. The fixture behind `test` must outlive the
  // task.
  static Async<void> noted(SystemPowerHandlersTest* test, std::string name) {
    test->note(name);
    co_return;
  }
  void note(const std::string& name) {
    // The entry is appended before the throw, so a failing operation still shows in the transcript
    // as attempted.
    std::lock_guard lock(mutex_);
    transcript_.push_back(name + " " + std::to_string(elapsedMs()));
    // The match is by prefix: "setBluetoothPowerState" also fails "setBluetoothPowerState off",
    // and the error text carries the full name. Every string starts with the empty one, so without
    // the second condition an unset failing_ would make each operation throw.
    if (name.starts_with(failing_) && !failing_.empty()) throw PowerTestError(name + " failed");
  }
  std::vector<std::string> transcript() {
    std::lock_guard lock(mutex_);
    // Reading empties the transcript, so each expectation sees just the entries since the previous
    // read.
    return std::exchange(transcript_, {});
  }
  void hold(ApplicationServices::CGKeyCode key) {
    // The key stays down until release() is called. Tests follow this with runUntilIdle(), which
    // leaves the virtual clock at 0, so the expected times still count from the start of the test.
    query("hold", [key](SimulatedDesktop::World& world) { world.keyboard().hold(key); });
  }
  void release(ApplicationServices::CGKeyCode key) {
    query("release", [key](SimulatedDesktop::World& world) { world.keyboard().release(key); });
  }
  // Starts `method` and returns its task, so time can pass while it runs.
  Task<RequestHandlerResult> begin(std::string method) {
    // The slots start out as not implemented and the system handlers are put over them, so the
    // table must be built after the replacement.
    auto slots = RequestHandlerSlots::notImplemented();
    SystemHandlers::replaceSystemHandlers(slots);
    auto entry = makeRequestHandlerTable(slots).at(method);
    return startTask([entry]() -> Async<RequestHandlerResult> {
      auto call = entry("null", IPCComponent::backend(), RequestOptions{});
      co_return co_await std::move(call);
    });
  }

  // Guards transcript_, which note() appends to and transcript() drains.
  std::mutex mutex_;
  std::vector<std::string> transcript_;
  // Start of the recorded name that is to fail; empty means that nothing fails.
  std::string failing_;
  bool bluetoothOn_ = true;
  bool onBattery_ = false;
};

constexpr ApplicationServices::CGKeyCode kCommandKey = 55;
constexpr ApplicationServices::CGKeyCode kCapsLockKey = 57;

TEST_F(SystemPowerHandlersTest, BothSleepMethodsSleepTheDisplaysWaitAndThenSleepTheMachine) {
  useServices(recordingServices());
  for (const std::string method : {"system.sleep", "system.hibernate"}) {
    SCOPED_TRACE(method);
    // The clock runs on between the two methods, so the expected times are offsets from this
    // reading and not absolute.
    const auto from = elapsedMs();
    EXPECT_EQ(call(method), success());
    // No key held: the first poll ends the wait, the settling pause follows.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays " + std::to_string(from),
                                                      "sleepSystem " + std::to_string(from + 100)}));
  }
}

TEST_F(SystemPowerHandlersTest, AHeldCommandKeyIsWaitedForEightyPollsThenTheSettlingPause) {
  useServices(recordingServices());
  hold(kCommandKey);
  runUntilIdle();
  auto task = begin("system.sleep");
  // The key is never released, so this shows the wait is bounded. Eighty polls 25 ms apart take
  // 2000 ms and the settling pause adds 100, which puts the machine's sleep at 2100; one
  // millisecond earlier only the displays have been put to sleep.
  runFor(std::chrono::milliseconds(2099));
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays 0"}));
  runFor(std::chrono::milliseconds(1));
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepSystem 2100"}));
}

TEST_F(SystemPowerHandlersTest, ReleasingTheKeyEndsTheWaitAtTheNextPoll) {
  useServices(recordingServices());
  hold(kCommandKey);
  runUntilIdle();
  auto task = begin("system.hibernate");
  // 290 ms lies between the polls at 275 and 300, so the release is noticed at 300 and not at
  // once. The 100 ms pause then starts, and running 110 ms more from 290 lands exactly on the
  // sleep at 400.
  runFor(std::chrono::milliseconds(290));
  release(kCommandKey);
  runUntilIdle();
  // The poll at 300 ms finds no key held.
  runFor(std::chrono::milliseconds(110));
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays 0", "sleepSystem 400"}));
}

TEST_F(SystemPowerHandlersTest, CapsLockAloneIsNoReasonToWait) {
  useServices(recordingServices());
  hold(kCapsLockKey);
  runUntilIdle();
  EXPECT_EQ(call("system.sleep"), success());
  // The same times as with no key held: a caps lock that counted as held would push the second
  // entry out to 2100.
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays 0", "sleepSystem 100"}));
}

TEST_F(SystemPowerHandlersTest, AFailingDisplaySleepStillSleepsTheMachineAndIsNotReported) {
  useServices(recordingServices());
  failing_ = "sleepDisplays";
  EXPECT_EQ(call("system.sleep"), success());
  // Both entries are there although the first operation threw, and the pause between them is kept.
  // The error is dropped because sleeping the machine is the request's real purpose.
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays 0", "sleepSystem 100"}));
}

TEST_F(SystemPowerHandlersTest, AFailingMachineSleepIsTheReply) {
  useServices(recordingServices());
  failing_ = "sleepSystem";
  // The reply's error is the text from errorDescription(), not the type name or the debug
  // description. The displays have already been put to sleep by then and nothing undoes that.
  EXPECT_EQ(call("system.hibernate"), (Reply{std::nullopt, "sleepSystem failed"}));
  EXPECT_EQ(transcript(), (std::vector<std::string>{"sleepDisplays 0", "sleepSystem 100"}));
}

TEST_F(SystemPowerHandlersTest, EachActionMakesItsOneCallAndPassesItsFailureOn) {
  struct Case {
    std::string method;
    std::string line;
  };
  // `line` serves three times: as the transcript entry, as the prefix set in failing_ and as the
  // start of the error text. For system.logOut that gives "logOut unconfirmed 0" and "logOut
  // unconfirmed failed". The time is 0 throughout, as none of these actions waits.
  const std::vector<Case> cases = {
      {"system.dismissNotifications", "dismissNotifications"},
      {"system.ejectAllDisks", "ejectAllDisks"},
      {"system.lockScreen", "lockScreens"},
      {"system.logOut", "logOut unconfirmed"},
      {"system.restart", "restartSystem unconfirmed"},
      {"system.shutDown", "shutdown unconfirmed"},
      {"system.sleepDisplays", "sleepDisplays"},
      {"system.showScreenSaver", "showScreenSaver"},
      {"system.toggleSystemAppearance", "toggleSystemAppearance"},
  };
  useServices(recordingServices());
  for (const auto& each : cases) {
    SCOPED_TRACE(each.method);
    failing_.clear();
    EXPECT_EQ(call(each.method), success());
    EXPECT_EQ(transcript(), (std::vector<std::string>{each.line + " 0"}));
    failing_ = each.line;
    EXPECT_EQ(call(each.method), (Reply{std::nullopt, each.line + " failed"}));
    EXPECT_EQ(transcript(), (std::vector<std::string>{each.line + " 0"}));
  }
}

TEST_F(SystemPowerHandlersTest, BluetoothRepliesTheInverseItWrote) {
  useServices(recordingServices());
  bluetoothOn_ = true;
  // The reply is the new state, not the one read: on is read, off is written and "false" comes
  // back. The second toggle then starts from off, which proves that the write took effect.
  EXPECT_EQ(call("system.toggleBluetooth"), success("false"));
  EXPECT_EQ(transcript(), (std::vector<std::string>{"bluetoothPowerState 0", "setBluetoothPowerState off 0"}));
  EXPECT_EQ(call("system.toggleBluetooth"), success("true"));
  EXPECT_EQ(transcript(), (std::vector<std::string>{"bluetoothPowerState 0", "setBluetoothPowerState on 0"}));
  // A state that cannot be read changes nothing.
  failing_ = "bluetoothPowerState";
  EXPECT_EQ(call("system.toggleBluetooth"), (Reply{std::nullopt, "bluetoothPowerState failed"}));
  EXPECT_EQ(transcript(), (std::vector<std::string>{"bluetoothPowerState 0"}));
  failing_ = "setBluetoothPowerState";
  // The two toggles above left the state on and the failed read did not change it, so the write
  // attempted here is again "off".
  EXPECT_EQ(call("system.toggleBluetooth"), (Reply{std::nullopt, "setBluetoothPowerState off failed"}));
}

TEST_F(SystemPowerHandlersTest, ThePowerSourceIsPassedOnUnchanged) {
  useServices(recordingServices());
  EXPECT_EQ(call("system.isOnBatteryPower"), success("false"));
  onBattery_ = true;
  EXPECT_EQ(call("system.isOnBatteryPower"), success("true"));
}

TEST_F(SystemPowerHandlersTest, OnlyTheExactTextDarkIsTheDarkAppearance) {
  TemporaryFolder folder;
  // Preferences written below go to the temporary folder and not to the user's own settings. The
  // folder is declared first and therefore destroyed last, after the variable has been put back.
  ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  struct Case {
    std::optional<CoreFoundation::PropertyList> style;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {CoreFoundation::PropertyList("Dark"), "\"dark\""},
      {CoreFoundation::PropertyList("dark"), "\"light\""},
      {CoreFoundation::PropertyList("Light"), "\"light\""},
      {CoreFoundation::PropertyList(true), "\"light\""},
      {std::nullopt, "\"light\""},
  };
  for (const auto& each : cases) {
    // An empty style removes the key. That case follows one that stored a value, so it checks a
    // real removal and not merely a setting that was never made.
    CoreFoundation::CFPreferencesSetValue("AppleInterfaceStyle", each.style, Foundation::NSUserDefaults::kGlobalDomain,
                                          CoreFoundation::kCFPreferencesCurrentUser,
                                          CoreFoundation::kCFPreferencesAnyHost);
    EXPECT_EQ(call("system.getSystemAppearance"), success(each.reply));
  }
}

TEST_F(SystemPowerHandlersTest, OnTheDesktopTheScreenLockIsNotThere) {
  // The system's own services: the world has no immediate lock function.
  auto reply = call("system.lockScreen");
  // Stops the test here when there is no error, since the next line dereferences it.
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("LockScreenError"), std::string::npos) << *reply.error;
}

}  // namespace
}  // namespace tolvane::testing
