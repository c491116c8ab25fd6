#pragma once

#include <cstdint>
#include <memory>

#include "AppKit/NSView.hpp"

namespace AppKit {

class NSImage;

// A view that blurs what lies behind it (model, not pixels: its material,
// blending mode, state, emphasis and mask image are recorded). It is
// always layer-backed; its layer holds one inner layer named "backdrop",
// the platform's layer that shows the blur. Main thread only.
class NSVisualEffectView : public NSView {
 public:
  // The platform's materials (raw values).
  enum class Material : std::int64_t {
    titlebar = 3,
    selection = 4,
    menu = 5,
    popover = 6,
    sidebar = 7,
    headerView = 10,
    sheet = 11,
    windowBackground = 12,
    hudWindow = 13,
    fullScreenUI = 15,
    toolTip = 17,
    contentBackground = 18,
    underWindowBackground = 21,
    underPageBackground = 22,
  };
  enum class BlendingMode : std::int64_t { behindWindow = 0, withinWindow = 1 };
  enum class State : std::int64_t { followsWindowActiveState = 0, active = 1, inactive = 2 };

  explicit NSVisualEffectView(Foundation::CGRect frame = {});

  std::string className() const override { return "NSVisualEffectView"; }

  Material material() const { return material_; }
  void setMaterial(Material material) { material_ = material; }
  BlendingMode blendingMode() const { return blendingMode_; }
  void setBlendingMode(BlendingMode mode) { blendingMode_ = mode; }
  State state() const { return state_; }
  void setState(State state) { state_ = state; }
  bool isEmphasized() const { return emphasized_; }
  void setEmphasized(bool emphasized) { emphasized_ = emphasized; }
  // The image whose alpha masks the view; nothing: no mask.
  const std::shared_ptr<NSImage>& maskImage() const { return maskImage_; }
  void setMaskImage(std::shared_ptr<NSImage> image) { maskImage_ = std::move(image); }

  std::shared_ptr<QuartzCore::CALayer> makeBackingLayer() override;

 private:
  Material material_ = Material::windowBackground;
  BlendingMode blendingMode_ = BlendingMode::behindWindow;
  State state_ = State::followsWindowActiveState;
  bool emphasized_ = false;
  std::shared_ptr<NSImage> maskImage_;
};

}  // namespace AppKit
