#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"

namespace {

namespace fs = std::filesystem;
using tolvane::NSFileManager::isBundleInstallDirectoryWritable;
using tolvane::NSFileManager::isBundleReplaceable;
using tolvane::NSFileManager::replaceBundle;

// The unprivileged user the checks run as when the tests run as root, for
// whom permissions apply.
constexpr uid_t kNobody = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

// Runs `check` on a thread of its own whose credentials are those of an
// unprivileged user when the tests run as root (the system calls change
// only the calling thread's credentials), else as this process.
template <class T>
T asUnprivileged(std::function<T()> check) {
  std::promise<T> answer;
  std::thread([&] {
    if (runningAsRoot()) {
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
          ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
        answer.set_exception(std::make_exception_ptr(std::runtime_error("cannot drop privileges")));
        return;
      }
    }
    try {
      answer.set_value(check());
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  }).join();
  return answer.get_future().get();
}

uid_t testUser() { return runningAsRoot() ? kNobody : ::geteuid(); }

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small bundle whose executable says which one it is.
void makeBundle(const fs::path& bundle, const std::string& marker) {
  writeFile(bundle / "Contents/Info.plist", "<plist/>");
  writeFile(bundle / "Contents/MacOS/Tolvane", marker);
  fs::create_directories(bundle / "Contents/Resources/deep/deeper");
  writeFile(bundle / "Contents/Resources/deep/deeper/file", marker + " resource");
  fs::create_symlink("../MacOS/Tolvane", bundle / "Contents/Resources/link");
}

void own(const fs::path& path, uid_t user) { ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path; }
void mode(const fs::path& path, mode_t bits) { ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path; }

Foundation::URL url(const fs::path& path) { return Foundation::URL::fileURL(path.string()); }

class NSFileManagerBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unprivileged user must reach the test's folders.
    own(folder_.path(), testUser());
  }
  void TearDown() override {
    // Everything open again, so the folder can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0700);
    }
  }
  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(NSFileManagerBundleTest, ReplaceableExactlyWhenTheFolderIsWritableAndTheBundleAbsentOrDeletable) {
  struct Case {
    const char* name;
    mode_t folderMode;
    bool folderOwnedByRoot;
    bool bundleExists;
    bool bundleOwnedByRoot;
    bool writable;
    bool replaceable;
  };
  // (writable, exists, deletable): a sticky folder lets only an entry's
  // owner (or the folder's) remove it.
  const std::vector<Case> table = {
      {"writable folder, nothing there", 0700, false, false, false, true, true},
      {"writable folder, own bundle", 0700, false, true, false, true, true},
      {"sticky folder, someone else's bundle", 01777, true, true, true, true, false},
      {"sticky folder, own bundle", 01777, true, true, false, true, true},
      {"sticky folder, nothing there", 01777, true, false, false, true, true},
      {"read-only folder, nothing there", 0500, false, false, false, false, false},
      {"read-only folder, own open bundle", 0500, false, true, false, false, false},
  };
  for (const auto& c : table) {
    if ((c.folderOwnedByRoot || c.bundleOwnedByRoot) && !runningAsRoot()) continue;  // needs a second user
    fs::path applications = folder_ / c.name;
    fs::create_directories(applications);
    fs::path bundle = applications / "Tolvane Ünïcode.app";
    if (c.bundleExists) {
      makeBundle(bundle, "old");
      own(bundle, c.bundleOwnedByRoot ? 0 : testUser());
      mode(bundle, 0777);
    }
    own(applications, c.folderOwnedByRoot ? 0 : testUser());
    mode(applications, c.folderMode);

    auto answers = asUnprivileged<std::pair<bool, bool>>([&] {
      return std::pair{isBundleInstallDirectoryWritable(url(bundle)), isBundleReplaceable(url(bundle))};
    });
    EXPECT_EQ(answers.first, c.writable) << c.name;
    EXPECT_EQ(answers.second, c.replaceable) << c.name;
  }
  EXPECT_FALSE(isBundleReplaceable(url(folder_ / "missing folder" / "Tolvane.app")));
  EXPECT_FALSE(isBundleInstallDirectoryWritable(url(folder_ / "missing folder" / "Tolvane.app")));
}

