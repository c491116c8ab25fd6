#include "TolvaneDesktopApp/BackendHost/PlatformHardwareIdentifiers.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "FileSystemTestSupport.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using Source = std::function<std::optional<std::string>()>;

Source gives(std::optional<std::string> value) {
  return [value] { return value; };
}

TEST(PlatformHardwareIdentifiersTest, ThePairIsWholeOrAbsent) {
  struct Case {
    const char* name;
    std::optional<std::string> serial;
    std::optional<std::string> uuid;
    std::optional<HardwareIdentifiers> expected;
  };
  const std::vector<Case> cases{
      {"both", "C02XK0AAJG5J", "4A3F0C2E-1B2D-4C5E-8F90-A1B2C3D4E5F6",
       HardwareIdentifiers{"4A3F0C2E-1B2D-4C5E-8F90-A1B2C3D4E5F6", "C02XK0AAJG5J"}},
      {"a serial without a UUID", "C02XK0AAJG5J", std::nullopt, std::nullopt},
      {"a UUID without a serial", std::nullopt, "4A3F0C2E-1B2D-4C5E-8F90-A1B2C3D4E5F6", std::nullopt},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(platformHardwareIdentifiers(HardwareIdentifierSources{gives(test.serial), gives(test.uuid)}),
              test.expected);
  }
}

TEST(PlatformHardwareIdentifiersTest, TheSerialIsTheFilesFirstLineTrimmed) {
  testing::TemporaryFolder folder("serial");
  struct Case {
    const char* content;
    std::optional<std::string> serial;
  };
  const std::vector<Case> cases{
      {"C02XK0AAJG5J\n", "C02XK0AAJG5J"},
      {"  Serial 7 \t\nsecond line\n", "Serial 7"},
      {"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.content);
    testing::writeFile(folder / "product_serial", test.content);
    EXPECT_EQ(HardwareIdentifierSources::readProductSerial(folder / "product_serial"), test.serial);
  }
  EXPECT_EQ(HardwareIdentifierSources::readProductSerial(folder / "missing"), std::nullopt);
  // Only so much of a file is read.
  testing::writeFile(folder / "product_serial", std::string(1000, 'S'));
  EXPECT_EQ(HardwareIdentifierSources::readProductSerial(folder / "product_serial"), std::string(256, 'S'));
}

TEST(PlatformHardwareIdentifiersTest, TheMachineUUIDIsStableAndNotTheRawMachineId) {
  auto first = HardwareIdentifierSources::machineAppSpecificUUID();
  if (!first) GTEST_SKIP() << "this machine has no machine id";
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << *first;
  EXPECT_EQ(HardwareIdentifierSources::machineAppSpecificUUID(), first);
  std::string compact;
  for (char character : *first) {
    if (character != '-') compact += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  std::ifstream machineId("/etc/machine-id");
  std::string raw;
  std::getline(machineId, raw);
  EXPECT_NE(compact, raw);
}

// DMI's serial is readable by root only: a normal user gets no pair.
TEST(PlatformHardwareIdentifiersDeathTest, AUserWhoCannotReadTheSerialGetsNothing) {
  testing::TemporaryFolder folder("serial");
  auto serial = folder / "product_serial";
  testing::writeFile(serial, "C02XK0AAJG5J\n");
  std::filesystem::permissions(serial, std::filesystem::perms::owner_read);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          // Become a normal user, as the application runs.
          const passwd* nobody = ::getpwnam("nobody");
          if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) std::_Exit(2);
        } else {
          std::filesystem::permissions(serial, std::filesystem::perms::none);
        }
        auto pair = platformHardwareIdentifiers(HardwareIdentifierSources{
            [serial] { return HardwareIdentifierSources::readProductSerial(serial); },
            [] { return std::optional<std::string>("4A3F0C2E-1B2D-4C5E-8F90-A1B2C3D4E5F6"); }});
        std::_Exit(pair ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane
