// The requests about the application as a whole over recording services on
// virtual time: quitting through a real termination coordinator (also while
// a termination runs), the restart's errors, the log folder's reveal or
// beep, the recent log records and their dates, the onboarding flags and
// the dictation context with its capture file.
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/TimeZone.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

struct LifecycleProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceLifecycleHandlers(slots);
    return slots;
  }
};

const RequestHandlerTable& lifecycleTable() {
  static const auto table = makeRequestHandlerTable<LifecycleProvider>();
  return table;
}

class LifecycleHandlersTest : public AppHandlerFixture {
 protected:
  LifecycleHandlersTest() { install({}); }
  ~LifecycleHandlersTest() override { AppWindowHandlers::setServices({}); }

  // Installs `services` with the clock of the desktop's virtual time.
  void install(AppWindowHandlers::Services services) {
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
  }
  AppHandlerReply request(const std::string& method, std::string data = "null",
                          IPCComponent source = IPCComponent::backend()) {
    return send(lifecycleTable(), method, std::move(data), source);
  }

  TemporaryFolder folder_{"lifecycle"};
};

// --- Quit ----------------------------------------------------------------------

// A real coordinator whose application answers its terminate at once, as
// the shared application asks its delegate; one clean-up task that takes
// 2 s of virtual time.
class QuitTest : public LifecycleHandlersTest {
 protected:
  QuitTest() {
    ApplicationTerminationCoordinator::Environment environment;
    environment.terminate = [this] {
      ++terminateRequests_;
      if (coordinator_->handleShouldTerminate() == AppKit::NSApplicationTerminateReply::now) terminatedAt_ = now();
    };
    environment.hasActivationTokens = [] { return false; };
    environment.isQuitFromDock = [] { return false; };
    environment.closeAllWindows = []() -> Async<void> { co_return; };
    environment.clock = time().continuous();
    coordinator_ = onMain([&] { return ApplicationTerminationCoordinator::make(std::move(environment)); });
    onMain([this] {
      coordinator_->appendTask([clock = time().continuous()]() -> Async<void> {
        auto cleaning = clock->sleep(clock->now() + 2s);
        co_await std::move(cleaning);
      });
      return 0;
    });
    AppWindowHandlers::Services services;
    services.terminateAndWaitForCompletion = [coordinator = coordinator_] {
      return coordinator->terminateAndWaitForCompletion();
    };
    install(std::move(services));
    start_ = now();
  }
  Duration now() { return time().continuous()->now().sinceOrigin; }

  std::shared_ptr<ApplicationTerminationCoordinator> coordinator_;
  int terminateRequests_ = 0;
  std::optional<Duration> terminatedAt_;
  Duration start_{};
};

TEST_F(QuitTest, answersOnceTheCleanUpRanAndTheApplicationCommittedToTerminate) {
  auto quitting = start(lifecycleTable(), "tolvane.quit");
  auto reply = await(quitting);

  EXPECT_EQ(reply.json, "<none>");
  ASSERT_TRUE(terminatedAt_.has_value());
  EXPECT_EQ(*terminatedAt_ - start_, 2s);
  // The first terminate starts the clean-up; the coordinator's own second
  // one is answered now.
  EXPECT_EQ(terminateRequests_, 2);
}

TEST_F(QuitTest, aQuitDuringATerminationOnlyWaitsForIt) {
  auto first = start(lifecycleTable(), "tolvane.quit");
  runFor(1s);
  ASSERT_FALSE(first.isFinished());
  ASSERT_EQ(onMain([this] { return coordinator_->state(); }),
            ApplicationTerminationCoordinator::State::terminationStarted);
  auto second = start(lifecycleTable(), "tolvane.quit");
  runFor(500ms);
  EXPECT_FALSE(second.isFinished());

  auto secondReply = await(second);
  auto firstReply = await(first);

  EXPECT_EQ(firstReply.json, "<none>");
  EXPECT_EQ(secondReply.json, "<none>");
  // No terminate of its own: the two of the running termination only.
  EXPECT_EQ(terminateRequests_, 2);
  EXPECT_EQ(*terminatedAt_ - start_, 2s);
}

