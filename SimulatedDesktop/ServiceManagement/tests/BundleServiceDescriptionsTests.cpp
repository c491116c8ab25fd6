// The agents and daemons an application's bundle describes, found by the
// world's service manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ServiceManagement/SMAppService.hpp"
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldBundleServices.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using Descriptions = std::vector<std::pair<SimulatedDesktop::ServiceItemKind, std::string>>;

// Gives each test its own temporary folder holding a bundle whose agent and daemon folders exist
// but are empty. A test writes files with `describe`, then compares what the bundle lists.
class BundleServiceDescriptionsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // `folder_` is already constructed when this body runs, so the paths built from it can be used
  // here.
  BundleServiceDescriptionsTest() {
    seed(R"({ "applications": [ { "self": true, "name": "Tests" } ] })");
    std::filesystem::create_directories(agents());
    std::filesystem::create_directories(daemons());
  }
  std::filesystem::path bundle() const { return folder_.path() / "Tolvane.app"; }
  std::filesystem::path agents() const { return bundle() / "Contents" / "Library" / "LaunchAgents"; }
  std::filesystem::path daemons() const { return bundle() / "Contents" / "Library" / "LaunchDaemons"; }
  // The content is the same minimal text in every file, so the tests tell files apart by name,
  // place and file type alone. The temporary stream closes at the end of the statement, so the
  // file is complete before a test lists the folder.
  static void describe(const std::filesystem::path& file) { std::ofstream(file) << "<plist/>"; }

  tolvane::testing::TemporaryFolder folder_{"bundle-services"};
};

TEST_F(BundleServiceDescriptionsTest, OnlyThePropertyListFilesOfBothFoldersDescribeServices) {
  describe(agents() / "Updater.plist");
  describe(agents() / "Another.plist");
  describe(daemons() / "Updater-Daemon.plist");
  describe(agents() / "notes.txt");
  // A name that is only the suffix has no stem, and `std::filesystem` sees no extension in it. It
  // must not be listed.
  describe(agents() / ".plist");
  // The right suffix is not enough: a directory with such a name is left out too.
  std::filesystem::create_directory(agents() / "Folder.plist");
  // The link's target is a real file with the right suffix, so a missing target cannot be why
  // `Linked.plist` is left out.
  describe(folder_.path() / "Outside.plist");
  std::filesystem::create_symlink(folder_.path() / "Outside.plist", daemons() / "Linked.plist");
  // `Another.plist` was written after `Updater.plist` but is expected before it, so the result
  // must not follow the order of creation. Agents come before daemons.
  EXPECT_EQ(SimulatedDesktop::bundleServiceDescriptions(bundle().string()),
            (Descriptions{{SimulatedDesktop::ServiceItemKind::agent, "Another.plist"},
                          {SimulatedDesktop::ServiceItemKind::agent, "Updater.plist"},
                          {SimulatedDesktop::ServiceItemKind::daemon, "Updater-Daemon.plist"}}));
}

TEST_F(BundleServiceDescriptionsTest, AFolderOfMoreDescriptionsThanTheLimitListsNone) {
  describe(daemons() / "Updater-Daemon.plist");
  // Fills the agents folder to exactly the limit, from `Agent0.plist` up to the limit minus one.
  for (std::size_t index = 0; index < SimulatedDesktop::kMaximumBundleServices; ++index) {
    describe(agents() / ("Agent" + std::to_string(index) + ".plist"));
  }
  // The limit holds for one folder, not for the bundle: a full agents folder and the single daemon
  // give the limit plus one.
  EXPECT_EQ(SimulatedDesktop::bundleServiceDescriptions(bundle().string()).size(),
            SimulatedDesktop::kMaximumBundleServices + 1);
  // One file over the limit empties the agents' part of the list instead of cutting it short,
  // while the daemons folder is still listed.
  describe(agents() / "OneTooMany.plist");
  EXPECT_EQ(SimulatedDesktop::bundleServiceDescriptions(bundle().string()),
            (Descriptions{{SimulatedDesktop::ServiceItemKind::daemon, "Updater-Daemon.plist"}}));
}

TEST_F(BundleServiceDescriptionsTest, ABundleWithoutDescriptionsDescribesNone) {
  // Two different empty cases: here both folders exist without files, and below the bundle itself
  // is missing, which must give an empty list and not an exception.
  EXPECT_TRUE(SimulatedDesktop::bundleServiceDescriptions(bundle().string()).empty());
  EXPECT_TRUE(SimulatedDesktop::bundleServiceDescriptions((folder_.path() / "Missing.app").string()).empty());
}

TEST_F(BundleServiceDescriptionsTest, DeclaredDescriptionsRegisterAndOthersAreNotFound) {
  describe(agents() / "Updater.plist");
  describe(daemons() / "Updater-Daemon.plist");
  query("declare",
        [this](SimulatedDesktop::World& world) { declareBundleServices(world, ::getpid(), bundle().string()); });
  // The manager takes the same process id as the declaration above, which is how its services
  // match the declared ones.
  auto manager = std::make_shared<SimulatedDesktop::SimulatedServiceManagement>(sharedLink(), ::getpid());
  for (const auto& service : {ServiceManagement::SMAppService::agent("Updater.plist", manager),
                              ServiceManagement::SMAppService::daemon("Updater-Daemon.plist", manager)}) {
    EXPECT_EQ(service.status(), ServiceManagement::SMAppServiceStatus::notRegistered);
    service.registerService();
    EXPECT_EQ(service.status(), ServiceManagement::SMAppServiceStatus::enabled);
  }
  // A name the bundle does not describe, or described as the other kind.
  for (const auto& service : {ServiceManagement::SMAppService::agent("Other.plist", manager),
                              ServiceManagement::SMAppService::daemon("Updater.plist", manager)}) {
    EXPECT_EQ(service.status(), ServiceManagement::SMAppServiceStatus::notFound);
  }
}

}  // namespace
