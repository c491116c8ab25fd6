#include "AppKit/NSGlassEffectView.hpp"

namespace AppKit {

NSGlassEffectView::NSGlassEffectView(Foundation::CGRect frame) : NSView(frame) { setWantsLayer(true); }

void NSGlassEffectView::setContentView(std::shared_ptr<NSView> view) {
  if (view == contentView_) return;
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  if (!contentView_) return;
  contentView_->setFrame(bounds());
  contentView_->setAutoresizingMask(NSAutoresizingMaskOptions::widthSizable() |
                                    NSAutoresizingMaskOptions::heightSizable());
  addSubview(contentView_);
}

}  // namespace AppKit