// --- Restart -------------------------------------------------------------------

TEST_F(LifecycleHandlersTest, theRestartsErrorIsTheRequestsUnchanged) {
  AppWindowHandlers::Services services;
  int restarts = 0;
  services.restart = [&restarts]() -> Async<void> {
    ++restarts;
    throw CommonError(Log::Domains::App{}, "LaunchAgent requires approval");
    co_return;
  };
  install(std::move(services));

  EXPECT_EQ(request("tolvane.restart").error, "LaunchAgent requires approval");
  EXPECT_EQ(restarts, 1);
}

TEST_F(LifecycleHandlersTest, aRestartThatReturnsSucceeds) {
  AppWindowHandlers::Services services;
  bool onMainActor = false;
  services.restart = [&onMainActor]() -> Async<void> {
    onMainActor = MainActor::isCurrent();
    co_return;
  };
  install(std::move(services));

  EXPECT_EQ(request("tolvane.restart").json, "<none>");
  EXPECT_TRUE(onMainActor);
}

// --- Log folder ----------------------------------------------------------------

class RevealLogFilesTest : public LifecycleHandlersTest {
 protected:
  void installFolder(std::filesystem::path folder) {
    AppWindowHandlers::Services services;
    services.logsDirectory = [folder] { return Foundation::URL::fileURL(folder.string(), true); };
    services.beep = [this] { ++beeps_; };
    services.revealInFileViewer = [this](const std::vector<Foundation::URL>& urls, bool activating) {
      for (const auto& url : urls) revealed_.push_back(url.path());
      activating_ = activating;
    };
    install(std::move(services));
  }
  int beeps_ = 0;
  std::vector<std::string> revealed_;
  std::optional<bool> activating_;
};

TEST_F(RevealLogFilesTest, anExistingFolderIsRevealedActivatingTheApplication) {
  auto logs = folder_ / "Logs";
  std::filesystem::create_directory(logs);
  installFolder(logs);

  EXPECT_EQ(request("tolvane.revealLogFiles").json, "<none>");

  ASSERT_EQ(revealed_.size(), 1u);
  EXPECT_EQ(std::filesystem::path(revealed_[0]).lexically_normal(), (logs / "").lexically_normal());
  EXPECT_EQ(activating_, true);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(RevealLogFilesTest, aMissingFolderBeepsOnceAndRevealsNothing) {
  installFolder(folder_ / "deleted");

  EXPECT_EQ(request("tolvane.revealLogFiles").json, "<none>");

  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(revealed_.empty());
}

// --- Recent logs ---------------------------------------------------------------

class RecentLogsTest : public LifecycleHandlersTest {
 protected:
  RecentLogsTest() {
    Log::setBufferLogs(Log::BufferSettings{100});
    installIdentifier("com.tolvane-m.macos", Foundation::TimeZone::gmt());
  }
  ~RecentLogsTest() override { Log::setBufferLogs(std::nullopt); }

  void installIdentifier(std::optional<std::string> identifier, Foundation::TimeZone zone) {
    AppWindowHandlers::Services services;
    services.mainBundleIdentifier = [identifier] { return identifier; };
    services.timeZone = [zone] { return zone; };
    install(std::move(services));
  }

  LoggingScope logging_;
};

TEST_F(RecentLogsTest, theLastHundredRecordsComeOldestFirstWithAFaultAsFatal) {
  Log::setBufferLogs(Log::BufferSettings{100});
  const Log::Level levels[] = {Log::Level::debug, Log::Level::info, Log::Level::warning, Log::Level::error,
                               Log::Level::fault};
  for (int index = 0; index < 130; ++index) {
    Log::logger::log(Log::Domains::App{}, levels[index % 5], Log::Message("record " + std::to_string(index)));
  }

  auto reply = request("tolvane.getRecentLogs");

  ASSERT_EQ(reply.error, std::nullopt);
  auto entries = boost::json::parse(*reply.json).as_array();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().at("message").as_string(), "[macos-app] record 30");
  EXPECT_EQ(entries.back().at("message").as_string(), "[macos-app] record 129");
  const char* texts[] = {"debug", "info", "warning", "error", "fatal"};
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto& entry = entries[index].as_object();
    EXPECT_EQ(entry.at("level").as_string(), texts[(index + 30) % 5]) << index;
    EXPECT_EQ(entry.at("source").as_string(), "com.tolvane-m.macos");
  }
  // The keys in their order.
  std::vector<std::string> keys;
  for (const auto& member : entries.front().as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "level", "message", "source"}));
}

