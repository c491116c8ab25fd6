// Moving items to the home Trash: renamed into "files" with their info
// file, a taken name numbered, failures reported with the platform's file
// error and nothing left behind, never a copy across file systems.
#include "Foundation/FileManager.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

namespace fs = std::filesystem;
using Foundation::URL;

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Gives each test its own temporary folder, with "work" for the items to be trashed and "data" as
// the user's data folder. Because XDG_DATA_HOME points to "data", the real Trash of whoever runs
// the tests stays untouched.
class TrashItemTest : public ::testing::Test {
 protected:
  // Writes a file under "work", creating its folders, and returns its path. The mode is set after
  // writing, so the process's umask can't change it; the default is 0640. The unnamed stream
  // closes at the end of its statement, so the text is on disk before the mode changes.
  fs::path make(const std::string& name, const std::string& text = "x",
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read) {
    auto path = folder_.path() / "work" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    return path;
  }
  fs::path trash() const { return folder_.path() / "data" / "Trash"; }
  // Returns the error that trashItem throws. If nothing is thrown, the domain "none" and code 0
  // make the caller's check on the error fail.
  static Foundation::NSError failure(const URL& url) {
    try {
      Foundation::FileManager::trashItem(url);
    } catch (const Foundation::NSError& error) {
      return error;
    }
    return Foundation::NSError("none", 0);
  }

  // Must stay declared before data_, whose initialiser reads this path. Members are destroyed in
  // reverse order, so the environment object also goes before the folder does.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment data_{"XDG_DATA_HOME", (folder_.path() / "data").c_str()};
};

