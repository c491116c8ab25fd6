/*
 * Turns the world's description of a picture into pixels. The three picture calls differ only in
 * the question they ask; each passes the answer to paint, which checks the size, lays down the
 * background, draws the fills in order and wraps the buffer in an image. Failures come back as an
 * error text in the result, with no image.
 */
#include "SimulatedDesktop/SimulatedScreenPictures.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldCaptureRequests.hpp"

namespace SimulatedDesktop {

namespace {

// Writes four bytes from the offset on, so 0x11223344 becomes 11 22 33 FF: the colour's own alpha
// byte is ignored.
void put(std::vector<std::uint8_t>& pixels, std::size_t at, std::uint32_t rgba) {
  pixels[at] = static_cast<std::uint8_t>(rgba >> 24U);
  pixels[at + 1] = static_cast<std::uint8_t>(rgba >> 16U);
  pixels[at + 2] = static_cast<std::uint8_t>(rgba >> 8U);
  // Opaque colours only: a premultiplied pixel would need its colour scaled.
  pixels[at + 3] = 0xFF;
}

}  // namespace

SimulatedScreenPictures::SimulatedScreenPictures(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("Simulated screen pictures need a world link");
}

CoreGraphics::ScreenPicture SimulatedScreenPictures::paint(const PictureAnswer& answer) {
  CoreGraphics::ScreenPicture result;
  result.error = answer.error;
  if (!answer.picture) return result;
  const auto& picture = *answer.picture;
  // Checked before the buffer is sized, so that a zero, negative or huge side never reaches the
  // multiplication below.
  if (picture.width < 1 || picture.height < 1 || picture.width > CoreGraphics::kMaximumBitmapSide ||
      picture.height > CoreGraphics::kMaximumBitmapSide) {
    result.error = "The picture's size cannot be made";
    return result;
  }
  auto width = static_cast<std::size_t>(picture.width);
  auto height = static_cast<std::size_t>(picture.height);
  std::vector<std::uint8_t> pixels(width * height * 4);
  for (std::size_t at = 0; at < pixels.size(); at += 4) put(pixels, at, picture.background);
  for (const auto& fill : picture.fills) {
    auto x0 = std::clamp<std::int64_t>(fill.x, 0, picture.width);
    auto y0 = std::clamp<std::int64_t>(fill.y, 0, picture.height);
    // Summed in the wider range of the picture's bounds: a fill's extent is
    // outside data, kept inside the picture before it is added.
    auto x1 = x0 + std::clamp<std::int64_t>(fill.width, 0, picture.width - x0);
    // In a picture 100 high, a fill at y 90 with height 30 is cut to 10 and ends at row 100,
    // exclusive. A negative height becomes 0 and paints nothing.
    auto y1 = y0 + std::clamp<std::int64_t>(fill.height, 0, picture.height - y0);
    for (auto y = y0; y < y1; ++y) {
      for (auto x = x0; x < x1; ++x) {
        // Rows follow each other without padding: in a picture 100 wide, x 3 and y 2 give (2 * 100
        // + 3) * 4 = 812.
        put(pixels, (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4, fill.rgba);
      }
    }
  }
  result.image = CoreGraphics::CGImage::make(picture.width, picture.height, std::move(pixels));
  return result;
}

CoreGraphics::ScreenPicture SimulatedScreenPictures::pictureOfWindow(std::uint32_t windowNumber) const {
  return paint(link_->query(PictureOfWindow{windowNumber}));
}

CoreGraphics::ScreenPicture SimulatedScreenPictures::pictureOfScreen(std::optional<std::uint32_t> display) const {
  return paint(link_->query(PictureOfScreen{display}));
}

CoreGraphics::ScreenPicture SimulatedScreenPictures::pictureOfRect(Foundation::CGRect rect) const {
  return paint(link_->query(PictureOfRect{rect}));
}

}  // namespace SimulatedDesktop
