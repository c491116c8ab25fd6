#pragma once

#include <optional>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// "image.renderImage": asks the main page to draw an image description into
// a bitmap. Encoded only.
struct RenderImageRequestInput {
  // The image as JSON text that the page's renderer reads.
  std::string image;
  // Size in points.
  long width = 0;
  long height = 0;
  // Pixels per point of the screen that shows the image.
  double pixelRatio = 2;
  // "light" or "dark".
  std::string appearance;
  std::optional<std::string> extensionPath;
  bool operator==(const RenderImageRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(RenderImageRequestInput, (), (image, width, height, pixelRatio, appearance, extensionPath))

// The page's rendering. Decoded only.
struct RenderImageRequestOutput {
  // The bitmap in base64; a data URL is accepted (everything up to the first
  // comma is ignored by the readers).
  std::optional<std::string> base64;
  // The page's error text; not read.
  std::optional<std::string> error;
  bool operator==(const RenderImageRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(RenderImageRequestOutput, (), (base64, error))

constexpr TypeNameDeclaration codingTypeName(Tag<RenderImageRequestOutput>) {
  return {"TolvaneDesktopApp", "RenderImageRequestOutput"};
}

}  // namespace tolvane
