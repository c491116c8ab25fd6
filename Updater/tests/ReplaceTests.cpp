#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Foundation/POSIXError.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

// The daemon's side as the test scripts it: its reply, or a failure.
class ScriptedDaemon final : public DaemonConnection {
 public:
  std::string sendSync(std::string payload) override {
    requests.push_back(std::move(payload));
    if (failure) throw ::XPC::XPCRichError::interrupted("the daemon went away");
    return reply;
  }
  void cancel(const std::string& reason) override { cancellations.push_back(reason); }

  std::string reply;
  bool failure = false;
  std::vector<std::string> requests;
  std::vector<std::string> cancellations;
};

Foundation::AnyError crossVolume(int depth) {
  Foundation::AnyError error = Foundation::NSError("NSPOSIXErrorDomain", 18).clone();
  for (int level = 0; level < depth; ++level) {
    error = Foundation::NSError("NSCocoaErrorDomain", 512, {{Foundation::NSUnderlyingErrorKey, error}}).clone();
  }
  return error;
}

class ReplaceTest : public ::testing::Test {
 protected:
  ReplaceTest() {
    Environment environment;
    environment.clock = clock_;
    environment.exit = [](int) {};
    environment.replaceItem = [this](const Foundation::URL& from, const Foundation::URL& to) {
      calls_.emplace_back(from.path(), to.path());
      if (!failures_.empty()) {
        auto failure = failures_.front();
        failures_.erase(failures_.begin());
        if (failure) failure->raise();
      }
      NSFileManager::replaceBundle(from, to);
    };
    environment.connectDaemon = [this](const std::string& name) -> std::shared_ptr<DaemonConnection> {
      daemonNames_.push_back(name);
      if (!daemon_) throw ::XPC::XPCRichError::invalid("No service " + name + " is listening");
      return daemon_;
    };
    environment.wrapSession = [](const ::XPC::XPCSession& session) {
      return std::make_shared<testing::RecordingSession>(session);
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    std::filesystem::create_directories(source() / "Contents");
    std::ofstream(source() / "Contents" / "new") << "new";
  }
  ~ReplaceTest() override {
    service_->tearDown(0);
    if (work_->session()) static_cast<testing::RecordingSession&>(*work_->session()).endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  std::filesystem::path source() const { return folder_.path() / "staging" / "Tolvane.app"; }
  std::filesystem::path target() const { return folder_.path() / "Applications" / "Tolvane.app"; }
  static Foundation::URL url(const std::filesystem::path& path) {
    return Foundation::URL::fileURL(path.string(), true);
  }
  void installOld() const {
    std::filesystem::create_directories(target() / "Contents");
    std::ofstream(target() / "Contents" / "old") << "old";
  }
  Foundation::AnyError replacing() {
    try {
      work_->replace(url(source()), url(target()));
    } catch (...) {
      return Foundation::currentError();
    }
    return nullptr;
  }
  Foundation::AnyError delegating(std::optional<Foundation::URL> cleanup = std::nullopt) {
    try {
      work_->replaceViaDaemon(url(source()), url(target()), cleanup);
    } catch (...) {
      return Foundation::currentError();
    }
    return nullptr;
  }
  std::vector<std::string> entries(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-replace"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::vector<std::pair<std::string, std::string>> calls_;
  std::vector<Foundation::AnyError> failures_;
  std::shared_ptr<ScriptedDaemon> daemon_;
  std::vector<std::string> daemonNames_;
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(ReplaceTest, AMissingTargetGetsACopyAndTheSourceStays) {
  std::filesystem::create_directories(target().parent_path());
  ASSERT_FALSE(replacing());
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "new"));
  EXPECT_TRUE(std::filesystem::exists(source() / "Contents" / "new"));
  EXPECT_EQ(calls_.size(), 1U);
  EXPECT_FALSE(log_.has("crossed volumes"));
}

TEST_F(ReplaceTest, AnInstalledBundleIsReplaced) {
  installOld();
  ASSERT_FALSE(replacing());
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "new"));
  EXPECT_FALSE(std::filesystem::exists(target() / "Contents" / "old"));
}

