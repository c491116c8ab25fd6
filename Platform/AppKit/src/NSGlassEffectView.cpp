#include "AppKit/NSGlassEffectView.hpp"

#include <any>
#include <cstdint>

#include "AppKit/PrivateApi.hpp"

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

namespace private_api_detail {

// The style and private variant setters as the runtime answers them, and
// the private key of the adaptive appearance: an integer number; a value
// of another type is not a mode and changes nothing.
void defineGlassEffectMethods(PrivateApi& api) {
  api.defineMethod<void(NSGlassEffectView&, std::int64_t)>(
      "NSGlassEffectView", "setStyle:", [](NSGlassEffectView& view, std::int64_t style) {
        view.setStyle(static_cast<NSGlassEffectView::Style>(style));
      });
  api.defineMethod<void(NSGlassEffectView&, std::int64_t)>(
      "NSGlassEffectView",
      "set_variant:", [](NSGlassEffectView& view, std::int64_t variant) { view.variant_ = variant; });
  api.defineKey<NSGlassEffectView>(
      "NSGlassEffectView", "_adaptiveAppearance",
      [](const NSGlassEffectView& view) { return std::any(view.adaptiveAppearance_); },
      [](NSGlassEffectView& view, const std::any& value) {
        if (const auto* mode = std::any_cast<std::int64_t>(&value)) view.adaptiveAppearance_ = *mode;
      });
}

}  // namespace private_api_detail

}  // namespace AppKit