TEST_F(TrashItemTest, AMovedFileIsUnderFilesWithItsInfoAndKeepsItsMode) {
  // The space and percent sign must stay as they are in the file name under "files", yet be
  // escaped in the path inside the info file.
  auto item = make("a b%.txt", "kept");
  auto moved = Foundation::FileManager::trashItem(URL::fileURL(item.string()));

  EXPECT_FALSE(fs::exists(item));
  auto inTrash = trash() / "files" / "a b%.txt";
  EXPECT_EQ(moved, URL::fileURL(inTrash.string()));
  EXPECT_EQ(contentsOf(inTrash), "kept");
  struct stat facts {};
  ASSERT_EQ(::stat(inTrash.c_str(), &facts), 0);
  // The mask drops the file type bits and keeps the permissions, including the set-id and sticky
  // bits.
  EXPECT_EQ(facts.st_mode & 07777U, 0640U);
  auto info = contentsOf(trash() / "info" / "a b%.txt.trashinfo");
  auto expectedPath = Foundation::FileManager::trashInfoEncodedPath(item.string());
  // The expected path comes from the same encoder that is used for the info file, so the escapes
  // are pinned here on their own.
  EXPECT_NE(expectedPath.find("a%20b%25.txt"), std::string::npos) << expectedPath;
  // Dots in the path are escaped because a bare dot in a regular expression matches any character.
  // The deletion time isn't known beforehand, so just its shape is checked.
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[Trash Info\\]\nPath=" + std::regex_replace(expectedPath, std::regex("[.]"), "\\.") +
                       "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
      << info;
  // The Trash is the user's own.
  ASSERT_EQ(::stat(trash().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777U, 0700U);
}

TEST_F(TrashItemTest, ATakenNameGetsANumberBeforeItsExtension) {
  struct Case {
    std::string name;
    std::string second;
    std::string third;
  };
  // The number goes before the extension and starts at 2. The leading dot of ".hidden" starts no
  // extension, so there the number goes at the end.
  for (const auto& [name, second, third] : {Case{"a.txt", "a 2.txt", "a 3.txt"}, Case{"notes", "notes 2", "notes 3"},
                                            Case{".hidden", ".hidden 2", ".hidden 3"}}) {
    // Each round makes the file anew, since the previous one was moved away, and writes the round
    // as its text. The contents then show which item got which name, and that no earlier item was
    // overwritten.
    for (int round = 0; round < 3; ++round) {
      Foundation::FileManager::trashItem(URL::fileURL(make(name, std::to_string(round)).string()));
    }
    EXPECT_EQ(contentsOf(trash() / "files" / name), "0") << name;
    EXPECT_EQ(contentsOf(trash() / "files" / second), "1") << name;
    EXPECT_EQ(contentsOf(trash() / "files" / third), "2") << name;
    EXPECT_TRUE(fs::exists(trash() / "info" / (third + ".trashinfo"))) << name;
  }
}

TEST_F(TrashItemTest, AFolderMovesWhole) {
  auto item = make("folder/inner.txt").parent_path();
  // The trailing slash must not be taken as an empty last name: the item still arrives as
  // "folder", and the URL returned is again a folder URL.
  auto moved = Foundation::FileManager::trashItem(URL::fileURL(item.string() + "/", true));
  EXPECT_EQ(moved, URL::fileURL((trash() / "files" / "folder").string(), true));
  EXPECT_TRUE(fs::exists(trash() / "files" / "folder" / "inner.txt"));
}

TEST_F(TrashItemTest, AMissingItemFailsWithTheFileErrorAndLeavesNothing) {
  auto missing = folder_.path() / "work" / "missing.txt";
  auto error = failure(URL::fileURL(missing.string()));
  EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
  EXPECT_EQ(error.code(), ENOENT);
  // An info file left behind would describe an item that isn't in the Trash.
  EXPECT_FALSE(fs::exists(trash() / "info" / "missing.txt.trashinfo"));
}

TEST_F(TrashItemTest, AnItemOnAnotherFileSystemIsNeitherCopiedNorDeleted) {
  struct stat here {};
  struct stat shm {};
  // The test needs a second device, because a rename fails with EXDEV just when source and target
  // are on different file systems.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps runs at the same time from sharing this file, which lies outside the
  // temporary folder.
  auto item = fs::path("/dev/shm") / ("tolvane-trash-test-" + std::to_string(::getpid()));
  std::ofstream(item) << "stays";
  auto error = failure(URL::fileURL(item.string()));
  EXPECT_EQ(error.code(), EXDEV);
  EXPECT_EQ(contentsOf(item), "stays");
  // No info file may remain. is_empty throws when the folder doesn't exist, so this also expects
  // "info" to have been created.
  EXPECT_TRUE(fs::is_empty(trash() / "info"));
  // The fixture's folder doesn't cover this item, so the test removes it itself.
  fs::remove(item);
}

TEST_F(TrashItemTest, ALinkInThePlaceOfTheTrashIsRefusedNotFollowed) {
  auto target = folder_.path() / "elsewhere";
  fs::create_directories(target);
  // Creates just the folder above the Trash, leaving the name free for the link.
  fs::create_directories(trash().parent_path());
  fs::create_directory_symlink(target, trash());
  auto item = make("a.txt");
  auto error = failure(URL::fileURL(item.string()));
  EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
  EXPECT_TRUE(fs::exists(item));
  // Checks that no "files" or "info" folder was created through the link either.
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(TrashInfoEncodingTest, EveryByteButTheUnreservedOnesAndSlashIsEscaped) {
  // Escaping works on UTF-8 bytes, so ü becomes two escapes, %C3%BC. The percent sign is itself
  // escaped, which keeps the text reversible.
  EXPECT_EQ(Foundation::FileManager::trashInfoEncodedPath("/a b/ü%~_.-Z9"), "/a%20b/%C3%BC%25~_.-Z9");
}

}  // namespace

namespace {

TEST(IsApplicationTest, OnlyABundleFolderOfPackageTypeAPPLIsAnApplication) {
  tolvane::testing::TemporaryFolder folder;
  // Builds a minimal bundle folder whose property list carries the given package type, and returns
  // its path for the case table.
  auto bundle = [&](const std::string& name, const std::string& type) {
    auto contents = folder.path() / name / "Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundlePackageType</key><string>"
        << type << "</string><key>CFBundleIdentifier</key><string>com.example.x</string></dict></plist>\n";
    return (folder.path() / name).string();
  };
  std::filesystem::create_directories(folder.path() / "Plain");
  std::ofstream(folder.path() / "file.txt") << "x";
  struct Case {
    std::string path;
    bool application;
  };
  for (const auto& [path, application] :
       {Case{bundle("Editor.app", "APPL"), true}, Case{bundle("Plugin.bundle", "BNDL"), false},
        Case{(folder.path() / "Plain").string(), false}, Case{(folder.path() / "file.txt").string(), false}}) {
    // The URL is marked as a folder even for file.txt, so the answer has to come from what is on
    // disk.
    EXPECT_EQ(Foundation::FileManager::isApplication(Foundation::URL::fileURL(path, true)), application) << path;
  }
  // A missing item throws instead of counting as "not an application", so callers can tell the two
  // apart.
  EXPECT_THROW(Foundation::FileManager::isApplication(Foundation::URL::fileURL((folder.path() / "none.app").string())),
               Foundation::NSError);
}

}  // namespace
