#include "TolvaneMacOSUtils/Recognition/Vision.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImageIOTesting/TestImages.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/PlantedFIFO.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "Vision/VisionEngines.hpp"

namespace {

using tolvane::VisionBarcodeDetector;
using tolvane::VisionTextRecognizer;
namespace images = ImageIO::testing;

Foundation::Data dataOf(const std::vector<std::uint8_t>& bytes) { return Foundation::Data(bytes.data(), bytes.size()); }

Foundation::Data fixture(const std::string& name) {
  std::ifstream file(std::string(RECOGNITION_FIXTURES) + "/" + name, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return dataOf(bytes);
}

Foundation::Data pngWithQRCodes(const std::vector<std::string>& payloads) {
  constexpr std::size_t kScale = 4;
  std::size_t side = 0;
  for (const auto& payload : payloads) side = std::max(side, images::GreyPicture::qrCodeSide(payload) * kScale);
  images::GreyPicture picture(side * payloads.size() + 8, side + 8);
  for (std::size_t index = 0; index < payloads.size(); ++index) {
    picture.drawQRCode(payloads[index], 4 + index * side, 4, kScale);
  }
  return dataOf(images::encodePNG(picture));
}

std::vector<std::string> decode(Foundation::Data data) {
  return tolvane::testing::runBlocking(
      [data = std::move(data)]() { return VisionBarcodeDetector::shared.decodeQrCodes(data); });
}

std::string recognize(Foundation::Data data, VisionTextRecognizer::RecognitionLevel level) {
  return tolvane::testing::runBlocking(
      [data = std::move(data), level]() { return VisionTextRecognizer::shared.recognizeText(data, level); });
}

// Engines that answer what a test gives them, and record what they were
// asked.
struct ScriptedBarcodes final : Vision::BarcodeDetectionEngine {
  std::vector<std::optional<std::string>> payloads;
  std::vector<std::optional<std::string>> detectQRCodes(const ImageIO::CGImage&) override { return payloads; }
};

struct ScriptedText final : Vision::TextRecognitionEngine {
  std::vector<std::string> lines;
  std::vector<Vision::TextRecognitionOptions> asked;
  std::vector<std::string> recognizeLines(const ImageIO::CGImage&,
                                          const Vision::TextRecognitionOptions& options) override {
    asked.push_back(options);
    return lines;
  }
};

class VisionTest : public ::testing::Test {
 protected:
  ~VisionTest() override {
    Vision::installBarcodeDetectionEngine(nullptr);
    Vision::installTextRecognitionEngine(nullptr);
  }
  Foundation::Data blank_ = fixture("blank.png");
};

TEST_F(VisionTest, TheSameQRCodeTwiceGivesItsPayloadOnce) {
  EXPECT_EQ(decode(pngWithQRCodes({"https://example.com/a", "https://example.com/a"})),
            (std::vector<std::string>{"https://example.com/a"}));
  // Two different codes both come back.
  auto two = decode(pngWithQRCodes({"first payload", "second payload"}));
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<std::string>{"first payload", "second payload"}));
}

TEST_F(VisionTest, AQRCodeOfUTF8TextGivesThatTextInEveryScript) {
  // Short texts are where the reader's guess of a byte payload's encoding
  // goes wrong: "café" read as Shift-JIS is "caf矇".
  const std::vector<std::string> texts{
      "café",
      "ü",
      "Grüße aus München",
      "Привет, мир",
      "Καλημέρα",
      "こんにちは世界",
      "中文",
      "한국어",
      "مرحبا بالعالم",
      "שלום",
      "नमस्ते",
      "emoji 😀👍🏽",
      "plain ASCII stays",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode(pngWithQRCodes({text})), (std::vector<std::string>{text}));
  }
}

TEST_F(VisionTest, APayloadThatIsNotUTF8IsTheReadersConversionOfIt) {
  // "café" in ISO 8859-1 and "日本" in Shift-JIS: the reader's own guess
  // turns each into text.
  EXPECT_EQ(decode(pngWithQRCodes({"caf\xE9"})), (std::vector<std::string>{"café"}));
  EXPECT_EQ(decode(pngWithQRCodes({"\x93\xFA\x96\x7B"})), (std::vector<std::string>{"日本"}));
  // Beside a UTF-8 code in the same image.
  auto both = decode(pngWithQRCodes({"caf\xE9", "Grüße"}));
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"Grüße", "café"}));
}

TEST_F(VisionTest, AnImageWithoutCodesGivesNoPayloads) { EXPECT_TRUE(decode(blank_).empty()); }

TEST_F(VisionTest, PayloadsWithoutTextEmptyOnesAndRepeatsAreLeftOut) {
  auto engine = std::make_shared<ScriptedBarcodes>();
  engine->payloads = {"b", std::nullopt, "", "a", "B", "b", "a"};
  Vision::installBarcodeDetectionEngine(engine);
  EXPECT_EQ(decode(blank_), (std::vector<std::string>{"b", "a", "B"}));
}

