// The runtime folder every program of ours shares: the variable's folder
// when it is set, else a checked private folder of our own in the
// temporary folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/RuntimeFolder.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

// Reads the mode without following a link, so a link in the folder's place would show its own
// mode. The mask drops the file type and keeps the permission and special bits.
unsigned runtimeFolderMode(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777U;
}

TEST(RuntimeFolderTest, TheVariableWinsWhenItNamesAnAbsoluteFolder) {
  tolvane::testing::TemporaryFolder runtime("tolvane-runtime-variable");
  {
    tolvane::testing::ScopedEnvironment set("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(Foundation::userRuntimeFolder(), runtime.path().string());
  }
  // The effective user id in the name gives each user a separate folder in the shared temporary
  // one.
  const std::string fallback = "/tmp/tolvane-runtime-" + std::to_string(::geteuid());
  // A null value stands for an unset variable. The cast is needed because the list's elements must
  // all have one type.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    SCOPED_TRACE(value == nullptr ? "(unset)" : value);
    tolvane::testing::ScopedEnvironment unset("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(Foundation::userRuntimeFolder(), fallback);
    // The mode is checked each round, as the folder may already exist from an earlier round or
    // run.
    EXPECT_EQ(runtimeFolderMode(fallback), 0700U);
  }
}

TEST(RuntimeFolderTest, TheFallbackIsMadePrivateAndALinkInItsPlaceIsRefused) {
  // Must match the name the fallback builds, since the tests put their own folder or link in that
  // place.
  const std::string name = "tolvane-runtime-" + std::to_string(::geteuid());
  {
    tolvane::testing::TemporaryFolder temporary("tolvane-runtime-made");
    EXPECT_EQ(Foundation::fallbackRuntimeFolderIn(temporary.path().string()), (temporary / name).string());
    EXPECT_EQ(runtimeFolderMode(temporary / name), 0700U);
  }
  {
    // One of ours left open to others is closed again.
    tolvane::testing::TemporaryFolder temporary("tolvane-runtime-open");
    std::filesystem::create_directory(temporary / name);
    // Set explicitly because the mode of a newly created directory depends on the process's umask.
    ASSERT_EQ(::chmod((temporary / name).c_str(), 0755), 0);
    EXPECT_EQ(Foundation::fallbackRuntimeFolderIn(temporary.path().string()), (temporary / name).string());
    EXPECT_EQ(runtimeFolderMode(temporary / name), 0700U);
  }
  {
    tolvane::testing::TemporaryFolder temporary("tolvane-runtime-link");
    // The link's target is a real folder of the same user, so the refusal comes from the link
    // itself and not from a missing or foreign target.
    tolvane::testing::TemporaryFolder elsewhere("tolvane-runtime-elsewhere");
    std::filesystem::create_directory_symlink(elsewhere.path(), temporary / name);
    EXPECT_THROW((void)Foundation::fallbackRuntimeFolderIn(temporary.path().string()), Foundation::NSError);
  }
}

}  // namespace
