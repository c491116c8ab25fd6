/*
 * Checks which icon files the workspace names for bundles, plain files, folders and content types.
 * Each test gets a temporary folder with a small catalogue of type icons in it, named by type
 * identifier, and points the workspace's static catalogue setting there. A bundle's own icon is
 * expected first, then the icon of its type, then that of the nearest supertype the catalogue
 * holds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

namespace fs = std::filesystem;

// The icons come from the file system and the catalogue, not the world.
class SimulatedWorkspaceIconsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/workspace-icons-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "catalogue");
    // The files hold dummy text, as the tests compare paths and not pictures. Leaving other types
    // out is what forces the fallback to a supertype.
    for (const char* name : {"public.folder", "public.data", "public.image", "com.apple.application-bundle"}) {
      std::ofstream(root_ / "catalogue" / (std::string(name) + ".png")) << "png";
    }
    SimulatedWorkspace::setTypeIconCatalogue((root_ / "catalogue").string());
  }
  // The catalogue setting is static and outlasts the fixture, so it is set anew before the folder
  // it named is removed.
  void TearDown() override {
    SimulatedWorkspace::setTypeIconCatalogue("");
    fs::remove_all(root_);
  }
  std::string catalogued(const char* name) const { return (root_ / "catalogue" / name).string(); }

  fs::path root_;
  SimulatedWorkspace workspace_{sharedLink(), selfPid()};
};

TEST_F(SimulatedWorkspaceIconsTest, ABundleHasItsOwnIconFile) {
  auto app = root_ / "Notes.app";
  fs::create_directories(app / "Contents" / "Resources");
  // The property list names the icon without an extension, yet the answer must be the full path of
  // AppIcon.png in Resources.
  std::ofstream(app / "Contents" / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>)";
  std::ofstream(app / "Contents" / "Resources" / "AppIcon.png") << "png";
  EXPECT_EQ(workspace_.iconFilesForFile(app.string()),
            std::vector<std::string>{(app / "Contents" / "Resources" / "AppIcon.png").string()});
  // Without its icon file an application gets its type's icon.
  auto bare = root_ / "Bare.app";
  fs::create_directories(bare);
  EXPECT_EQ(workspace_.iconFilesForFile(bare.string()),
            std::vector<std::string>{catalogued("com.apple.application-bundle.png")});
}

TEST_F(SimulatedWorkspaceIconsTest, FilesAndFoldersGetTheirTypesOrTheNearestSupertypesIcon) {
  fs::create_directories(root_ / "Documents");
  // The upper-case extension must still be recognised as an image, while the unknown one falls
  // back to public.data.
  std::ofstream(root_ / "photo.PNG") << "x";
  std::ofstream(root_ / "notes.unknown") << "x";
  EXPECT_EQ(workspace_.iconFilesForFile((root_ / "Documents").string()),
            std::vector<std::string>{catalogued("public.folder.png")});
  EXPECT_EQ(workspace_.iconFilesForFile((root_ / "photo.PNG").string()),
            std::vector<std::string>{catalogued("public.image.png")});
  EXPECT_EQ(workspace_.iconFilesForFile((root_ / "notes.unknown").string()),
            std::vector<std::string>{catalogued("public.data.png")});
  EXPECT_EQ(workspace_.iconFilesForContentType("com.adobe.pdf"),
            std::vector<std::string>{catalogued("public.data.png")});
  // Joined to the catalogue folder, this identifier would lead back to the existing
  // public.data.png. The empty answer shows that an identifier is not followed as a path.
  EXPECT_TRUE(workspace_.iconFilesForContentType("../catalogue/public.data").empty());
  SimulatedWorkspace::setTypeIconCatalogue("");
  EXPECT_TRUE(workspace_.iconFilesForContentType("public.data").empty());
}

}  // namespace
}  // namespace SimulatedDesktop
