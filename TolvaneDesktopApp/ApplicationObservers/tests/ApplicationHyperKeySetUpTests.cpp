// The application object's Hyper key set-up at launch: once per process,
// the record folder, the secure-input mode, the feedback only with the mode
// off, the error observer that tells the settings page, and the enabling
// with its log lines, over parts of the test's own on the simulated
// desktop's main loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeySecureInputFeedback.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

// Fixture for the Hyper key set-up. The parts given to the application object read the flags below
// when they are called and write what happened into the counters and lists, so a test sets its
// flags, calls setUp() and then reads the traces. The controller, the record folder and the log
// settings are static state, which is why the constructor and the destructor both reset the
// controller.
class ApplicationHyperKeySetUpTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  using Input = GeneralNotifyHyperKeyErrorRequestInput;

  ApplicationHyperKeySetUpTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    // logged() searches this buffer, so it must be switched on before the first set-up; system log
    // output takes no part in the checks.
    Log::setBufferLogs(Log::BufferSettings{1000});
    seed(R"({"applications": [ { "self": true, "name": "Tests" } ], "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    HyperKey::Controller::resetForTesting();
    auto [stream, continuation] = AsyncStream<HyperKey::Error>::makeStream();
    // errors_ and errorsIn_ become two ends of one stream: what a test yields into errorsIn_ comes
    // out of the stream that the `errors` part hands to the application. The stream made by the
    // member's initializer is replaced here, before an application exists to read it.
    errors_ = stream;
    errorsIn_.emplace(continuation);
  }
  ~ApplicationHyperKeySetUpTest() override {
    // The order matters: the application goes first, then the stream is finished and the loop
    // drained, so that work still pending runs while the members its lambdas reach through `this`
    // are alive. The static state is cleared last, after the work that might read it.
    application_.reset();
    errorsIn_->finish();
    runUntilIdle();
    HyperKey::Controller::resetForTesting();
    HyperKey::Environment::setPidfileBaseDirectory(std::nullopt);
  }

  // Made at the first call and kept, so repeated setUp() calls in one test meet the same object
  // and the same process state. The first call comes from setUp(), inside onMain, so the object is
  // made on the main loop.
  ApplicationObservers::Application& application() {
    if (!application_) {
      ApplicationObservers::Application::Environment environment;
      environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "hyper-key-set-up"));
      auto& parts = environment.hyperKey;
      parts.sharedDirectory = [this] {
        if (folderFails_) throw CommonError(Log::Domains::App{}, "No Application Support folder");
        return folder_.path() / "com.tolvane.shared";
      };
      parts.isSecureInputModeEnabled = [this] { return secureInputMode_; };
      parts.installControllerServices = [this] { ++controllerServices_; };
      parts.errors = [this] { return errors_; };
      parts.notifySettingsPage = [this](Input input) -> Async<void> {
        // The input is recorded before the throw, so notified_ counts attempts to send, including
        // the failed ones.
        notified_.push_back(input);
        if (notifyFails_) throw CommonError(Log::Domains::App{}, "The settings window is not open");
        co_return;
      };
      parts.makeSecureInputFeedback = [this] {
        // Counts how often a feedback is asked for; the one returned is a real object whose
        // secure-input query answers false.
        ++feedbacks_;
        HyperKeySecureInputFeedback::Dependencies dependencies;
        dependencies.isSecureInputEnabled = [] { return false; };
        return HyperKeySecureInputFeedback::make(std::move(dependencies));
      };
      parts.enable = [this](HID::Key key, bool includeShift, std::optional<HyperKey::QuickPressAction> action) {
        // One line for each call, with the optional words added only when present: capsLock
        // without shift and with triggerEscape gives "enable capsLock triggerEscape", and without
        // an action just "enable capsLock". It is written before the throw below, so a failed
        // enabling still counts as a call.
        calls_.push_back(std::string("enable ") + std::string(caseName(key)) + (includeShift ? " shift" : "") +
                         (action ? " " + std::string(HyperKey::rawValue(*action)) : std::string()));
        if (enableFails_) throw CommonError(Log::Domains::App{}, "Hyper Key is already enabled in 'Other' (42)");
      };
      parts.disable = [this] { calls_.push_back("disable"); };
      application_.emplace(1000, std::move(environment));
    }
    return *application_;
  }
  // Runs the set-up on the main loop and then drains it, so the tasks it started have had their
  // turn before the test looks at the results.
  void setUp(std::optional<HID::Key> key, bool includeShift = false,
             std::optional<HyperKey::QuickPressAction> action = std::nullopt) {
    onMain([this, key, includeShift, action] {
      application().setUpHyperKey(key, includeShift, action);
      return 0;
    });
    runUntilIdle();
  }
  // The buffered log entries of `level` whose message holds `text`.
  std::vector<std::string> logged(Log::Level level, const std::string& text) const {
    // Matches part of the message, so a test need not know the prefix or the details around the
    // text; the level must be equal.
    std::vector<std::string> found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.level == level && entry.message.find(text) != std::string::npos) found.push_back(entry.message);
    }
    return found;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder folder_{"hyper-key-set-up"};
  AsyncStream<HyperKey::Error> errors_ = AsyncStream<HyperKey::Error>::makeStream().first;
  std::optional<AsyncStream<HyperKey::Error>::Continuation> errorsIn_;
  std::optional<ApplicationObservers::Application> application_;
  bool folderFails_ = false;
  bool secureInputMode_ = false;
  bool enableFails_ = false;
  bool notifyFails_ = false;
  int controllerServices_ = 0;
  int feedbacks_ = 0;
  std::vector<Input> notified_;
  std::vector<std::string> calls_;
};

