#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSView.hpp"

namespace AppKit {

class PrivateApi;
namespace private_api_detail {
void defineGlassEffectMethods(PrivateApi& api);
}  // namespace private_api_detail

// A view that shows the system's glass material behind its content view
// (model, not pixels: style, corner radius and tint are recorded). It is
// layer-backed; its content view is its one subview, sized with it.
// Main thread only.
class NSGlassEffectView : public NSView {
 public:
  enum class Style : std::int64_t { regular = 0, clear = 1 };

  explicit NSGlassEffectView(Foundation::CGRect frame = {});

  std::string className() const override { return "NSGlassEffectView"; }

  Style style() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; }
  const std::optional<NSColor>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<NSColor> color) { tintColor_ = std::move(color); }
  const std::shared_ptr<NSView>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<NSView> view);
  // The private adaptive-appearance mode (0 until set), written only
  // through the private key "_adaptiveAppearance"; read here for tests.
  std::int64_t adaptiveAppearance() const { return adaptiveAppearance_; }
  // The private material variant (0 until set), written only through the
  // private method "set_variant:"; read here for tests.
  std::int64_t variant() const { return variant_; }

 private:
  friend void private_api_detail::defineGlassEffectMethods(PrivateApi& api);
  std::int64_t adaptiveAppearance_ = 0;
  std::int64_t variant_ = 0;
  Style style_ = Style::regular;
  CGFloat cornerRadius_ = 0;
  std::optional<NSColor> tintColor_;
  std::shared_ptr<NSView> contentView_;
};

}  // namespace AppKit
