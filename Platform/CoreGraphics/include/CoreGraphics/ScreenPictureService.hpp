#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Geometry.hpp"

namespace CoreGraphics {

// What the window server gives for a picture: the image (at the scale of
// its screen, so a 100-point window on a 2× screen is 200 pixels wide), or
// the failure's text; neither when there was nothing to capture (a window
// number that names no window).
struct ScreenPicture {
  std::shared_ptr<const CGImage> image;
  std::optional<std::string> error;
};

// The seam behind the window server's pictures, which the capture tool and
// the screenshot interfaces are built on. Implementations answer from any
// thread, at once, without waiting for the main thread.
class ScreenPictureService {
 public:
  virtual ~ScreenPictureService() = default;

  // The window with the number, alone.
  virtual ScreenPicture pictureOfWindow(std::uint32_t windowNumber) const = 0;
  // The display with the id, the main one when nothing, with what shows on it.
  virtual ScreenPicture pictureOfScreen(std::optional<std::uint32_t> display) const = 0;
  // A rectangle of global coordinates (points, origin at the top left of
  // the main screen, y downwards) with what shows in it.
  virtual ScreenPicture pictureOfRect(Foundation::CGRect rect) const = 0;
};

// Installs the service that `installedScreenPictureService` returns; a
// later call replaces it, nothing removes it.
void installScreenPictureService(std::shared_ptr<const ScreenPictureService> service);
// Returns the installed service, or nothing.
std::shared_ptr<const ScreenPictureService> installedScreenPictureService();

}  // namespace CoreGraphics
