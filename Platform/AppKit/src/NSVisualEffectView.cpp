#include "AppKit/NSVisualEffectView.hpp"

namespace AppKit {

NSVisualEffectView::NSVisualEffectView(Foundation::CGRect frame) : NSView(frame) { setWantsLayer(true); }

std::shared_ptr<QuartzCore::CALayer> NSVisualEffectView::makeBackingLayer() {
  auto layer = QuartzCore::CALayer::layer();
  // The platform's inner layer that shows the blur; code that tints the
  // blur looks it up by this name.
  auto backdrop = QuartzCore::CALayer::layer();
  backdrop->setName("backdrop");
  layer->addSublayer(backdrop);
  return layer;
}

}  // namespace AppKit
