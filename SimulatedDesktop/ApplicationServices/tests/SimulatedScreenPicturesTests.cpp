// The window server's pictures: the world describes them, this side paints
// them at the screen's scale.
#include "SimulatedDesktop/SimulatedScreenPictures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

// A 2× screen and a 1× screen to its right; the editor's windows (a later
// one in front of an earlier one): "Back" and "Front" overlap on the first, "Away" is on the second, "Out" is
// ordered out.
constexpr std::string_view kPicturesSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "scale": 2 },
               { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 }, "scale": 1 } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor", "windows": [
      { "title": "Back", "frame": { "x": 100, "y": 100, "width": 200, "height": 100 } },
      { "title": "Front", "frame": { "x": 150, "y": 150, "width": 100, "height": 100 } },
      { "title": "Away", "frame": { "x": 1600, "y": 100, "width": 300, "height": 200 } },
      { "title": "Out", "frame": { "x": 400, "y": 400, "width": 100, "height": 100 }, "orderedIn": false }
    ] }
  ]
})";

// What a pixel shows where no window covers it.
constexpr std::uint32_t kDesktop = WorldCaptures::kDesktopColor;

// The pictures object is made over the shared link before the constructor body seeds the world;
// each request then reads the world as it stands at that moment.
class SimulatedScreenPicturesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedScreenPicturesTest() { seed(kPicturesSeed); }

  // Returns the first window with this title, or 0 if there is none. The titles in the seed are
  // unique, so the first match is the only one.
  WindowNumber numberOf(const std::string& title) {
    return query("window", [title](World& world) {
      for (const auto& window : world.windows()) {
        if (window.title == title) return window.number;
      }
      return WindowNumber{0};
    });
  }
  std::vector<WorldEvent> captureJournal() {
    return query("journal", [](World& world) {
      std::vector<WorldEvent> found;
      for (const auto& event : world.journal()) {
        // The prefix matches both "capturePicture" and "capturePictureFailed", so successes and
        // failures come back together in the order they happened.
        if (event.kind.starts_with("capturePicture")) found.push_back(event);
      }
      return found;
    });
  }

  SimulatedScreenPictures pictures_{sharedLink()};
};

// The pixel at column x, row y as 0xRRGGBBAA.
std::uint32_t pixel(const CoreGraphics::CGImage& image, std::int64_t x, std::int64_t y) {
  // Rows are stored top down without padding, four bytes a pixel. In a picture 400 wide, pixel (0,
  // 1) starts at byte (1 * 400 + 0) * 4 = 1600. Nothing checks the range, so x and y must lie
  // inside the picture.
  const auto* at = image.pixels().data() + (y * image.width() + x) * 4;
  // The bytes are widened to unsigned 32 bits before shifting; as plain ints, a red value of 128
  // or more would be shifted into the sign bit.
  return (std::uint32_t{at[0]} << 24U) | (std::uint32_t{at[1]} << 16U) | (std::uint32_t{at[2]} << 8U) | at[3];
}

TEST_F(SimulatedScreenPicturesTest, AWindowIsItsFrameFilledAtItsScreensScale) {
  // Sizes in pixels: "Back" is 200 × 100 points on the 2× screen and so 400 × 200, "Away" keeps
  // 300 × 200 on the 1× screen, and "Out" turns 100 × 100 into 200 × 200.
  struct Case {
    const char* title;
    std::int64_t width;
    std::int64_t height;
  };
  // "Out" is ordered out but still a window of the server.
  for (const auto& [title, width, height] : {Case{"Back", 400, 200}, Case{"Away", 300, 200}, Case{"Out", 200, 200}}) {
    auto number = numberOf(title);
    auto picture = pictures_.pictureOfWindow(number);
    ASSERT_TRUE(picture.image) << title;
    EXPECT_EQ(picture.error, std::nullopt) << title;
    EXPECT_EQ(picture.image->width(), width) << title;
    EXPECT_EQ(picture.image->height(), height) << title;
    auto color = WorldCaptures::windowColor(number);
    EXPECT_EQ(pixel(*picture.image, 0, 0), color) << title;
    // Together with the first pixel, the last one shows that the fill reaches both corners and
    // does not stop a pixel short.
    EXPECT_EQ(pixel(*picture.image, width - 1, height - 1), color) << title;
    // The newest entry belongs to the request just made, whatever earlier rounds left in the
    // journal.
    auto journaled = captureJournal().back();
    EXPECT_EQ(journaled.kind, "capturePicture");
    EXPECT_EQ(journaled.fields, (std::map<std::string, std::string>{{"kind", "window"},
                                                                    {"number", std::to_string(number)},
                                                                    {"width", std::to_string(width)},
                                                                    {"height", std::to_string(height)}}));
  }
}

