// The daemon's two file rules beyond their plainest case: a private folder
// is open to nobody, its group included; and a listener that ends removes
// only the socket file it bound itself.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/RuntimeFolder.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

// Without XDG_RUNTIME_DIR (a container, `su`, a plain CI shell) the daemon
// still has its folder: the one runtime folder every program of ours uses,
// so the application finds the same socket and world there.
TEST(DesktopRuntimeFolderTest, WithoutTheRuntimeVariableTheDaemonUsesTheSharedRuntimeFolder) {
  tolvane::testing::ScopedEnvironment unset("XDG_RUNTIME_DIR", nullptr);
  std::filesystem::path folder;
  ASSERT_NO_THROW(folder = desktopRuntimeFolder());
  const auto shared = std::filesystem::path(Foundation::userRuntimeFolder());
  EXPECT_EQ(shared, "/tmp/tolvane-runtime-" + std::to_string(::geteuid()));
  EXPECT_EQ(folder, shared / "tolvane" / "desktop");
  struct stat facts {};
  ASSERT_EQ(::lstat(shared.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777U, 0700U);
  // With the variable set, both use it.
  tolvane::testing::TemporaryFolder runtime("tolvane-runtime-set");
  tolvane::testing::ScopedEnvironment set("XDG_RUNTIME_DIR", runtime.path().c_str());
  EXPECT_EQ(Foundation::userRuntimeFolder(), runtime.path().string());
  EXPECT_EQ(desktopRuntimeFolder(), runtime / "tolvane" / "desktop");
}

TEST(PrivateFolderOpennessTest, AFolderOpenToItsGroupOrToOthersFailsThePrivateFolderCheck) {
  tolvane::testing::TemporaryFolder parent("tolvane-open-folders");
  for (mode_t mode : {mode_t{0710}, mode_t{0750}, mode_t{0770}, mode_t{0701}, mode_t{0705}, mode_t{0755}}) {
    std::ostringstream octal;
    octal << std::oct << mode;
    const auto name = "open-" + octal.str();
    SCOPED_TRACE(name);
    std::filesystem::create_directory(parent / name);
    ASSERT_EQ(::chmod((parent / name).c_str(), mode), 0);
    try {
      (void)makePrivateFolder(parent.path(), name);
      ADD_FAILURE() << name << " was taken";
    } catch (const WorldLinkError& error) {
      EXPECT_NE(std::string(error.what()).find("is open to other users"), std::string::npos) << error.what();
    }
  }
  // The owner's own bits alone pass.
  std::filesystem::create_directory(parent / "owner-only");
  ASSERT_EQ(::chmod((parent / "owner-only").c_str(), 0700), 0);
  EXPECT_EQ(makePrivateFolder(parent.path(), "owner-only"), parent / "owner-only");
}

class SocketOwnershipTest : public testing::DesktopFixture {
 protected:
  static std::vector<std::filesystem::path> ownProgramFolder() {
    return {std::filesystem::read_symlink("/proc/self/exe").parent_path()};
  }
  static ino_t inodeAt(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_ino;
  }
};

TEST_F(SocketOwnershipTest, AListenerThatEndsLeavesTheSocketFileALaterListenerBound) {
  tolvane::testing::TemporaryFolder serving("tolvane-socket-owner");
  const auto path = (serving / "world.sock").string();
  auto report = [](const std::string& line) { ADD_FAILURE() << line; };
  auto earlier = std::make_unique<WorldListener>(path, ownProgramFolder(), sharedLink(), report);
  const auto earlierFile = inodeAt(path);
  ASSERT_NE(earlierFile, 0u);

  // A later listener of the same path replaces the earlier one's socket.
  WorldListener later(path, ownProgramFolder(), sharedLink(), report);
  const auto laterFile = inodeAt(path);
  ASSERT_NE(laterFile, 0u);
  ASSERT_NE(laterFile, earlierFile);

  earlier.reset();
  EXPECT_EQ(inodeAt(path), laterFile) << "the ending listener removed a socket file it did not bind";
  auto remote = RemoteWorldLink::connect(path);
  EXPECT_EQ(remote->query(CopyWindowInfo{false}), link().query(CopyWindowInfo{false}));
  EXPECT_EQ(later.refusals(), 0u);
}

}  // namespace
}  // namespace SimulatedDesktop
