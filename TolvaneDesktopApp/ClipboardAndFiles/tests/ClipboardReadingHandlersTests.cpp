#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClipboardFixture.hpp"
#include "Foundation/UUID.hpp"
#include "ImageIO/CGImageSource.hpp"
#include "ImageIOTesting/TestImages.hpp"
#include "Vision/VisionEngines.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
namespace images = ImageIO::testing;
namespace Types = tolvane::NSPasteboardType;

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads one line naming the image's width, and notes each level asked.
class WidthReadingText final : public Vision::TextRecognitionEngine {
 public:
  std::vector<std::string> recognizeLines(const ImageIO::CGImage& image,
                                          const Vision::TextRecognitionOptions& options) override {
    std::lock_guard lock(mutex_);
    levels_.push_back(options.recognitionLevel);
    return {"width " + std::to_string(image.width())};
  }
  std::vector<Vision::VNRequestTextRecognitionLevel> levels() {
    std::lock_guard lock(mutex_);
    return levels_;
  }

 private:
  std::mutex mutex_;
  std::vector<Vision::VNRequestTextRecognitionLevel> levels_;
};

class ClipboardReadingHandlersTest : public ClipboardFixture {
 protected:
  ~ClipboardReadingHandlersTest() override { Vision::installTextRecognitionEngine(nullptr); }