// A missing window is neither a success nor a failure: image and error are both empty and the
// journal stays silent. Callers cannot take a missing error to mean that there is a picture.
TEST_F(SimulatedScreenPicturesTest, AWindowNumberThatNamesNoWindowGivesNeitherPictureNorError) {
  auto picture = pictures_.pictureOfWindow(987654);
  EXPECT_EQ(picture.image, nullptr);
  EXPECT_EQ(picture.error, std::nullopt);
  EXPECT_TRUE(captureJournal().empty());
}

TEST_F(SimulatedScreenPicturesTest, AScreenShowsItsWindowsBackToFrontOverTheDesktop) {
  auto front = WorldCaptures::windowColor(numberOf("Front"));
  auto back = WorldCaptures::windowColor(numberOf("Back"));
  // With equal colors the probes below could not tell which window is in front.
  ASSERT_NE(front, back);
  // Without a number the main screen is taken, and the journal records it as number 1. At 2×, 1512
  // × 982 points become 3024 × 1964 pixels.
  auto main = pictures_.pictureOfScreen(std::nullopt);
  ASSERT_TRUE(main.image);
  EXPECT_EQ(main.image->width(), 3024);
  EXPECT_EQ(main.image->height(), 1964);
  struct Probe {
    std::int64_t x;
    std::int64_t y;
    std::uint32_t color;
  };
  // Probes are in pixels, twice the seed's points. "Back" covers columns 200 to 599 and rows 200
  // to 399, "Front" covers 300 to 499 both ways, and "Out" would cover 800 to 999 both ways if it
  // were shown.
  for (const auto& [x, y, color] : {Probe{210, 210, back},      // only "Back"
                                    Probe{310, 310, front},     // both: "Front" is in front
                                    Probe{499, 450, front},     // "Front"'s last column, below "Back"
                                    Probe{500, 450, kDesktop},  // just right of it
                                    Probe{850, 850, kDesktop},  // "Out" does not show
                                    Probe{0, 0, kDesktop}}) {
    EXPECT_EQ(pixel(*main.image, x, y), color) << x << "," << y;
  }
  // The second screen at 1×: "Away" sits at (88, 100) of it.
  auto second = pictures_.pictureOfScreen(2);
  ASSERT_TRUE(second.image);
  EXPECT_EQ(second.image->width(), 1000);
  EXPECT_EQ(pixel(*second.image, 88, 100), WorldCaptures::windowColor(numberOf("Away")));
  // One column to the left of "Away", so its edge is exact at 1× as well.
  EXPECT_EQ(pixel(*second.image, 87, 100), kDesktop);

  auto unknown = pictures_.pictureOfScreen(99);
  EXPECT_EQ(unknown.image, nullptr);
  // Unlike an unknown window number, an unknown screen is an error with a message, and it is
  // journaled.
  EXPECT_EQ(unknown.error, "There is no such display to capture");
  auto kinds = captureJournal();
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0].fields.at("number"), "1");
  EXPECT_EQ(kinds[2].kind, "capturePictureFailed");
}

TEST_F(SimulatedScreenPicturesTest, ARectangleTakesTheScaleOfTheScreenItMeetsMost) {
  // The rectangle starts 10 points above and to the left of "Back". At 2× those are 20 pixels, so
  // (19, 19) is still desktop and (20, 20) is the window's first pixel.
  auto inMain = pictures_.pictureOfRect({{90, 90}, {20, 20}});
  ASSERT_TRUE(inMain.image);
  EXPECT_EQ(inMain.image->width(), 40);
  EXPECT_EQ(pixel(*inMain.image, 19, 19), kDesktop);
  EXPECT_EQ(pixel(*inMain.image, 20, 20), WorldCaptures::windowColor(numberOf("Back")));
  // Mostly on the second screen.
  auto across = pictures_.pictureOfRect({{1500, 100}, {200, 50}});
  ASSERT_TRUE(across.image);
  // The rectangle runs from x 1500 to 1700: 12 points on the first screen and 188 on the second.
  // It therefore takes the second's scale of 1, and 200 points give 200 pixels, not 400.
  EXPECT_EQ(across.image->width(), 200);
  auto last = captureJournal().back();
  // A rectangle has no number to record, so the entry holds just its kind and its size in pixels.
  EXPECT_EQ(last.fields, (std::map<std::string, std::string>{{"kind", "rect"}, {"width", "200"}, {"height", "50"}}));
}