TEST_F(VisionTest, UndecodableBytesAreUnableToCreateImage) {
  auto garbage = Foundation::Data::fromString("GIF89a? not really");
  EXPECT_THROW(decode(garbage), VisionBarcodeDetector::VisionBarcodeDetectorError);
  EXPECT_THROW(recognize(garbage, VisionTextRecognizer::RecognitionLevel::fast),
               VisionTextRecognizer::VisionTextRecognizerError);
  EXPECT_THROW(decode(Foundation::Data()), VisionBarcodeDetector::VisionBarcodeDetectorError);
}

TEST_F(VisionTest, AFileThatCannotBeReadIsThePlatformError) {
  auto url = Foundation::URL::fileURL(std::string(RECOGNITION_FIXTURES) + "/missing.png");
  try {
    tolvane::testing::runBlocking([url]() { return VisionBarcodeDetector::shared.decodeQrCodes(url); });
    ADD_FAILURE() << "no error";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "com.apple.Vision");
  }
}

TEST_F(VisionTest, APipeOrALinkAtTheImagesPathIsThePlatformErrorWithoutBlocking) {
  tolvane::testing::TemporaryFolder folder("vision-files");
  tolvane::testing::PlantedFIFO fifo(folder / "image.png");
  auto pipe = Foundation::URL::fileURL(fifo.path().string());
  std::filesystem::create_symlink(std::string(RECOGNITION_FIXTURES) + "/blank.png", folder / "link.png");
  auto link = Foundation::URL::fileURL((folder / "link.png").string());
  // Both recognisers read the file the same way.
  for (const auto& url : {pipe, link}) {
    SCOPED_TRACE(url.path());
    std::vector<std::int64_t> codes;
    // Longer than the FIFO's own bound, which lets a blocked open go first.
    const auto bound = 2 * std::chrono::milliseconds(tolvane::testing::kWaitBound);
    auto read = [&] {
      try {
        tolvane::testing::runBlocking([url]() { return VisionBarcodeDetector::shared.decodeQrCodes(url); }, {}, bound);
      } catch (const Foundation::NSError& error) {
        if (error.domain() == "com.apple.Vision") codes.push_back(error.code());
      }
      try {
        tolvane::testing::runBlocking(
            [url]() {
              return VisionTextRecognizer::shared.recognizeText(url, VisionTextRecognizer::RecognitionLevel::fast);
            },
            {}, bound);
      } catch (const Foundation::NSError& error) {
        if (error.domain() == "com.apple.Vision") codes.push_back(error.code());
      }
    };
    EXPECT_TRUE(fifo.returnsWithoutBlocking(read)) << "blocked opening a FIFO";
    // The platform's code for a file that cannot be read.
    EXPECT_EQ(codes, (std::vector<std::int64_t>{9, 9}));
  }
  EXPECT_EQ(std::filesystem::symlink_status(fifo.path()).type(), std::filesystem::file_type::fifo);
}

TEST_F(VisionTest, TheRenderedTextFixtureReadsAsItsLinesJoinedByLineFeeds) {
  auto url = Foundation::URL::fileURL(std::string(RECOGNITION_FIXTURES) + "/text-two-lines.png");
  for (auto level : {VisionTextRecognizer::RecognitionLevel::accurate, VisionTextRecognizer::RecognitionLevel::fast}) {
    EXPECT_EQ(recognize(fixture("text-two-lines.png"), level), "Quarterly report ready\nMeeting at noon");
    EXPECT_EQ(tolvane::testing::runBlocking(
                  [url, level]() { return VisionTextRecognizer::shared.recognizeText(url, level); }),
              "Quarterly report ready\nMeeting at noon");
  }
}

TEST_F(VisionTest, AnImageWithoutTextReadsAsTheEmptyString) {
  EXPECT_EQ(recognize(blank_, VisionTextRecognizer::RecognitionLevel::accurate), "");
}

TEST_F(VisionTest, TheLevelChangesOnlyTheRequestsRecognitionLevelAndEmptyLinesStay) {
  auto engine = std::make_shared<ScriptedText>();
  engine->lines = {"one", "", "three"};
  Vision::installTextRecognitionEngine(engine);
  EXPECT_EQ(recognize(blank_, VisionTextRecognizer::RecognitionLevel::fast), "one\n\nthree");
  EXPECT_EQ(recognize(blank_, VisionTextRecognizer::RecognitionLevel::accurate), "one\n\nthree");
  ASSERT_EQ(engine->asked.size(), 2U);
  EXPECT_EQ(engine->asked[0].recognitionLevel, Vision::VNRequestTextRecognitionLevel::fast);
  EXPECT_EQ(engine->asked[1].recognitionLevel, Vision::VNRequestTextRecognitionLevel::accurate);
  for (const auto& asked : engine->asked) {
    EXPECT_TRUE(asked.automaticallyDetectsLanguage);
    EXPECT_TRUE(asked.usesLanguageCorrection);
    EXPECT_EQ(asked.minimumTextHeight, 0);
  }
}

}  // namespace
