#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "BackendHostTesting.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"

namespace tolvane {
namespace {

using testing::BundleFixture;
using testing::RecordedLog;

std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

unsigned mode(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777;
}

class NodeRuntimeTest : public ::testing::Test {
 protected:
  void install() const {
    testing::runBlocking([locations = bundle_.locations()]() { return installNode(locations); });
  }

  RecordedLog log_;
  BundleFixture bundle_;
};

TEST_F(NodeRuntimeTest, TheSuffixFollowsTheMachine) {
  EXPECT_EQ(nodeTarballSuffix("x86_64"), "-linux-x64.tar.gz");
  EXPECT_EQ(nodeTarballSuffix("aarch64"), "-linux-arm64.tar.gz");
}

TEST_F(NodeRuntimeTest, TheFirstRunExtractsIntoPrivateFolders) {
  auto archive = bundle_.addArchive("v1.0.0");
  auto locations = bundle_.locations();
  auto executable = locations.nodeExecutableURL(archive);
  EXPECT_EQ(executable, locations.applicationDataDirectory / "node" / "runtime" /
                            ("node-v1.0.0" + nodeTarballSuffix().substr(0, nodeTarballSuffix().size() - 7)) / "bin" /
                            "node");

  install();

  EXPECT_TRUE(std::filesystem::is_regular_file(executable));
  EXPECT_EQ(contents(executable.parent_path().parent_path() / "VERSION"), "v1.0.0");
  EXPECT_EQ(mode(locations.applicationDataDirectory / "node"), 0700u);
  EXPECT_EQ(mode(locations.nodeRuntimeDirectory()), 0700u);
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::info).empty());
}

TEST_F(NodeRuntimeTest, TheSecondRunSkipsTheInstallation) {
  auto archive = bundle_.addArchive("v1.0.0");
  install();
  // Something the extraction would not leave: it survives when nothing is
  // extracted again.
  auto executable = bundle_.locations().nodeExecutableURL(archive);
  std::ofstream(executable.parent_path() / "left-here") << "x";

  install();

  EXPECT_TRUE(std::filesystem::exists(executable.parent_path() / "left-here"));
  auto infos = log_.entries("macos-app", Log::Level::info);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].message,
            "[macos-app] Node.js binary already exists at " + executable.string() + ". Skipping installation.");
}

TEST_F(NodeRuntimeTest, AnotherArchiveVersionReplacesTheWholeRuntime) {
  auto first = bundle_.addArchive("v1.0.0");
  install();
  auto oldExecutable = bundle_.locations().nodeExecutableURL(first);
  std::filesystem::remove(first);
  auto second = bundle_.addArchive("v2.0.0");

  install();

  EXPECT_FALSE(std::filesystem::exists(oldExecutable.parent_path().parent_path()));
  auto newExecutable = bundle_.locations().nodeExecutableURL(second);
  EXPECT_TRUE(std::filesystem::is_regular_file(newExecutable));
  EXPECT_EQ(contents(newExecutable.parent_path().parent_path() / "VERSION"), "v2.0.0");
}

TEST_F(NodeRuntimeTest, OnlyArchivesForThisMachineCountAndTheFirstByNameWins) {
  bundle_.addArchive("v9.0.0", "-darwin-arm64.tar.gz");
  EXPECT_EQ(bundle_.locations().findNodeTarball(), std::nullopt);
  auto first = bundle_.addArchive("v1.0.0");
  bundle_.addArchive("v2.0.0");
  EXPECT_EQ(bundle_.locations().findNodeTarball(), first);
}

TEST_F(NodeRuntimeTest, AnArchiveThatDoesNotExtractFailsTheInstallation) {
  std::ofstream(bundle_.bundle() / "node" / ("node-v1.0.0" + nodeTarballSuffix())) << "not an archive";
  EXPECT_THROW(install(), NSTask::Error);
}

TEST_F(NodeRuntimeTest, AMissingArchiveIsReportedWithTheBundlesFiles) {
  std::ofstream(bundle_.bundle() / "node" / "README") << "no archive";
  std::filesystem::create_directories(bundle_.bundle() / "backend");

  reportMissingNodeTarball(bundle_.locations());

  auto errors = log_.entries("macos-app", Log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "[macos-app] Node tarball not found in bundle\n"
            "\tResource bundle files: [\n"
            "\t\tnode: [\n\t\t\tREADME\n\t\t]\n"
            "\t\tresourceRoot: [\n\t\t\tbackend\n\t\t\tnode\n\t\t]\n"
            "\t]");
}

TEST_F(NodeRuntimeTest, ABundleWithoutResourceFolderSaysSo) {
  NodeBackendLocations locations{bundle_.dataDirectory(), bundle_.folder() / "missing.bundle"};
  EXPECT_EQ(locations.resourceBundleFiles(),
            (std::map<std::string, std::vector<std::string>>{{"bundle", {"No resource URL"}}}));
}

using NodeRuntimeDeathTest = NodeRuntimeTest;

TEST_F(NodeRuntimeDeathTest, AMissingArchiveStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(nodeTarballBundleUrl(bundle_.locations()), "Fatal error: Node tarball not found in bundle");
  // The existence of an installed runtime does not matter: the archive is
  // looked for first.
  std::filesystem::create_directories(bundle_.locations().nodeRuntimeDirectory() / "node-v1" / "bin");
  EXPECT_DEATH(testing::runBlocking([locations = bundle_.locations()]() { return installNode(locations); }),
               "Node tarball not found in bundle");
}

}  // namespace
}  // namespace tolvane
