#pragma once

#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSVisualEffectView.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

// A blur with an optional tint and a corner radius: the background of the
// window container. The tint colours the effect view's inner "backdrop"
// layer at full opacity when the view is displayed (without animation);
// an effect view without that layer shows no tint. The radius is a
// stretchable oval mask image. Main actor only (checked).
class BlurView : public AppKit::NSVisualEffectView {
 public:
  // No tint, radius 0, layer-backed, blending within the window, active.
  explicit BlurView(Foundation::CGRect frame = {});

  std::string className() const override { return "BlurView"; }

  virtual const std::optional<AppKit::NSColor>& tintColor() const { return tintColor_; }
  // Marks the view as needing display.
  virtual void setTintColor(std::optional<AppKit::NSColor> color);
  virtual Foundation::CGFloat cornerRadius() const { return cornerRadius_; }
  // Rebuilds the mask image: none for a radius of 0 or less, else a white
  // oval 2r × 2r with cap insets r, stretched, as a template.
  virtual void setCornerRadius(Foundation::CGFloat radius);

  bool wantsUpdateLayer() const override { return true; }
  void updateLayer() override;

 private:
  std::optional<AppKit::NSColor> tintColor_;
  Foundation::CGFloat cornerRadius_ = 0;
};

}  // namespace tolvane::MacOSUI
