// The operating system's names and versions, and the emulation of
// development builds.
#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

struct NameCase {
  std::int64_t major;
  std::int64_t minor;
  std::string name;
};

TEST(OperatingSystemName, FollowsTheMacOSNameTable) {
  const std::vector<NameCase> cases = {
      {9, 0, "Unknown"},
      {10, 13, "Unknown"},
      {10, 14, "Mojave"},
      {10, 15, "Catalina"},
      {10, 16, "Big Sur"},
      {11, 7, "Big Sur"},
      {12, 0, "Monterey"},
      {13, 1, "Ventura"},
      {14, 0, "Sonoma"},
      {15, 3, "Sequoia"},
      {16, 0, "Tahoe"},
      {17, 0, "[Unreleased] macOS 17"},
      {25, 0, "[Unreleased] macOS 25"},
      {26, 2, "Tahoe"},
      {27, 0, "[Unreleased] macOS 27"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(macOSName(testCase.major, testCase.minor), testCase.name) << testCase.major << "." << testCase.minor;
  }
}

TEST(OperatingSystemName, AMacOSSystemGivesItsVersionAndName) {
  auto facts = OperatingSystemFacts::macOS(26, 2, 1);
  EXPECT_EQ(operatingSystemVersionString(facts, std::nullopt), "26.2.1");
  EXPECT_EQ(operatingSystemName(facts, std::nullopt), "Tahoe");
  EXPECT_EQ(facts.systemName, "macOS");
}

TEST(OperatingSystemName, ALinuxSystemGivesItsDistributionsVersionAndName) {
  auto facts = OperatingSystemFacts::fromOSRelease(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n# comment\n"
      "ID=debian\n",
      "6.1.0", "x64");
  EXPECT_EQ(facts, (OperatingSystemFacts{"Linux", "12", "Debian GNU/Linux 12 (bookworm)", "x64"}));
  // A rolling release without a version, and a file with only a name.
  auto rolling = OperatingSystemFacts::fromOSRelease("NAME='Arch Linux'\nBUILD_ID=rolling\n", "6.9.1", "arm64");
  EXPECT_EQ(rolling, (OperatingSystemFacts{"Linux", "6.9.1", "Arch Linux", "arm64"}));
  EXPECT_EQ(OperatingSystemFacts::fromOSRelease("", "6.1.0", "x64").name, "Linux");
}

TEST(OperatingSystemName, AnEmulationReplacesVersionAndNameButNotTheRealVersion) {
  auto facts = OperatingSystemFacts::macOS(26, 2, 1);
  auto windows = EmulatedOS::windows(10);
  EXPECT_EQ(operatingSystemVersionString(facts, windows), "10.0.0.0");
  EXPECT_EQ(operatingSystemName(facts, windows), "Windows 10");
  EXPECT_EQ(realOperatingSystemVersionString(facts), "26.2.1");
  EXPECT_EQ(operatingSystemVersionString(facts, EmulatedOS::macOS(15)), "15.0.0");
  EXPECT_EQ(operatingSystemName(facts, EmulatedOS::macOS(15)), "macOS 15");
}

class EmulatedOSTest : public ::testing::Test {
 protected:
  void writeFile(BuildFlavor flavor, const std::string& text) const {
    auto folder = EmulatedOS::configurationDirectory(flavor, home_.path());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ".emulated-os") << text;
  }
  std::optional<EmulatedOS> read(BuildFlavor flavor) const { return EmulatedOS::read(flavor, home_.path()); }

  testing::TemporaryFolder home_{"emulated-os"};
};

TEST_F(EmulatedOSTest, TheFileOfADevelopmentBuildIsHonoured) {
  EXPECT_EQ(EmulatedOS::configurationDirectory(BuildFlavor::development, "/home/ada"),
            "/home/ada/.config/tolvane-m-development");
  struct Case {
    std::string file;
    std::optional<EmulatedOS> emulated;
  };
  const std::vector<Case> cases = {
      {R"({"type": "macOS", "version": 15})", EmulatedOS::macOS(15)},
      {R"({"version": 10, "type": "windows", "extra": true})", EmulatedOS::windows(10)},
      {R"({"type": "linux", "version": 6})", std::nullopt},
      {R"({"type": "MacOS", "version": 15})", std::nullopt},
      {R"({"type": "macOS", "version": 15.5})", std::nullopt},
      {R"({"type": "macOS", "version": "15"})", std::nullopt},
      {R"({"type": "macOS"})", std::nullopt},
      {R"({"type": "macOS", "version": 15)", std::nullopt},
  };
  for (const auto& testCase : cases) {
    writeFile(BuildFlavor::development, testCase.file);
    EXPECT_EQ(read(BuildFlavor::development), testCase.emulated) << testCase.file;
  }
  std::filesystem::remove(EmulatedOS::configurationDirectory(BuildFlavor::development, home_.path()) / ".emulated-os");
  EXPECT_EQ(read(BuildFlavor::development), std::nullopt);
}

TEST_F(EmulatedOSTest, OtherBuildsNeverEmulate) {
  for (auto flavor : {BuildFlavor::internal, BuildFlavor::staging, BuildFlavor::production}) {
    writeFile(flavor, R"({"type": "windows", "version": 10})");
    EXPECT_EQ(read(flavor), std::nullopt);
  }
}

TEST_F(EmulatedOSTest, EncodingWritesTheTypeFirst) {
  EXPECT_EQ(JSONEncoder().encode(EmulatedOS::windows(10)), R"({"type":"windows","version":10})");
}

}  // namespace
}  // namespace tolvane
