#include "TolvaneDesktopApp/Snippets/SnippetExpansionLease.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Foundation/Date.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using Lease = SnippetExpansionLease;
using Level = Lease::Level;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Another process that takes a lease and holds it until it is told to end.
// `damage` replaces the record it wrote by bytes that are no record.
class LeaseHolderProcess {
 public:
  LeaseHolderProcess(const Lease::Identity& identity, const std::string& folder, bool damage = false) {
    int ready[2];
    int control[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(control), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(control[1]);
      char status = 'F';
      try {
        auto lease = Lease::acquire(identity, folder);
        if (damage) {
          (void)::ftruncate(lease->descriptor(), 0);
          (void)::pwrite(lease->descriptor(), "{\"pid\":", 7, 0);
        }
        status = 'A';
        (void)::write(ready[1], &status, 1);
        char ignored = 0;
        (void)::read(control[0], &ignored, 1);
        ::_exit(0);
      } catch (...) {
        (void)::write(ready[1], &status, 1);
        ::_exit(1);
      }
    }
    ::close(ready[1]);
    ::close(control[0]);
    control_ = control[1];
    char status = 0;
    acquired_ = ::read(ready[0], &status, 1) == 1 && status == 'A';
    ::close(ready[0]);
  }
  ~LeaseHolderProcess() { end(); }

