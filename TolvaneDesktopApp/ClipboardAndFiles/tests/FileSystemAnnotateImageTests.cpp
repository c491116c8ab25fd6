// Annotating an image: Preview opens it, and half a second later its
// View › "Show Markup Toolbar" is pressed through accessibility, titles
// exact; every failure of the press is logged and the request succeeds.
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemAnnotateImageHandler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "FileSystemFixture.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using Foundation::URL;

// Preview's seed with its View menu's item titled `item`; `running` false
// installs it only (an application that does not run has no tree).
std::string previewSeed(const std::string& menu, const std::string& item, bool running = true) {
  std::string tree = R"(,
      "tree": { "children": [ { "role": "AXMenuBar", "children": [
        { "behaviour": "menuItem", "attributes": { "AXTitle": "File" } },
        { "behaviour": "menuItem", "attributes": { "AXTitle": ")" +
                     menu + R"(" }, "children": [ { "role": "AXMenu", "children": [
          { "behaviour": "menuItem", "attributes": { "AXTitle": "Show Sidebar" } },
          { "behaviour": "menuItem", "attributes": { "AXTitle": ")" +
                     item + R"(" },
            "onPress": [ { "step": "activate", "application": "self" } ] } ] } ] } ] } ] })";
  return R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" },
    { "name": "Preview", "bundleIdentifier": "com.apple.Preview", "bundlePath": "/Applications/Preview.app",
      "running": )" +
         std::string(running ? "true" + tree : "false") + R"( }
  ],
  "trusted": [ "self" ]
})";
}

class FileSystemAnnotateImageTest : public FileSystemFixture {
 protected:
  explicit FileSystemAnnotateImageTest(const std::string& seed = previewSeed("View", "Show Markup Toolbar"))
      : FileSystemFixture(seed) {
    std::ofstream(image_) << "png";
    Log::setSystemLogs(Log::SystemSettings(false, false));
  }
  std::size_t presses() {
    std::size_t count = 0;
    for (const auto& event : journalOf("axPerformAction")) {
      if (event.fields.at("action") == "AXPress" && event.fields.at("result") == "0") ++count;
    }
    return count;
  }
  bool logged(const std::string& text) {
    for (const auto& record : logging_.systemLog().texts()) {
      if (record.find(text) != std::string::npos) return true;
    }
    return false;
  }
  Reply annotate(const std::string& path) {
    return call("fileSystem.annotateImage", R"({"path": )" + quoted(path) + "}");
  }

  LoggingScope logging_;
  std::filesystem::path image_ = home_ / "shot.png";
};

TEST_F(FileSystemAnnotateImageTest, PreviewOpensTheImageAndItsItemIsPressedOnce) {
  auto task = start("fileSystem.annotateImage", R"({"path": "~/shot.png"})");
  runFor(std::chrono::milliseconds(400));
  // Not before half a second.
  EXPECT_EQ(presses(), 0U);
  auto reply = finish(task);
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  EXPECT_EQ(presses(), 1U);
  auto opens = opensWithApplication();
  ASSERT_EQ(opens.size(), 1U);
  EXPECT_EQ(opens[0].urls, std::vector<URL>{URL::fileURL(image_.string())});
  EXPECT_EQ(opens[0].application, URL::fileURL((rootFolder() / "Applications" / "Preview.app").string(), true));
  EXPECT_FALSE(logged("Failed to open Preview markup toolbar"));
}

TEST_F(FileSystemAnnotateImageTest, AnUnopenablePathIsThatErrorAndNothingIsPressed) {
  auto reply = annotate("not a url ::");
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("InvalidInputError"), std::string::npos) << *reply.error;
  runFor(std::chrono::seconds(1));
  EXPECT_EQ(presses(), 0U);
  EXPECT_TRUE(opensWithApplication().empty());
}

struct AnnotationFailure {
  std::string name;
  std::string seed;
  std::string reason;
  friend void PrintTo(const AnnotationFailure& failure, std::ostream* out) { *out << failure.name; }
};

class FileSystemAnnotateFailureTest : public FileSystemAnnotateImageTest,
                                      public ::testing::WithParamInterface<AnnotationFailure> {
 protected:
  FileSystemAnnotateFailureTest() : FileSystemAnnotateImageTest(GetParam().seed) {}
};

TEST_P(FileSystemAnnotateFailureTest, SucceedsWithTheFailureLogged) {
  EXPECT_EQ(annotate(image_.string()).json, "<none>");
  EXPECT_EQ(presses(), 0U);
  EXPECT_TRUE(logged("Failed to open Preview markup toolbar"));
  EXPECT_TRUE(logged(GetParam().reason)) << GetParam().reason;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FileSystemAnnotateFailureTest,
    ::testing::Values(AnnotationFailure{"wrongItem", previewSeed("View", "Show Markup Toolbar…"),
                                        "Preview markup toolbar menu item not found"},
                      AnnotationFailure{"otherLanguage",
                                        previewSeed("Darstellung", "Markierungssymbolleiste einblenden"),
                                        "Preview markup toolbar menu item not found"},
                      AnnotationFailure{"notRunning", previewSeed("View", "Show Markup Toolbar", false),
                                        "Preview app is not running"}),
    [](const ::testing::TestParamInfo<AnnotationFailure>& info) { return info.param.name; });

class FileSystemAnnotateWithoutPreviewTest : public FileSystemFixture {};

TEST_F(FileSystemAnnotateWithoutPreviewTest, WithoutPreviewNothingOpens) {
  EXPECT_EQ(call("fileSystem.annotateImage", R"({"path": "/x.png"})").error, "Could not find Preview app");
  EXPECT_TRUE(opensWithApplication().empty());
}

}  // namespace
}  // namespace tolvane::testing