TEST_F(ReplaceTest, ACrossVolumeErrorAtAnyDepthReStagesBesideTheTarget) {
  for (int depth : {0, 1, 3}) {
    SCOPED_TRACE(depth);
    installOld();
    calls_.clear();
    failures_ = {crossVolume(depth)};
    std::filesystem::create_directories(source() / "Contents");
    std::ofstream(source() / "Contents" / "new") << "new";
    ASSERT_FALSE(replacing());
    ASSERT_EQ(calls_.size(), 3U);
    std::regex staging(
        ".*/Applications/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.Tolvane\\.app/?");
    EXPECT_TRUE(std::regex_match(calls_[1].second, staging)) << calls_[1].second;
    EXPECT_EQ(calls_[2].first, calls_[1].second);
    EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "new"));
    EXPECT_TRUE(log_.has("Bundle replace crossed volumes; re-staging on the target volume"));
    // The old bundle went with the swap; only the target is left.
    EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"Tolvane.app"});
    std::filesystem::remove_all(target());
  }
}

TEST_F(ReplaceTest, AnotherPOSIXErrorIsThrownUnchangedWithoutReStaging) {
  installOld();
  failures_ = {Foundation::posixError(13).clone()};
  auto error = replacing();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->nsError().code(), 13);
  EXPECT_EQ(calls_.size(), 1U);
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "old"));
}

TEST_F(ReplaceTest, AFailedSecondReplacementRemovesTheStagingCopy) {
  installOld();
  failures_ = {crossVolume(1), nullptr, Foundation::posixError(28).clone()};
  auto error = replacing();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->nsError().code(), 28);
  EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"Tolvane.app"});
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "old"));
}

TEST_F(ReplaceTest, NoDaemonGivesTheConnectionText) {
  auto error = delegating();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(),
            "Couldn't connect to the privileged updater LaunchDaemon.It may not be enabled in Login Items. Mach "
            "service: com.tolvane-m.macos.updater.daemon");
  EXPECT_EQ(daemonNames_, std::vector<std::string>{"com.tolvane-m.macos.updater.daemon"});
}

TEST_F(ReplaceTest, TheDaemonsAnswersAndTheSessionIsCancelledEveryTime) {
  struct Row {
    std::string reply;
    bool failure;
    std::string description;  // empty: success
  };
  auto encode = [](const auto& message) { return XPC::messageEncoder().encode(message); };
  for (const auto& row :
       {Row{encode(Announcement::Replace(ReplaceStep::Kind::finished)), false, ""},
        Row{encode(Announcement::Replace(ReplaceStep::failed("Disk full"))), false,
            "The privileged LaunchDaemon failed to replace the bundle.Disk full"},
        Row{encode(Announcement::Replace(ReplaceStep::failed(""))), false,
            "The privileged LaunchDaemon failed to replace the bundle."},
        Row{R"({"id":"Update","step":{"finished":{}}})", false,
            "Couldn't complete the replace via the privileged LaunchDaemon.The daemon may not be enabled or stopped "
            "responding."},
        Row{"", true,
            "Couldn't complete the replace via the privileged LaunchDaemon.The daemon may not be enabled or stopped "
            "responding."}}) {
    SCOPED_TRACE(row.description);
    daemon_ = std::make_shared<ScriptedDaemon>();
    daemon_->reply = row.reply;
    daemon_->failure = row.failure;
    auto error = delegating();
    EXPECT_EQ(error ? error->localizedDescription() : std::string(), row.description);
    EXPECT_EQ(daemon_->cancellations, std::vector<std::string>{"Bundle replacement finished"});
    ASSERT_EQ(daemon_->requests.size(), 1U);
    EXPECT_THAT(daemon_->requests.front(), ::testing::HasSubstr(R"("id":"Replace")"));
    EXPECT_THAT(daemon_->requests.front(), ::testing::Not(::testing::HasSubstr("cleanupURL")));
  }
  EXPECT_TRUE(log_.has("Privileged LaunchDaemon replaced the bundle"));
}

TEST_F(ReplaceTest, ACleanupURLTravelsWithTheRequestAndIsLogged) {
  daemon_ = std::make_shared<ScriptedDaemon>();
  daemon_->reply = XPC::messageEncoder().encode(Announcement::Replace(ReplaceStep::Kind::finished));
  ASSERT_FALSE(delegating(url(folder_.path() / "Applications" / "Tolvane Beta.app")));
  auto request = XPC::messageDecoder().decode<Request::Replace>(daemon_->requests.front());
  ASSERT_TRUE(request.cleanupURL);
  EXPECT_THAT(request.cleanupURL->path(), ::testing::HasSubstr("Tolvane Beta.app"));
  EXPECT_THAT(log_.find("Delegating bundle replacement to the privileged LaunchDaemon…"),
              ::testing::HasSubstr("Cleanup"));
}

}  // namespace
}  // namespace tolvane::Updater
