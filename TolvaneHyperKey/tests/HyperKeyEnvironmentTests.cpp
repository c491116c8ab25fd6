// The Hyper key's records of who runs it and the start check, over a
// table of running applications and a temporary base folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

namespace fs = std::filesystem;
using Environment = tolvane::HyperKey::Environment;
using EnvApplication = Environment::RunningApplication;

constexpr pid_t kEnvSelf = 4242;
constexpr double kEnvLaunch = 757382400.25;

class HyperKeyEnvironmentTest : public ::testing::Test {
 protected:
  HyperKeyEnvironmentTest() {
    running_[kEnvSelf] = EnvApplication{kEnvSelf, "com.tolvane.test", "Tolvane",
                                        Foundation::Date::fromTimeIntervalSinceReferenceDate(kEnvLaunch)};
    Environment::Processes processes;
    processes.application = [this](pid_t pid) -> std::optional<EnvApplication> {
      auto found = running_.find(pid);
      if (found == running_.end()) return std::nullopt;
      return found->second;
    };
    processes.applications = [this](std::string_view bundleIdentifier) {
      std::vector<EnvApplication> found;
      for (const auto& [pid, application] : running_) {
        if (application.bundleIdentifier == bundleIdentifier) found.push_back(application);
      }
      return found;
    };
    processes.current = [this] { return running_.at(kEnvSelf); };
    Environment::setProcessesForTesting(processes);
    Environment::setPidfileBaseDirectory(base_.path());
  }
  ~HyperKeyEnvironmentTest() override {
    Environment::setPidfileBaseDirectory(std::nullopt);
    Environment::setProcessesForTesting(std::nullopt);
  }

  fs::path records() const { return base_ / "HyperKey" / "pid"; }
  void plant(const std::string& name, const std::string& contents) {
    fs::create_directories(records());
    std::ofstream(records() / name, std::ios::binary) << contents;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    if (!fs::exists(records())) return found;
    for (const auto& entry : fs::directory_iterator(records())) found.push_back(entry.path().filename().string());
    return found;
  }
  static std::string record(pid_t pid, const std::string& bundle, double launch) {
    return R"({"processIdentifier":)" + std::to_string(pid) + R"(,"bundleIdentifier":")" + bundle +
           R"(","launchDate":)" + std::to_string(launch) + "}";
  }
  void runOther(pid_t pid, const std::string& bundle, const std::string& name, double launch = 100.0) {
    running_[pid] = EnvApplication{pid, bundle, name, Foundation::Date::fromTimeIntervalSinceReferenceDate(launch)};
  }
  static std::string errorText(const std::function<void()>& call) {
    try {
      call();
    } catch (const Environment::CannotStartError& error) {
      return error.localizedDescription();
    }
    return "";
  }

  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder base_;
  std::map<pid_t, EnvApplication> running_;
};

