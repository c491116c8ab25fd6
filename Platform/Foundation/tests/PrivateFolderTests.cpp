// A program's own folders: missing ones are made private, existing ones
// are made private, and a link, a file or another user's folder in the
// place of one is refused with the path that failed, never followed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

unsigned privateFolderMode(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777U;
}

// The error `open` throws, or an error of domain "none" when it throws none.
Foundation::NSError privateFolderFailure(const std::function<void()>& open) {
  try {
    open();
  } catch (const Foundation::NSError& error) {
    return error;
  }
  return Foundation::NSError("none", 0);
}

std::string privateFolderErrorPath(const Foundation::NSError& error) {
  auto found = error.userInfo().find(Foundation::NSFilePathErrorKey);
  if (found == error.userInfo().end() || found->second.text() == nullptr) return {};
  return *found->second.text();
}

TEST(PrivateFolderTest, MakesMissingFoldersAndMakesTheOwnedOnesPrivate) {
  tolvane::testing::TemporaryFolder root("tolvane-private-folder");
  // An outer folder the user made open stays as it is; an owned one that
  // exists already is made private.
  std::filesystem::create_directories(root / "home" / "app");
  ::chmod((root / "home").c_str(), 0755);
  ::chmod((root / "home" / "app").c_str(), 0755);
  auto folder = Foundation::openPrivateFolder((root / "home" / "app" / "logs" / "today").string(), 3);
  ASSERT_TRUE(folder);
  EXPECT_EQ(privateFolderMode(root / "home"), 0755U);
  for (const char* owned : {"home/app", "home/app/logs", "home/app/logs/today"}) {
    EXPECT_EQ(privateFolderMode(root / owned), 0700U) << owned;
  }
  // The descriptor is the innermost folder's.
  ASSERT_EQ(::mkdirat(folder.get(), "inside", 0700), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root / "home" / "app" / "logs" / "today" / "inside"));
  // Missing parents above the owned ones are made too, private.
  auto deep = Foundation::openPrivateFolder((root / "a" / "b" / "c").string(), 1);
  ASSERT_TRUE(deep);
  EXPECT_EQ(privateFolderMode(root / "a" / "b"), 0700U);
}

TEST(PrivateFolderTest, ALinkAboveTheOwnedFoldersIsFollowed) {
  tolvane::testing::TemporaryFolder root("tolvane-private-folder");
  std::filesystem::create_directory(root / "real-caches");
  std::filesystem::create_directory_symlink(root / "real-caches", root / "caches");
  auto folder = Foundation::openPrivateFolder((root / "caches" / "app").string(), 1);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::is_directory(root / "real-caches" / "app"));
}

TEST(PrivateFolderTest, WhatCannotBeMadePrivateIsRefusedWithItsPath) {
  tolvane::testing::TemporaryFolder root("tolvane-private-folder");
  std::filesystem::create_directory(root / "elsewhere");
  ::chmod((root / "elsewhere").c_str(), 0755);
  std::filesystem::create_directory(root / "app");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "app" / "linked");
  std::ofstream(root / "app" / "file") << "x";
  std::filesystem::create_directory(root / "app" / "foreign");
  ASSERT_EQ(::chown((root / "app" / "foreign").c_str(), ::geteuid() == 0 ? 4242 : ::geteuid(), -1), 0);
  // Ours, but shared the way the temporary folder is.
  std::filesystem::create_directory(root / "app" / "shared");
  ::chmod((root / "app" / "shared").c_str(), 01777);
  struct Case {
    std::string path;
    std::size_t owned;
    std::int64_t code;
    std::string failing;
  };
  const std::string app = (root / "app").string();
  std::vector<Case> cases{
      {app + "/linked", 1, ENOTDIR, app + "/linked"},
      {app + "/linked/inner", 2, ENOTDIR, app + "/linked"},
      {app + "/file", 1, ENOTDIR, app + "/file"},
      {app + "/./x", 2, EINVAL, app + "/./x"},
      {app + "/../x", 2, EINVAL, app + "/../x"},
      {"", 1, EINVAL, ""},
      {app + "/missing-parent/x", 0, 0, ""},
      {app + "/shared", 1, EPERM, app + "/shared"},
      {app + "/shared/inner", 2, EPERM, app + "/shared"},
      {app + "/shared/inner", 1, 0, ""},
  };
  if (::geteuid() == 0) cases.push_back({app + "/foreign", 1, EPERM, app + "/foreign"});
  for (const auto& each : cases) {
    auto error = privateFolderFailure([&] { (void)Foundation::openPrivateFolder(each.path, each.owned); });
    if (each.code == 0) {
      EXPECT_EQ(error.domain(), "none") << each.path;
      continue;
    }
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain") << each.path;
    EXPECT_EQ(error.code(), each.code) << each.path;
    EXPECT_EQ(privateFolderErrorPath(error), each.failing) << each.path;
  }
  // Nothing was made or changed through the link.
  EXPECT_EQ(privateFolderMode(root / "elsewhere"), 0755U);
  EXPECT_FALSE(std::filesystem::exists(root / "elsewhere" / "inner"));
  // The shared folder keeps its mode; below it, the caller's own is made.
  EXPECT_EQ(std::filesystem::status(root / "app" / "shared").permissions() & std::filesystem::perms::mask,
            std::filesystem::perms(01777));
  EXPECT_EQ(privateFolderMode(root / "app" / "shared" / "inner"), 0700U);
}

TEST(PrivateFolderTest, AChildFolderIsMadeRelativeToItsOpenParent) {
  tolvane::testing::TemporaryFolder root("tolvane-private-folder");
  auto parent = Foundation::openPrivateFolder((root / "data").string(), 1);
  auto child = Foundation::openPrivateChildFolder(parent.get(), "node", "data/node");
  ASSERT_TRUE(child);
  EXPECT_EQ(privateFolderMode(root / "data" / "node"), 0700U);
  std::filesystem::create_directory_symlink(root.path(), root / "data" / "link");
  auto error =
      privateFolderFailure([&] { (void)Foundation::openPrivateChildFolder(parent.get(), "link", "data/link"); });
  EXPECT_EQ(error.code(), ENOTDIR);
  EXPECT_EQ(privateFolderErrorPath(error), "data/link");
}

}  // namespace