TEST_F(RecentLogsTest, anEmptyRingIsAnEmptyList) {
  Log::setBufferLogs(std::nullopt);
  EXPECT_EQ(request("tolvane.getRecentLogs").json, "[]");
}

TEST_F(RecentLogsTest, outsideABundleThereIsNoSource) {
  installIdentifier(std::nullopt, Foundation::TimeZone::gmt());
  EXPECT_EQ(request("tolvane.getRecentLogs").error, "Bundle identifier not found");
}

struct RecentLogDateCase {
  std::string zone;
  std::string date;
};

class RecentLogDatesTest : public RecentLogsTest, public ::testing::WithParamInterface<RecentLogDateCase> {};

TEST_P(RecentLogDatesTest, datesAreWrittenInTheCurrentZoneToTheSecond) {
  installIdentifier("com.example", *Foundation::TimeZone::named(GetParam().zone));
  // 2025-03-01T09:05:07.900Z: the fraction is cut.
  const auto stamp = Foundation::Date::fromTimeIntervalSince1970(1740819907.9);
  const std::vector<Log::Entry> records{{nullptr, "[macos-app] pinned", stamp, Log::Level::fault}};

  auto entries = AppWindowHandlers::TolvaneGetRecentLogsHandler::entries(records, "com.example");

  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, GetParam().date);
  EXPECT_EQ(entries[0].level, AppWindowHandlers::TolvaneGetRecentLogsHandler::Entry::Level::fatal);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, RecentLogDatesTest,
                         ::testing::Values(RecentLogDateCase{"UTC", "2025-03-01T09:05:07Z"},
                                           RecentLogDateCase{"Etc/GMT-1", "2025-03-01T10:05:07+0100"},
                                           RecentLogDateCase{"America/St_Johns", "2025-03-01T05:35:07-0330"}));

// --- Onboarding flags ----------------------------------------------------------

class OnboardingFlagsTest : public LifecycleHandlersTest {
 protected:
  OnboardingFlagsTest() {
    AppWindowHandlers::Services services;
    services.defaults = [defaults = defaults_] { return defaults; };
    install(std::move(services));
  }
  std::optional<bool> flag(const char* key) const { return defaults_.value(Defaults::Key<bool>(key)); }

  Defaults defaults_{Foundation::NSUserDefaults::standard("com.tolvane.lifecycle-tests")};
};

TEST_F(OnboardingFlagsTest, eachRequestStoresItsFlagOnlyAndTwiceIsFine) {
  defaults_.reset();
  EXPECT_EQ(request("tolvane.acceptWelcomeTos").json, "<none>");
  EXPECT_EQ(flag("tolvane_WelcomeTosAccepted"), true);
  EXPECT_EQ(flag("tolvane_OnboardingCompleted"), std::nullopt);

  EXPECT_EQ(request("tolvane.completeOnboarding").json, "<none>");
  EXPECT_EQ(request("tolvane.completeOnboarding").json, "<none>");
  EXPECT_EQ(flag("tolvane_OnboardingCompleted"), true);
  EXPECT_EQ(flag("tolvane_WelcomeTosAccepted"), true);
}

// --- Dictation context -------------------------------------------------------