TEST_F(HyperKeyEnvironmentTest, TheRecordIsExactPrivateAndRemovedAgain) {
  Environment::checkCanStart();
  Environment::writePidfile();
  auto written = names();
  ASSERT_EQ(written.size(), 1U);
  const std::string prefix = "com.tolvane.test-";
  ASSERT_EQ(written[0].rfind(prefix, 0), 0U) << written[0];
  // The rest is the moment as the shortest text of a double.
  const std::string seconds = written[0].substr(prefix.size());
  EXPECT_EQ(std::to_string(std::stod(seconds)).empty(), false);
  EXPECT_GT(std::stod(seconds), 0.0);
  std::ifstream file(records() / written[0], std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, R"({"processIdentifier":4242,"bundleIdentifier":"com.tolvane.test","launchDate":757382400.25})");
  EXPECT_EQ(fs::status(records() / written[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(records()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Our own record never stops us.
  EXPECT_NO_THROW(Environment::checkCanStart());
  EXPECT_TRUE(Environment::otherHyperKeyProcesses().empty());
  Environment::removePidfile();
  EXPECT_TRUE(names().empty());
}

struct EnvStaleCase {
  const char* name;
  std::string contents;
  bool stale;
};

TEST_F(HyperKeyEnvironmentTest, RecordsOfGoneOrOtherProcessesAreStale) {
  runOther(77, "com.tolvane.other", "Other", 100.0);
  const std::vector<EnvStaleCase> cases{
      {"live", record(77, "com.tolvane.other", 100.0), false},
      {"launch 0.999 s apart", record(77, "com.tolvane.other", 100.999), false},
      {"launch 1 s apart", record(77, "com.tolvane.other", 101.0), true},
      {"another bundle identifier", record(77, "com.tolvane.else", 100.0), true},
      {"exited", record(78, "com.tolvane.other", 100.0), true},
      {"no launch date", R"({"processIdentifier":77,"bundleIdentifier":"com.tolvane.other"})", true},
      {"no bundle identifier", R"({"processIdentifier":77,"launchDate":100})", true},
      {"no process", R"({"bundleIdentifier":"com.tolvane.other","launchDate":100})", true},
      {"process out of range", R"({"processIdentifier":4294967373,"launchDate":100})", true},
      {"not JSON", "pid 77", true},
      {"300 deep", std::string(300, '[') + std::string(300, ']'), true},
      {"10 MiB", std::string(std::size_t{10} * 1024 * 1024, ' ') + record(77, "com.tolvane.other", 100.0), true},
  };
  for (const auto& testCase : cases) {
    fs::remove_all(records());
    plant("record", testCase.contents);
    EXPECT_NO_THROW(Environment::otherHyperKeyProcesses()) << testCase.name;
    EXPECT_EQ(names().empty(), testCase.stale) << testCase.name;
  }
}

TEST_F(HyperKeyEnvironmentTest, ARecordWithoutABundleIdentifierMatchesOnlyAnApplicationWithout) {
  running_[77] = EnvApplication{77, std::nullopt, "Tool", Foundation::Date::fromTimeIntervalSinceReferenceDate(100)};
  plant("record", R"({"processIdentifier":77,"launchDate":100})");
  auto others = Environment::otherHyperKeyProcesses();
  ASSERT_EQ(others.size(), 1U);
  EXPECT_EQ(others[0].bundleIdentifier, "unknown");
  EXPECT_EQ(others[0].processIdentifier, 77);
  EXPECT_EQ(others[0].severity, Environment::ConflictingApplication::Severity::blocking);
}

TEST_F(HyperKeyEnvironmentTest, ALiveForeignRecordStopsTheStartInEitherOrder) {
  runOther(77, "com.tolvane.other", "Other");
  Environment::writePidfile();
  // Named to list before and after ours.
  for (const char* name : {"a-foreign", "z-foreign"}) {
    plant(name, record(77, "com.tolvane.other", 100.0));
    EXPECT_EQ(errorText([] { Environment::checkCanStart(); }), "Hyper Key is already enabled in 'Other' (77)") << name;
    fs::remove(records() / name);
  }
  running_[77].localizedName.reset();
  plant("foreign", record(77, "com.tolvane.other", 100.0));
  EXPECT_EQ(errorText([] { Environment::checkCanStart(); }), "Hyper Key is already enabled in process 77");
  // Removing ours leaves theirs.
  Environment::removePidfile();
  EXPECT_EQ(names(), std::vector<std::string>{"foreign"});
}

TEST_F(HyperKeyEnvironmentTest, BlockingApplicationsStopTheStartAndWarningsAreOnlyListed) {
  runOther(90, std::string(Environment::kBetterTouchToolBundleIdentifier), "BetterTouchTool");
  EXPECT_NO_THROW(Environment::checkCanStart());
  runOther(91, "com.knollsoft.Superkey", "Superkey");
  EXPECT_EQ(errorText([] { Environment::checkCanStart(); }), "Quit application 'Superkey' first.");
  running_[91].localizedName.reset();
  EXPECT_EQ(errorText([] { Environment::checkCanStart(); }),
            "Quit any other applications which are providing keyboard shortcut customization or Hyper Key support.");
  using Conflict = Environment::ConflictingApplication;
  auto listed = Environment::conflictingApplications();
  EXPECT_EQ(listed, (std::vector<Conflict>{
                        {"com.hegenberg.BetterTouchTool", "BetterTouchTool", 90, Conflict::Severity::warning},
                        {"com.knollsoft.Superkey", std::nullopt, 91, Conflict::Severity::blocking},
                    }));
  EXPECT_EQ(Environment::rawValue(Conflict::Severity::warning), "warning");
}

TEST_F(HyperKeyEnvironmentTest, AFileAtTheFolderPathLetsTheCheckPassButNotWrites) {
  fs::create_directories(base_ / "HyperKey");
  std::ofstream(base_ / "HyperKey" / "pid") << "not a folder";
  EXPECT_NO_THROW(Environment::checkCanStart());
  EXPECT_THROW(Environment::writePidfile(), Foundation::Error);
  EXPECT_THROW(Environment::removePidfile(), Foundation::Error);
  EXPECT_TRUE(Environment::otherHyperKeyProcesses().empty());
}

TEST_F(HyperKeyEnvironmentTest, WithoutABaseNothingIsWritten) {
  Environment::setPidfileBaseDirectory(std::nullopt);
  EXPECT_NO_THROW(Environment::checkCanStart());
  EXPECT_NO_THROW(Environment::writePidfile());
  EXPECT_NO_THROW(Environment::removePidfile());
  EXPECT_FALSE(fs::exists(base_ / "HyperKey"));
}

TEST_F(HyperKeyEnvironmentTest, LinksAndPipesAreStaleAndNeverFollowed) {
  const fs::path outside = base_ / "outside.json";
  std::ofstream(outside) << record(kEnvSelf, "com.tolvane.test", kEnvLaunch);
  fs::create_directories(records());
  fs::create_symlink(outside, records() / "link");
  ASSERT_EQ(::mkfifo((records() / "fifo").c_str(), 0600), 0);
  fs::create_directory(records() / "folder");
  Environment::checkCanStart();
  // The folder cannot be unlinked as a file and stays; the rest goes.
  EXPECT_EQ(names(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::exists(outside)) << "the link's target is untouched";
  // A link in place of the record folder is refused.
  fs::remove_all(records());
  fs::create_directories(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", records());
  EXPECT_THROW(Environment::writePidfile(), Foundation::Error);
  EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
}

}  // namespace
