#include "TolvaneMacOSUI/NSImage+Helpers.hpp"

#include "AppKit/NSGraphicsContext.hpp"
#include "QuartzCore/CGPath.hpp"

namespace tolvane::MacOSUI {

std::shared_ptr<AppKit::NSImage> symbolImage(const std::string& name) {
  return AppKit::NSImage::withSystemSymbolName(name, name);
}

std::shared_ptr<AppKit::NSImage> ovalImage(Foundation::CGFloat radius, const AppKit::NSColor& fill,
                                           const std::optional<AppKit::NSColor>& stroke, Foundation::CGFloat lineWidth,
                                           Foundation::NSEdgeInsets insets, bool resizable, bool isTemplate) {
  const Foundation::CGSize size{2 * radius, 2 * radius};
  auto image =
      AppKit::NSImage::withDrawingHandler(size, false, [fill, stroke, lineWidth, insets](Foundation::CGRect rect) {
        auto* context = AppKit::NSGraphicsContext::current();
        if (context == nullptr) return true;
        auto oval = QuartzCore::CGPath::withEllipseInRect(Foundation::CGRect{
            {rect.origin.x + insets.left, rect.origin.y + insets.bottom},
            {rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom}});
        context->record("clip", {oval});
        context->record("setFill", {fill});
        context->record("fillRect", {rect, context->compositingOperation()});
        if (lineWidth > 0 && stroke) {
          context->record("setLineWidth", {2 * lineWidth});
          context->record("setStroke", {*stroke});
          context->record("stroke", {oval});
        }
        return true;
      });
  if (resizable) {
    image->setCapInsets(Foundation::NSEdgeInsets{radius, radius, radius, radius});
    image->setResizingMode(AppKit::NSImageResizingMode::stretch);
  } else {
    image->setSize(size);
  }
  image->setTemplate(isTemplate);
  return image;
}

}  // namespace tolvane::MacOSUI
