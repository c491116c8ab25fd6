/*
 * Creates two temporary folders from one prefix, fills the first with nested content and checks on
 * disk their names, access mode and removal at scope end.
 */
#include "TolvaneKitTesting/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TemporaryFolder;

TEST(TemporaryFolderTest, IsPrivateUniqueAndGoesWithEverythingInIt) {
  // Declared outside the inner block so that the path can still be checked after the folder's
  // destructor has run.
  fs::path kept;
  {
    TemporaryFolder folder("tolvane-folder-test");
    TemporaryFolder other("tolvane-folder-test");
    kept = folder.path();
    EXPECT_NE(folder.path(), other.path());
    EXPECT_EQ(folder.path().parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(folder.path().filename().string().starts_with("tolvane-folder-test-"));
    // lstat does not follow links, so a symbolic link to a directory would fail the directory
    // check.
    struct stat info {};
    ASSERT_EQ(::lstat(folder.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fs::create_directories(folder / "nested/deeper");
    std::ofstream(folder / "nested/deeper/file.txt") << "text";
    EXPECT_EQ(folder / "nested", folder.path() / "nested");
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