  // Ends the process and waits for it.
  void end() {
    if (pid_ <= 0) return;
    ::close(control_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool acquired() const { return acquired_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  bool acquired_ = false;
};

class SnippetExpansionLeaseTest : public ::testing::Test {
 protected:
  SnippetExpansionLeaseTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  std::string folder() const { return temporary_.path().string(); }
  std::filesystem::path file(Level level) const { return temporary_ / Lease::lockFileName(level); }

  // Returns the holder of the `Unavailable` that acquiring `identity` throws;
  // fails the test when the lease is had instead.
  std::optional<Lease::Holder> unavailableHolder(const Lease::Identity& identity) {
    try {
      auto lease = Lease::acquire(identity, folder());
      ADD_FAILURE() << "the lease was acquired";
    } catch (const Lease::Unavailable& error) {
      return error.holder();
    }
    return std::nullopt;
  }

  testing::LoggingScope logging_;
  testing::TemporaryFolder temporary_;
  const Lease::Identity production_{Level::production, "com.tolvane.macos", BuildFlavor::production};
  const Lease::Identity development_{Level::development, "com.tolvane-m.macos.development", BuildFlavor::development};
  const Lease::Identity staging_{Lease::level(BuildFlavor::staging), "com.tolvane-m.macos.staging",
                                 BuildFlavor::staging};
};

TEST_F(SnippetExpansionLeaseTest, AnotherProcessOfTheSameLevelGetsUnavailableWithTheHoldersRecord) {
  auto before = Foundation::Date::now().timeIntervalSinceReferenceDate();
  LeaseHolderProcess child(production_, folder());
  auto after = Foundation::Date::now().timeIntervalSinceReferenceDate();
  ASSERT_TRUE(child.acquired());
  auto holder = unavailableHolder({Level::production, "com.tolvane-m.macos", BuildFlavor::production});
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, child.pid());
  EXPECT_EQ(holder->bundleId, "com.tolvane.macos");
  EXPECT_EQ(holder->flavor, "Production");
  EXPECT_GE(holder->acquiredAt, before);
  EXPECT_LE(holder->acquiredAt, after);
  // Being held elsewhere is no failure to report.
  for (const auto& text : logging_.systemLog().texts()) {
    EXPECT_EQ(text.find("failed to acquire lock"), std::string::npos) << text;
  }
}

TEST_F(SnippetExpansionLeaseTest, DevelopmentBesideProductionBothAcquireAndStagingConflictsWithProduction) {
  LeaseHolderProcess child(production_, folder());
  ASSERT_TRUE(child.acquired());
  auto development = Lease::acquire(development_, folder());
  EXPECT_NE(development, nullptr);
  auto holder = unavailableHolder(staging_);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, child.pid());
}

TEST_F(SnippetExpansionLeaseTest, AfterTheHolderEndsTheFileHoldsExactlyTheNewRecord) {
  Lease::Identity longName{Level::production, "com.tolvane.macos.with.a.much.longer.identifier.than.the.next",
                           BuildFlavor::production};
  {
    LeaseHolderProcess child(longName, folder());
    ASSERT_TRUE(child.acquired());
    child.end();
  }
  auto before = readFile(file(Level::production));
  auto lease = Lease::acquire(production_, folder());
  ASSERT_NE(lease, nullptr);
  auto text = readFile(file(Level::production));
  EXPECT_LT(text.size(), before.size());
  auto holder = Lease::decodeHolder(text);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->bundleId, "com.tolvane.macos");
  EXPECT_EQ(holder->flavor, "Production");
  // Compact and whole: exactly the encoded record, nothing after it.
  EXPECT_EQ(text, JSONEncoder().encode(*holder));
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST_F(SnippetExpansionLeaseTest, ADamagedRecordOfAHeldLeaseGivesNoHolder) {
  LeaseHolderProcess child(production_, folder(), /*damage=*/true);
  ASSERT_TRUE(child.acquired());
  try {
    auto lease = Lease::acquire(production_, folder());
    FAIL() << "the lease was acquired";
  } catch (const Lease::Unavailable& error) {
    EXPECT_FALSE(error.holder().has_value());
  }
}

TEST_F(SnippetExpansionLeaseTest, AnEmptyRecordOfAHeldLeaseGivesNoHolder) {
  LeaseHolderProcess child(production_, folder());
  ASSERT_TRUE(child.acquired());
  std::filesystem::resize_file(file(Level::production), 0);
  EXPECT_FALSE(unavailableHolder(production_).has_value());
}

TEST_F(SnippetExpansionLeaseTest, ALockPathThatIsALinkIsRefusedAndNothingIsWrittenThroughIt) {
  auto target = temporary_ / "elsewhere";
  { std::ofstream(target) << "untouched"; }
  std::filesystem::create_symlink(target, file(Level::production));
  EXPECT_FALSE(unavailableHolder(production_).has_value());
  EXPECT_EQ(readFile(target), "untouched");
  auto texts = logging_.systemLog().texts();
  bool logged = false;
  for (const auto& text : texts) {
    if (text.find("Snippet expansion lease: failed to acquire lock") != std::string::npos) {
      logged = true;
      EXPECT_NE(text.find(strerror(ELOOP)), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(SnippetExpansionLeaseTest, ReleasingTheLeaseLetsTheNextTakerHaveIt) {
  auto lease = Lease::acquire(production_, folder());
  LeaseHolderProcess refused(production_, folder());
  EXPECT_FALSE(refused.acquired());
  // The refused child was forked while the lease was held, so it shares the
  // lock's descriptor until it has ended.
  refused.end();
  lease.reset();
  LeaseHolderProcess taker(production_, folder());
  EXPECT_TRUE(taker.acquired());
}

TEST_F(SnippetExpansionLeaseTest, TheSharedFolderIsMadePrivateUnderApplicationSupport) {
  auto path = Lease::sharedFolder();
  EXPECT_EQ(path, Foundation::applicationSupportDirectory().path() + "/com.tolvane.shared");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::chmod(path.c_str(), 0755);
  Lease::sharedFolder();
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto lease = Lease::acquire();
  auto holder = Lease::decodeHolder(
      readFile(std::filesystem::path(path) / Lease::lockFileName(Lease::level(currentBuildFlavor()))));
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->bundleId, ReverseDNS::current().rawValue());
  EXPECT_EQ(holder->flavor, rawValue(currentBuildFlavor()));
}

TEST(SnippetExpansionLeaseRecordTest, DecodingNeedsTheFourKeysWithTheirTypes) {
  struct Case {
    const char* text;
    bool decodes;
  };
  for (const auto& c : {
           Case{R"({"pid":12,"bundleId":"a","flavor":"Production","acquiredAt":1.5})", true},
           Case{R"({"acquiredAt":1.5,"flavor":"Staging","extra":[1],"bundleId":"a","pid":12})", true},
           Case{R"({"pid":12,"bundleId":"a","flavor":"Production","acquiredAt":2})", true},
           Case{R"({"pid":2147483647,"bundleId":"a","flavor":"Production","acquiredAt":1})", true},
           Case{R"({"pid":2147483648,"bundleId":"a","flavor":"Production","acquiredAt":1})", false},
           Case{R"({"pid":1e30,"bundleId":"a","flavor":"Production","acquiredAt":1})", false},
           Case{R"({"pid":1.5,"bundleId":"a","flavor":"Production","acquiredAt":1})", false},
           Case{R"({"pid":"12","bundleId":"a","flavor":"Production","acquiredAt":1})", false},
           Case{R"({"bundleId":"a","flavor":"Production","acquiredAt":1})", false},
           Case{R"({"pid":12,"bundleId":"a","flavor":"Production"})", false},
           Case{R"({"pid":12,"bundleId":3,"flavor":"Production","acquiredAt":1})", false},
           Case{R"([12,"a","Production",1])", false},
           Case{"", false},
           Case{"{", false},
       }) {
    EXPECT_EQ(Lease::decodeHolder(c.text).has_value(), c.decodes) << c.text;
  }
}

TEST(SnippetExpansionLeaseLevelTest, BundleIdentifiersAndFlavorsGiveTheirLevels) {
  EXPECT_EQ(Lease::level("com.tolvane.macos"), Level::production);
  EXPECT_EQ(Lease::level("com.tolvane.macos.debug"), Level::development);
  EXPECT_EQ(Lease::level("com.tolvane.macos.internal"), Level::internal);
  EXPECT_EQ(Lease::level("com.tolvane-m.macos"), Level::production);
  EXPECT_EQ(Lease::level("com.tolvane-m.macos.development"), Level::development);
  EXPECT_EQ(Lease::level("com.tolvane-m.macos.internal"), Level::internal);
  EXPECT_EQ(Lease::level("com.tolvane-m.macos.staging"), Level::production);
  EXPECT_EQ(Lease::level("com.tolvane.macos.staging"), std::nullopt);
  EXPECT_EQ(Lease::level("com.apple.TextEdit"), std::nullopt);
  EXPECT_EQ(Lease::level(BuildFlavor::staging), Level::production);
  EXPECT_EQ(Lease::level(BuildFlavor::production), Level::production);
  EXPECT_EQ(Lease::level(BuildFlavor::internal), Level::internal);
  EXPECT_EQ(Lease::level(BuildFlavor::development), Level::development);
  EXPECT_EQ(Lease::lockFileName(Level::development), "SnippetExpansion.Development.lock");
  EXPECT_EQ(Lease::lockFileName(Level::internal), "SnippetExpansion.Internal.lock");
  EXPECT_EQ(Lease::lockFileName(Level::production), "SnippetExpansion.Production.lock");
}

TEST(SnippetExpansionLeaseLevelTest, IsHolderMatchesThePidOrWithoutARecordAnEditionOfTheLevel) {
  auto app = [](pid_t pid, std::optional<std::string> bundle) {
    AppKit::NSRunningApplication application;
    application.processIdentifier = pid;
    application.bundleIdentifier = std::move(bundle);
    return std::optional(application);
  };
  Lease::Holder holder{40, "com.tolvane.macos", "Production", 1};
  const pid_t self = 10;
  struct Case {
    std::optional<AppKit::NSRunningApplication> application;
    std::optional<Lease::Holder> holder;
    bool expected;
  };
  for (const auto& c : {
           Case{app(40, "anything"), holder, true},
           Case{app(41, "com.tolvane.macos"), holder, false},
           Case{app(10, "com.tolvane.macos"), Lease::Holder{10, "x", "Production", 1}, false},
           Case{app(50, "com.tolvane.macos"), std::nullopt, true},
           Case{app(50, "com.tolvane-m.macos.staging"), std::nullopt, true},
           Case{app(50, "com.tolvane-m.macos.development"), std::nullopt, false},
           Case{app(50, "com.apple.TextEdit"), std::nullopt, false},
           Case{app(50, std::nullopt), std::nullopt, false},
           Case{app(10, "com.tolvane.macos"), std::nullopt, false},
           Case{std::nullopt, holder, false},
       }) {
    EXPECT_EQ(Lease::isHolder(c.application, c.holder, self, Level::production), c.expected);
  }
}

}  // namespace
}  // namespace tolvane