TEST_F(ApplicationHyperKeySetUpTest, TheFirstSetUpConnectsTheKeyAndEnablesItASecondDoesNothing) {
  // The three calls differ in key, shift and action on purpose: had the second or third had an
  // effect, calls_ would hold an "enable" for rightOption or a "disable" after the first line.
  setUp(HID::Key::capsLock, false, HyperKey::QuickPressAction::triggerEscape);
  setUp(HID::Key::rightOption, true);
  setUp(std::nullopt);

  EXPECT_EQ(calls_, std::vector<std::string>{"enable capsLock triggerEscape"});
  EXPECT_EQ(HyperKey::Environment::pidfileBaseDirectory(), folder_.path() / "com.tolvane.shared");
  EXPECT_EQ(controllerServices_, 1);
  EXPECT_EQ(feedbacks_, 1);
  EXPECT_FALSE(HyperKey::Controller::useRightControlForCapsLock());
  EXPECT_TRUE(HyperKey::Controller::secureInputMirrorHandler());
  auto enabled = logged(Log::Level::info, "HyperKey enabled");
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_NE(enabled[0].find("capsLock"), std::string::npos) << enabled[0];
  EXPECT_NE(enabled[0].find("triggerEscape"), std::string::npos) << enabled[0];
}

TEST_F(ApplicationHyperKeySetUpTest, WithTheSecureInputModeOnNoFeedbackIsMadeAndRightControlServesCapsLock) {
  // Must be set before setUp(), since the mode is asked for during the set-up and a second set-up
  // would do nothing.
  secureInputMode_ = true;

  setUp(HID::Key::capsLock);

  EXPECT_EQ(feedbacks_, 0);
  EXPECT_TRUE(HyperKey::Controller::useRightControlForCapsLock());
  EXPECT_EQ(calls_, std::vector<std::string>{"enable capsLock"});
}

TEST_F(ApplicationHyperKeySetUpTest, WithoutAKeyItIsDisabled) {
  // The shift flag is on but has no key to go with, so the outcome is a plain "disable" and no
  // "enable" line.
  setUp(std::nullopt, true);

  EXPECT_EQ(calls_, std::vector<std::string>{"disable"});
  EXPECT_EQ(logged(Log::Level::info, "HyperKey disabled").size(), 1u);
  EXPECT_TRUE(logged(Log::Level::info, "HyperKey enabled").empty());
}

TEST_F(ApplicationHyperKeySetUpTest, AThrowingEnableIsAWarningAndTheRestStands) {
  enableFails_ = true;

  setUp(HID::Key::leftControl);
  // Sent after the enabling has failed: its arrival in notified_ shows that the error observer was
  // connected all the same.
  errorsIn_->yield(HyperKey::Error{{std::string("Hyper Key is already enabled in 'Other' (42)")}});
  runUntilIdle();

  EXPECT_EQ(logged(Log::Level::warning, "Failed to set up HyperKey").size(), 1u);
  EXPECT_TRUE(logged(Log::Level::info, "HyperKey enabled").empty());
  EXPECT_EQ(feedbacks_, 1);
  ASSERT_EQ(notified_.size(), 1u);
  // Still once only: the failure marks the set-up done all the same.
  setUp(HID::Key::leftControl);
  // calls_ holds the first, failed attempt; a retry would have made it two.
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(ApplicationHyperKeySetUpTest, EachFailedStartGoesToTheSettingsPageAndAFailedSendIsDropped) {
  notifyFails_ = true;
  setUp(HID::Key::capsLock);

  // The first send throws, so the second error reaching notified_ shows that the observing goes on
  // after a failed send. The second error also carries no message, which must arrive as an empty
  // optional and not as an empty text.
  errorsIn_->yield(HyperKey::Error{{std::string("first")}});
  runUntilIdle();
  errorsIn_->yield(HyperKey::Error{{std::nullopt}});
  runUntilIdle();

  ASSERT_EQ(notified_.size(), 2u);
  EXPECT_EQ(notified_[0], (Input{Input::HyperKeyError::failedToStart, std::string("first")}));
  EXPECT_EQ(notified_[1], (Input{Input::HyperKeyError::failedToStart, std::nullopt}));
}

TEST_F(ApplicationHyperKeySetUpTest, AFolderThatCannotBeMadeLeavesNoRecordFolderAndTheKeyStillStarts) {
  // A folder is set beforehand so that the nullopt expected below proves the set-up cleared the
  // old value, and did not merely leave an unset one alone.
  HyperKey::Environment::setPidfileBaseDirectory(folder_.path());
  folderFails_ = true;

  setUp(HID::Key::capsLock);

  EXPECT_EQ(logged(Log::Level::error, "Failed to create shared application support directory").size(), 1u);
  EXPECT_EQ(HyperKey::Environment::pidfileBaseDirectory(), std::nullopt);
  EXPECT_EQ(calls_, std::vector<std::string>{"enable capsLock"});
}

}  // namespace
}  // namespace tolvane