class DictationContextTest : public LifecycleHandlersTest {
 protected:
  DictationContextTest() {
    AppWindowHandlers::Services services;
    services.captureFocusedWindow = [this](bool preferPrevious,
                                           bool excludeAi) -> Async<FocusedWindowCapturer::Capture> {
      captures_.push_back({preferPrevious, excludeAi});
      if (captureError_) throw CommonError(Log::Domains::App{}, *captureError_);
      std::ofstream(file_) << "png";
      co_return FocusedWindowCapturer::Capture{Foundation::URL::fileURL(file_.string()), appName_};
    };
    services.recognizeText = [this](Foundation::URL url,
                                    VisionTextRecognizer::RecognitionLevel level) -> Async<std::string> {
      levels_.push_back(level);
      fileExistedDuringRecognition_ = std::filesystem::exists(url.path());
      if (recognitionError_) throw CommonError(Log::Domains::App{}, *recognitionError_);
      co_return text_;
    };
    install(std::move(services));
  }

  std::filesystem::path file_ = folder_ / "tolvane-screenshot-1.png";
  std::optional<std::string> appName_ = "Editor";
  std::string text_ = "Write to anna@example.com";
  std::optional<std::string> captureError_;
  std::optional<std::string> recognitionError_;
  std::vector<std::pair<bool, bool>> captures_;
  std::vector<VisionTextRecognizer::RecognitionLevel> levels_;
  bool fileExistedDuringRecognition_ = false;
};

struct DictationSourceCase {
  std::string name;
  IPCComponent source;
  bool preferPrevious;
};

class DictationSourceTest : public DictationContextTest, public ::testing::WithParamInterface<DictationSourceCase> {};

TEST_P(DictationSourceTest, onlyTheLauncherPageSkipsOurKeyWindowToo) {
  auto reply = request("tolvane.captureDictationContext", "null", GetParam().source);

  ASSERT_EQ(reply.error, std::nullopt);
  EXPECT_EQ(captures_, (std::vector<std::pair<bool, bool>>{{GetParam().preferPrevious, false}}));
  EXPECT_EQ(levels_,
            std::vector<VisionTextRecognizer::RecognitionLevel>{VisionTextRecognizer::RecognitionLevel::accurate});
  auto context = boost::json::parse(*reply.json).as_object();
  EXPECT_EQ(context.at("frontmostAppName").as_string(), "Editor");
  EXPECT_EQ(context.at("emails").as_array(), boost::json::array{"anna@example.com"});
  EXPECT_TRUE(fileExistedDuringRecognition_);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, DictationSourceTest,
    ::testing::Values(DictationSourceCase{"launcher", IPCComponent::frontend(FrontendIdentifier::main), true},
                      DictationSourceCase{"chat", IPCComponent::frontend(FrontendIdentifier::ai), false},
                      DictationSourceCase{"notes", IPCComponent::frontend(FrontendIdentifier::notes), false},
                      DictationSourceCase{"backend", IPCComponent::backend(), false}),
    [](const auto& info) { return info.param.name; });

TEST_F(DictationContextTest, aRecognitionFailureIsTheErrorAndLeavesNoFile) {
  recognitionError_ = "The image could not be read";

  EXPECT_EQ(request("tolvane.captureDictationContext").error, "The image could not be read");
  EXPECT_TRUE(fileExistedDuringRecognition_);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(DictationContextTest, aCaptureFailureIsTheErrorBeforeAnyRecognition) {
  captureError_ = "No frontmost application";

  EXPECT_EQ(request("tolvane.captureDictationContext").error, "No frontmost application");
  EXPECT_TRUE(levels_.empty());
}

TEST_F(DictationContextTest, aCaptureWithoutAnApplicationNameLeavesTheNameOut) {
  appName_ = std::nullopt;
  auto reply = request("tolvane.captureDictationContext");
  ASSERT_EQ(reply.error, std::nullopt);
  EXPECT_FALSE(boost::json::parse(*reply.json).as_object().contains("frontmostAppName"));
}

}  // namespace
}  // namespace tolvane::testing