TEST_F(NSFileManagerBundleTest, ReplacingCopiesIntoAnEmptyPlaceAndKeepsTheSource) {
  fs::path source = folder_ / "staging area" / "Tolvane.app";
  fs::path target = folder_ / "Programme für alle" / "Tolvane.app";
  makeBundle(source, "new");
  fs::create_directories(target.parent_path());
  mode(source / "Contents/MacOS/Tolvane", 0755);

  replaceBundle(url(source), url(target));

  EXPECT_EQ(readFile(target / "Contents/MacOS/Tolvane"), "new");
  EXPECT_EQ(readFile(target / "Contents/Resources/deep/deeper/file"), "new resource");
  EXPECT_TRUE(fs::is_symlink(target / "Contents/Resources/link"));
  EXPECT_EQ(fs::read_symlink(target / "Contents/Resources/link"), "../MacOS/Tolvane");
  EXPECT_EQ(fs::status(target / "Contents/MacOS/Tolvane").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(readFile(source / "Contents/MacOS/Tolvane"), "new");
  // Nothing but the bundle was left in the target's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(NSFileManagerBundleTest, ReplacingPutsTheSourceInThePlaceOfTheOldBundle) {
  fs::path source = folder_ / "new one" / "Tolvane.app";
  fs::path target = folder_ / "Applications" / "Tolvane.app";
  makeBundle(source, "new");
  makeBundle(target, "old");
  writeFile(target / "Contents/only-in-old", "x");

  replaceBundle(url(source), url(target));

  EXPECT_EQ(readFile(target / "Contents/MacOS/Tolvane"), "new");
  EXPECT_FALSE(fs::exists(target / "Contents/only-in-old"));
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(NSFileManagerBundleTest, AFailedCopyLeavesNothingHalfWrittenAndTheSourceWhole) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs a second user for the unreadable file";
  fs::path source = folder_ / "staging" / "Tolvane.app";
  fs::path target = folder_ / "Applications" / "Tolvane.app";
  makeBundle(source, "new");
  writeFile(source / "Contents/zz-unreadable", "secret");
  fs::create_directories(target.parent_path());
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) own(entry.path(), kNobody);
  // The copy fails in the middle, at a file it may not read.
  own(source / "Contents/zz-unreadable", 0);
  mode(source / "Contents/zz-unreadable", 0600);

  auto error = asUnprivileged<std::string>([&]() -> std::string {
    try {
      replaceBundle(url(source), url(target));
      return "";
    } catch (const Foundation::NSError& failure) {
      return failure.domain() + " " + std::to_string(failure.code());
    }
  });
  EXPECT_EQ(error, "NSPOSIXErrorDomain " + std::to_string(EACCES));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 0);
  EXPECT_EQ(readFile(source / "Contents/MacOS/Tolvane"), "new");
}

TEST_F(NSFileManagerBundleTest, ARefusedExchangeLeavesTheOldBundleWhole) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs a second user for the read-only folder";
  fs::path source = folder_ / "staging" / "Tolvane.app";
  fs::path target = folder_ / "Applications" / "Tolvane.app";
  makeBundle(source, "new");
  makeBundle(target, "old");
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) own(entry.path(), kNobody);
  // The source's folder may not be written, so the exchange is refused.
  mode(source.parent_path(), 0500);

  EXPECT_THROW(asUnprivileged<bool>([&] {
                 replaceBundle(url(source), url(target));
                 return true;
               }),
               Foundation::Error);
  EXPECT_EQ(readFile(target / "Contents/MacOS/Tolvane"), "old");
  EXPECT_EQ(readFile(target / "Contents/Resources/deep/deeper/file"), "old resource");
  EXPECT_EQ(readFile(source / "Contents/MacOS/Tolvane"), "new");
}

TEST_F(NSFileManagerBundleTest, ALinkInTheBundleIsCopiedAsALinkNeverFollowed) {
  fs::path outside = folder_ / "outside";
  writeFile(outside / "private", "not part of the bundle");
  fs::path source = folder_ / "staging" / "Tolvane.app";
  makeBundle(source, "new");
  fs::create_directory_symlink(outside, source / "Contents/escape");
  fs::path target = folder_ / "Applications" / "Tolvane.app";
  fs::create_directories(target.parent_path());

  replaceBundle(url(source), url(target));

  ASSERT_TRUE(fs::is_symlink(target / "Contents/escape"));
  EXPECT_EQ(fs::read_symlink(target / "Contents/escape"), outside);

  // Replacing again removes the old copy's link, not what it points to.
  fs::path second = folder_ / "second" / "Tolvane.app";
  makeBundle(second, "newer");
  replaceBundle(url(second), url(target));
  EXPECT_EQ(readFile(outside / "private"), "not part of the bundle");
  EXPECT_EQ(readFile(target / "Contents/MacOS/Tolvane"), "newer");
}