  // Writes items of (type, bytes) to the general pasteboard.
  using ItemData = std::vector<std::pair<AppKit::NSPasteboardType, std::vector<std::uint8_t>>>;
  void writeItems(const std::vector<ItemData>& items) {
    ASSERT_TRUE(onMain([&] {
      std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> written;
      for (const auto& entries : items) {
        auto item = AppKit::NSPasteboardItem::make();
        for (const auto& [type, bytes] : entries) item->setData(Foundation::Data(bytes), type);
        written.push_back(item);
      }
      auto board = AppKit::NSPasteboard::general();
      board->clearContents();
      return board->writeObjects(written);
    }));
  }
  std::vector<std::string> pathsOf(const Reply& reply) {
    EXPECT_EQ(reply.error, std::nullopt);
    std::vector<std::string> paths;
    if (!reply.json) return paths;
    auto value = boost::json::parse(*reply.json);
    for (const auto& path : value.as_array()) paths.emplace_back(path.as_string());
    return paths;
  }

  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto path = (rootFolder() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(ClipboardReadingHandlersTest, CopyFileTakesAPathOrItsFileURLAndNamesTheFileInPlainText) {
  auto file = writeFile("Report.pdf", {1, 2, 3});
  auto folder = rootFolder() / "Projects";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    std::string path;
    std::string fileURL;
    std::string plainText;
  };
  const std::vector<Case> cases = {
      {"a plain path", file, Foundation::URL::fileURL(file).absoluteString(), "Report.pdf"},
      {"its file URL", Foundation::URL::fileURL(file).absoluteString(), Foundation::URL::fileURL(file).absoluteString(),
       "Report.pdf"},
      {"a folder", folder.string() + "/", Foundation::URL::fileURL(folder.string(), true).absoluteString(), "Projects"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    userCopied("before");
    ASSERT_EQ(call("clipboard.copyFile", R"({"path": )" + jsonString(testCase.path) + "}").error, std::nullopt);
    auto items = boardItems();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(boardString(AppKit::NSPasteboardTypeFileURL), testCase.fileURL);
    EXPECT_EQ(items[0].text, testCase.plainText);
    EXPECT_EQ(boardString(Types::source), "com.tolvane.tests");
    EXPECT_EQ(pathsOf(call("clipboard.getFilePaths")),
              (std::vector<std::string>{Foundation::URL::fromString(testCase.fileURL)->path()}));
  }
}

TEST_F(ClipboardReadingHandlersTest, CopyFileOfAMissingFileFailsAndKeepsTheClipboard) {
  userCopied("before");
  auto reply = call("clipboard.copyFile", R"({"path": )" + jsonString((rootFolder() / "gone.txt").string()) + "}");
  using Error = ClipboardAndFiles::ClipboardCopyFileHandler::Error;
  EXPECT_EQ(reply.error, Error(Error::Case::fileNotFound).localizedDescription());
  EXPECT_EQ(boardString(AppKit::NSPasteboardTypeString), "before");
}

TEST_F(ClipboardReadingHandlersTest, AnEmptyPasteboardHasNoFilesAndNoImagesAndClearingEmptiesIt) {
  userCopied("text only");
  EXPECT_EQ(call("clipboard.getFilePaths").json, "[]");
  EXPECT_EQ(call("clipboard.getImagePaths").json, "[]");
  EXPECT_EQ(call("clipboard.clearPasteboard").json, "<none>");
  EXPECT_TRUE(boardItems().empty());
  EXPECT_EQ(call("clipboard.getFilePaths").json, "[]");
  EXPECT_EQ(call("clipboard.getImagePaths").json, "[]");
}

TEST_F(ClipboardReadingHandlersTest, EachImageItemBecomesOnePrivateFileOfItsTypeInItemOrder) {
  images::GreyPicture picture(6, 4);
  picture.pixels[5] = 0;
  const auto png = images::encodePNG(picture);
  const auto tiff = images::encodeTIFF(picture);
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2};
  struct Case {
    const char* name;
    std::vector<ItemData> items;
    std::vector<std::string> extensions;
  };
  const std::vector<Case> cases = {
      {"PNG and TIFF", {{{AppKit::NSPasteboardTypeTIFF, tiff}, {AppKit::NSPasteboardTypePNG, png}}}, {"png"}},
      {"TIFF alone", {{{AppKit::NSPasteboardTypeTIFF, tiff}}}, {"png"}},
      {"an empty PNG and a JPEG", {{{AppKit::NSPasteboardTypePNG, {}}, {Types::jpeg, jpeg}}}, {"jpeg"}},
      {"two image items and one of text",
       {{{Types::gif, {'G', 'I', 'F'}}}, {{AppKit::NSPasteboardTypeString, {'x'}}}, {{Types::webp, {'W'}}}},
       {"gif", "webp"}},
      {"a TIFF that is no image", {{{AppKit::NSPasteboardTypeTIFF, {1, 2, 3}}}}, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    writeItems(testCase.items);
    auto paths = pathsOf(call("clipboard.getImagePaths"));
    ASSERT_EQ(paths.size(), testCase.extensions.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
      std::filesystem::path path(paths[index]);
      EXPECT_EQ(path.parent_path(), temporary_);
      EXPECT_EQ(path.extension().string(), "." + testCase.extensions[index]);
      EXPECT_TRUE(Foundation::UUID::fromString(path.stem().string()));
      EXPECT_EQ(path.stem().string(), Foundation::UUID::fromString(path.stem().string())->uuidString());
      struct stat status {};
      ASSERT_EQ(::stat(paths[index].c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600U);
    }
    if (paths.size() == 2) EXPECT_NE(paths[0], paths[1]);
  }
  // The PNG's own bytes win over the TIFF; TIFF alone is converted.
  writeItems({{{AppKit::NSPasteboardTypeTIFF, tiff}, {AppKit::NSPasteboardTypePNG, png}}});
  EXPECT_EQ(fileBytes(pathsOf(call("clipboard.getImagePaths")).at(0)), png);
  writeItems({{{AppKit::NSPasteboardTypeTIFF, tiff}}});
  auto converted = fileBytes(pathsOf(call("clipboard.getImagePaths")).at(0));
  auto source = ImageIO::CGImageSourceCreateWithData(converted);
  ASSERT_TRUE(source);
  auto decoded = ImageIO::CGImageSourceCreateImageAtIndex(*source, 0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels(), picture.pixels);
}

TEST_F(ClipboardReadingHandlersTest, RecognitionReadsTheBase64ImageFirstThenThePathElseNothing) {
  images::GreyPicture first(300, 300);
  first.drawQRCode("from data", 10, 10, 4);
  first.drawQRCode("from data", 160, 160, 4);
  images::GreyPicture second(200, 200);
  second.drawQRCode("from file", 10, 10, 4);
  const auto data = Foundation::Data(images::encodePNG(first)).base64EncodedString();
  const auto path = writeFile("code.png", images::encodePNG(second));
  struct Case {
    const char* name;
    std::string input;
    std::string codes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"both", R"({"imageData": ")" + data + R"(", "path": )" + jsonString(path) + "}", R"(["from data"])",
       R"("width 300")"},
      {"Base64 that does not decode, and a path", R"({"imageData": "no base64!", "path": )" + jsonString(path) + "}",
       R"(["from file"])", R"("width 200")"},
      {"neither", "{}", "[]", R"("")"},
  };
  auto engine = std::make_shared<WidthReadingText>();
  Vision::installTextRecognitionEngine(engine);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(call("clipboard.decodeQrCode", testCase.input).json, testCase.codes);
    EXPECT_EQ(call("clipboard.performOcr", testCase.input).json, testCase.text);
  }
}

TEST_F(ClipboardReadingHandlersTest, OnlyTheExactLevelAccurateIsAccurate) {
  const auto path = writeFile("text.png", images::encodePNG(images::GreyPicture(8, 8)));
  auto engine = std::make_shared<WidthReadingText>();
  Vision::installTextRecognitionEngine(engine);
  using Level = Vision::VNRequestTextRecognitionLevel;
  struct Case {
    std::string level;
    Level expected;
  };
  const std::vector<Case> cases = {
      {R"(, "level": "accurate")", Level::accurate},
      {R"(, "level": "Accurate")", Level::fast},
      {R"(, "level": "fast")", Level::fast},
      {"", Level::fast},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.level);
    ASSERT_EQ(call("clipboard.performOcr", R"({"path": )" + jsonString(path) + testCase.level + "}").error,
              std::nullopt);
    EXPECT_EQ(engine->levels().back(), testCase.expected);
  }
}

}  // namespace
}  // namespace tolvane::testing
