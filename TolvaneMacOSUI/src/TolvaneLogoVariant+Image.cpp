#include "TolvaneMacOSUI/TolvaneLogoVariant+Image.hpp"

#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSGraphicsContext.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSUI/Asset.hpp"

namespace tolvane::MacOSUI {

namespace {

using Foundation::CGPoint;
using Foundation::CGRect;

// The logo recoloured with a gradient of the two system colours, named as
// the framework's catalogue names them.
std::shared_ptr<AppKit::NSImage> gradientLogo(std::string startColor, std::string endColor) {
  auto logo = assetImage(ImageAssets::logoSmall);
  std::vector<std::string> colors{std::move(startColor), std::move(endColor)};
  auto image = AppKit::NSImage::withDrawingHandler(
      logo->size(), false, [logo = std::shared_ptr<const AppKit::NSImage>(logo), colors](CGRect rect) {
        if (auto* context = AppKit::NSGraphicsContext::current()) {
          // From the top-left corner to the bottom-right one, no options.
          context->record("drawLinearGradient", {colors, CGPoint{0, Foundation::CGRectGetMaxY(rect)},
                                                 CGPoint{Foundation::CGRectGetMaxX(rect), 0}, std::uint64_t{0}});
        }
        logo->drawInRect(rect, rect, AppKit::NSCompositingOperation::destinationIn, 1.0);
        return true;
      });
  image->setTemplate(false);
  return image;
}

}  // namespace

std::shared_ptr<AppKit::NSImage> logoImage(TolvaneLogoVariant variant, BuildFlavor flavor) {
  switch (variant) {
    case TolvaneLogoVariant::linesSquare:
      return assetImage(ImageAssets::logoSmallLinesSquare);
    case TolvaneLogoVariant::linesRounded:
      return assetImage(ImageAssets::logoSmallLinesRounded);
    case TolvaneLogoVariant::default_:
      break;
  }
  switch (flavor) {
    case BuildFlavor::development:
      return gradientLogo("systemRedColor", "systemYellowColor");
    case BuildFlavor::internal:
      return gradientLogo("systemPurpleColor", "systemBlueColor");
    case BuildFlavor::staging:
    case BuildFlavor::production:
      break;
  }
  return assetImage(ImageAssets::logoSmall);
}

}  // namespace tolvane::MacOSUI