TEST_F(NSFileManagerBundleTest, FoldersNestedUpTo256LevelsAreCopiedAndDeeperOnesRefused) {
  auto nested = [&](const fs::path& bundle, int levels) {
    fs::path path = bundle;
    for (int i = 0; i < levels; ++i) path /= "d";
    fs::create_directories(path);
    writeFile(path / "leaf", "leaf");
  };
  fs::path deep = folder_ / "a" / "Deep.app";
  nested(deep, 256);
  fs::create_directories(folder_ / "copies");
  replaceBundle(url(deep), url(folder_ / "copies" / "Deep.app"));
  fs::path leaf = folder_ / "copies" / "Deep.app";
  for (int i = 0; i < 256; ++i) leaf /= "d";
  EXPECT_TRUE(fs::exists(leaf / "leaf"));

  fs::path deeper = folder_ / "b" / "Deeper.app";
  nested(deeper, 257);
  fs::create_directories(folder_ / "copies2");
  EXPECT_THROW(replaceBundle(url(deeper), url(folder_ / "copies2" / "Deeper.app")), Foundation::Error);
  EXPECT_FALSE(fs::exists(folder_ / "copies2" / "Deeper.app"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "copies2"), fs::directory_iterator()), 0);
}

TEST_F(NSFileManagerBundleTest, ABundleIsNeverReplacedByItself) {
  fs::path bundle = folder_ / "Applications" / "Tolvane.app";
  makeBundle(bundle, "only");
  fs::create_directory_symlink(folder_ / "Applications", folder_ / "Link");
  for (const auto& source : {bundle, folder_ / "Link" / "Tolvane.app"}) {
    try {
      replaceBundle(url(source), url(bundle));
      ADD_FAILURE() << "replaced a bundle by itself through " << source;
    } catch (const Foundation::NSError& error) {
      EXPECT_EQ(error.code(), EINVAL) << source;
    }
    EXPECT_EQ(readFile(bundle / "Contents/MacOS/Tolvane"), "only") << source;
  }
}

TEST_F(NSFileManagerBundleTest, ASourceThatIsALinkIsRefusedAndNothingMoves) {
  fs::path installed = folder_ / "Applications" / "Tolvane.app";
  makeBundle(installed, "installed");
  fs::path other = folder_ / "elsewhere" / "Tolvane.app";
  makeBundle(other, "other");
  struct Case {
    const char* name;
    fs::path linkTo;
    fs::path target;
  };
  const std::vector<Case> table = {
      {"a link to the installed bundle, replacing it", installed, installed},
      {"a link to another bundle, replacing the installed one", other, installed},
      {"a link to the installed bundle, copied to a new place", installed, folder_ / "Copies" / "Tolvane.app"},
  };
  fs::create_directories(folder_ / "Copies");
  for (const auto& c : table) {
    fs::path staging = folder_ / "staging" / "Tolvane.app";
    fs::create_directories(staging.parent_path());
    fs::create_directory_symlink(c.linkTo, staging);
    try {
      replaceBundle(url(staging), url(c.target));
      ADD_FAILURE() << "replaced through " << c.name;
    } catch (const Foundation::NSError& error) {
      EXPECT_EQ(error.code(), ELOOP) << c.name;
    }
    EXPECT_FALSE(fs::is_symlink(installed)) << c.name;
    EXPECT_EQ(readFile(installed / "Contents/MacOS/Tolvane"), "installed") << c.name;
    EXPECT_EQ(readFile(other / "Contents/MacOS/Tolvane"), "other") << c.name;
    EXPECT_TRUE(fs::is_symlink(staging)) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "Copies"), fs::directory_iterator()), 0) << c.name;
    fs::remove(staging);
  }
}

TEST_F(NSFileManagerBundleTest, AMissingSourceFailsWithThePlatformsError) {
  fs::create_directories(folder_ / "Applications");
  try {
    replaceBundle(url(folder_ / "nowhere" / "Tolvane.app"), url(folder_ / "Applications" / "Tolvane.app"));
    FAIL() << "replaced a missing bundle";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code(), ENOENT);
  }
}

}  // namespace
