#pragma once

#include <memory>

#include "CoreGraphics/ScreenPictureService.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The window server's pictures over the world: the world describes each
// picture (`WorldCaptures`) and this side paints its pixels, so no pixels
// cross the link. A synchronous world query (any thread but the world's).
// Shares the link.
class SimulatedScreenPictures final : public CoreGraphics::ScreenPictureService {
 public:
  explicit SimulatedScreenPictures(std::shared_ptr<WorldLink> link);

  CoreGraphics::ScreenPicture pictureOfWindow(std::uint32_t windowNumber) const override;
  CoreGraphics::ScreenPicture pictureOfScreen(std::optional<std::uint32_t> display) const override;
  CoreGraphics::ScreenPicture pictureOfRect(Foundation::CGRect rect) const override;

  // Paints a described picture: RGBA, opaque, the fills over the
  // background in order, each kept inside the picture.
  static CoreGraphics::ScreenPicture paint(const PictureAnswer& answer);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
