/*
 * Tests the file-backed keychain against a real temporary folder, and the random byte source on
 * its own. The keychain tests share a fixture that names a folder but does not create it, so some
 * let the service make it while others first plant a broken file, a link or a FIFO there. They
 * check the returned statuses and then what is left on disk, since a refused call must also leave
 * the planted entry as it was.
 */
#include "Security/FileKeychainService.hpp"
#include "Security/SecRandom.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using Security::FileKeychainService;
using Security::GenericPasswordItem;
using Security::ItemAttributes;

// The two items differ only in the first field, set here and empty in `kLegacy`, so a lookup that
// ignored it would mix them up.
const GenericPasswordItem kShared{"team.com.tolvane.shared", "com.tolvane.macos", "database_key"};
const GenericPasswordItem kLegacy{std::nullopt, "com.tolvane.macos", "database_key"};

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  // `lstat` reports on the entry itself, so a link would show its own mode and not its target's.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class FileKeychainServiceTest : public ::testing::Test {
 protected:
  tolvane::testing::TemporaryFolder temporary_{"tolvane-keychain"};
  // Built from `temporary_`, so it must stay declared after it. Neither "data" nor "keychains"
  // exists when a test begins.
  std::filesystem::path folder_ = temporary_ / "data" / "keychains";
};

TEST_F(FileKeychainServiceTest, AddReadAndUpdateKeepTheStoresApart) {
  FileKeychainService keychain(folder_);
  EXPECT_EQ(keychain.copyMatching(kShared).status, Security::errSecItemNotFound);
  EXPECT_EQ(keychain.update(kShared, Foundation::Data::fromString("x")), Security::errSecItemNotFound);

  ASSERT_EQ(keychain.add(kShared, Foundation::Data::fromString("first"), ItemAttributes{}), Security::errSecSuccess);
  // The refused add must not change the value either, but the update below overwrites it, so only
  // the status is checked here.
  EXPECT_EQ(keychain.add(kShared, Foundation::Data::fromString("again"), ItemAttributes{}),
            Security::errSecDuplicateItem);
  EXPECT_EQ(keychain.copyMatching(kLegacy).status, Security::errSecItemNotFound);

  ASSERT_EQ(keychain.update(kShared, Foundation::Data::fromString("second")), Security::errSecSuccess);
  auto read = keychain.copyMatching(kShared);
  EXPECT_EQ(read.status, Security::errSecSuccess);
  EXPECT_EQ(read.data, Foundation::Data::fromString("second"));
}

TEST_F(FileKeychainServiceTest, ItemsOutliveTheObjectAndKeepAnyBytes) {
  // Not valid UTF-8 and with a zero byte inside, so storing the value as plain text or as a C
  // string would damage it.
  Foundation::Data notText{0xFF, 0x00, 0xC3, 0x28};
  ASSERT_EQ(FileKeychainService(folder_).add(kLegacy, notText, ItemAttributes{}), Security::errSecSuccess);
  // A second object reads the item, so the value can only come from the file.
  EXPECT_EQ(FileKeychainService(folder_).copyMatching(kLegacy).data, notText);
}

TEST_F(FileKeychainServiceTest, FolderAndFileArePrivate) {
  FileKeychainService keychain(folder_);
  ASSERT_EQ(keychain.add(kShared, Foundation::Data::fromString("secret"), ItemAttributes{}), Security::errSecSuccess);
  EXPECT_EQ(modeOf(folder_), 0700u);
  // The service had to create this parent too, and it must be as private as the folder itself.
  EXPECT_EQ(modeOf(temporary_ / "data"), 0700u);
  EXPECT_EQ(modeOf(folder_ / FileKeychainService::kFileName), 0600u);
  // Only the file: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(FileKeychainServiceTest, AnUnreadableFileFailsEveryCallAndIsNotWrittenOver) {
  std::filesystem::create_directories(folder_);
  auto file = folder_ / FileKeychainService::kFileName;
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // service reads it.
  std::ofstream(file) << "{not json";
  FileKeychainService keychain(folder_);
  EXPECT_EQ(keychain.copyMatching(kShared).status, Security::errSecDecode);
  EXPECT_EQ(keychain.add(kShared, Foundation::Data::fromString("new"), ItemAttributes{}), Security::errSecDecode);
  EXPECT_EQ(keychain.update(kShared, Foundation::Data::fromString("new")), Security::errSecDecode);
  // A service that took the broken file for an empty store would have replaced it on `add`.
  EXPECT_EQ(contents(file), "{not json");
}

TEST_F(FileKeychainServiceTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  std::filesystem::create_directories(folder_);
  auto elsewhere = temporary_ / "elsewhere.json";
  // The target is a valid, empty JSON list, so a service that followed the link would find nothing
  // wrong with its content.
  std::ofstream(elsewhere) << "[]";
  std::filesystem::create_symlink(elsewhere, folder_ / FileKeychainService::kFileName);
  FileKeychainService keychain(folder_);
  EXPECT_NE(keychain.copyMatching(kShared).status, Security::errSecSuccess);
  EXPECT_NE(keychain.add(kShared, Foundation::Data::fromString("new"), ItemAttributes{}), Security::errSecSuccess);
  EXPECT_EQ(contents(elsewhere), "[]");
}

TEST_F(FileKeychainServiceTest, AFifoInPlaceOfTheFileFailsEveryCallWithoutBlocking) {
  std::filesystem::create_directories(folder_);
  auto file = folder_ / FileKeychainService::kFileName;
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  FileKeychainService keychain(folder_);
  std::vector<Security::OSStatus> statuses;
  tolvane::testing::Event returned;
  // The calls run on their own thread because opening a FIFO for reading can block until a writer
  // comes. The main thread reads `statuses` only after the join.
  std::thread thread([&] {
    statuses.push_back(keychain.copyMatching(kShared).status);
    statuses.push_back(keychain.add(kShared, Foundation::Data::fromString("new"), ItemAttributes{}));
    statuses.push_back(keychain.update(kShared, Foundation::Data::fromString("new")));
    returned.notify();
  });
  bool inTime = returned.wait();
  // A call blocked in opening the FIFO is let go by opening its other end,
  // so that the test fails instead of hanging.
  while (!returned.wait(std::chrono::milliseconds(100))) {
    // With `O_NONBLOCK` this open fails at once while no reader waits, and the loop tries again.
    // Three blocked calls would need up to three rounds.
    int end = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (end >= 0) ::close(end);
  }
  thread.join();
  EXPECT_TRUE(inTime);
  std::vector<Security::OSStatus> expected(3, Security::errSecDecode);
  EXPECT_EQ(statuses, expected);
  // The FIFO must still be there: a write that renamed a new file into place would have replaced
  // it.
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo);
}

TEST(SecRandomTest, FillsTheBuffer) {
  std::uint8_t first[32] = {};
  // Both buffers start as zeros, so a function that reported success without writing would leave
  // them equal and fail the test.
  std::uint8_t second[32] = {};
  ASSERT_EQ(Security::SecRandomCopyBytes(sizeof first, first), Security::errSecSuccess);
  ASSERT_EQ(Security::SecRandomCopyBytes(sizeof second, second), Security::errSecSuccess);
  // Two draws of 256 bits are equal with a chance of 2^-256.
  EXPECT_NE(std::string(std::begin(first), std::end(first)), std::string(std::begin(second), std::end(second)));
}

}  // namespace