TEST_F(SimulatedScreenPicturesTest, ARectangleWithoutAPictureSizeFailsWithoutAllocating) {
  // Comparisons such as "width <= 0" or "width > limit" are false for NaN, so a size check has to
  // be written to refuse it as well.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (const auto& rect : {Foundation::CGRect{{0, 0}, {0, 10}}, Foundation::CGRect{{0, 0}, {-5, 10}},
                           Foundation::CGRect{{0, 0}, {kNaN, 10}}, Foundation::CGRect{{0, 0}, {4097, 10}},
                           Foundation::CGRect{{0, 0}, {1e300, 1e300}}}) {
    // A width of 4097 is one point over the limit: at 2× it would need 8194 pixels, while the
    // accepted 4096 needs 8192.
    auto picture = pictures_.pictureOfRect(rect);
    EXPECT_EQ(picture.image, nullptr) << rect.size.width;
    EXPECT_EQ(picture.error, "The area to capture is empty or too large") << rect.size.width;
  }
  // 4096 points at 2× is the largest side.
  EXPECT_TRUE(pictures_.pictureOfRect({{0, 0}, {4096, 1}}).image);
}

TEST_F(SimulatedScreenPicturesTest, AScriptedFailureAnswersTheNextRequestOnly) {
  // Looking up a window's number does not use up the scripted failure; the next picture request
  // does, and the one after it succeeds.
  query("script", [](World& world) { world.captures().failNextPicture("The display is asleep"); });
  auto failed = pictures_.pictureOfWindow(numberOf("Back"));
  EXPECT_EQ(failed.image, nullptr);
  EXPECT_EQ(failed.error, "The display is asleep");
  EXPECT_TRUE(pictures_.pictureOfWindow(numberOf("Back")).image);
  auto journaled = captureJournal();
  // The scripted failure is journaled too, with the kind of picture that was asked for.
  ASSERT_EQ(journaled.size(), 2u);
  EXPECT_EQ(journaled[0].kind, "capturePictureFailed");
  EXPECT_EQ(journaled[0].fields.at("kind"), "window");
}

// Painting needs only the description of a picture, so this test builds one by hand and uses no
// world.
TEST(SimulatedScreenPicturesPaintTest, FillsStayInsideThePicture) {
  PictureAnswer answer;
  // The picture is 4 × 2. The first fill runs from column -3 for 100 columns and from row 1 for 5
  // rows, and must be clipped to row 1. The second starts at column 3, where adding its width of
  // INT64_MAX would overflow, so clipping cannot simply add the two.
  answer.picture =
      WorldPicture{4, 2, 1, kDesktop, {{-3, 1, 100, 5, 0x11223344}, {3, -1, INT64_MAX, INT64_MAX, 0x55667788}}};
  auto painted = SimulatedScreenPictures::paint(answer);
  ASSERT_TRUE(painted.image);
  // Painted opaque: row 1 by the first fill except its last column, column 3 by the second.
  EXPECT_EQ(pixel(*painted.image, 0, 0), kDesktop);
  // The fill's alpha of 0x44 does not blend: the color is stored as it is, with alpha 0xFF.
  EXPECT_EQ(pixel(*painted.image, 0, 1), 0x112233FFU);
  EXPECT_EQ(pixel(*painted.image, 3, 0), 0x556677FFU);
  EXPECT_EQ(pixel(*painted.image, 3, 1), 0x556677FFU);
  // 9000 exceeds the largest side of 8192 pixels, so painting refuses the size even when it is
  // handed the description directly.
  answer.picture->width = 9000;
  EXPECT_EQ(SimulatedScreenPictures::paint(answer).image, nullptr);
}

}  // namespace
