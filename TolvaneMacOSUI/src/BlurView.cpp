#include "TolvaneMacOSUI/BlurView.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUI/NSAnimationContext.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"

namespace tolvane::MacOSUI {

namespace {

// The names of the effect view's inner layers that carry the tint (made
// once, never destroyed).
const std::unordered_set<std::string_view>& tintedLayerNames() {
  static const Foundation::NoDestructor<std::unordered_set<std::string_view>> names({"backdrop"});
  return *names;
}

// Depth first from `root` itself, the last sublayer first; an explicit
// stack, as a layer tree may be deep.
std::shared_ptr<QuartzCore::CALayer> findTintedLayer(const std::shared_ptr<QuartzCore::CALayer>& root) {
  std::vector<std::shared_ptr<QuartzCore::CALayer>> pending{root};
  while (!pending.empty()) {
    auto layer = std::move(pending.back());
    pending.pop_back();
    if (layer->name() && tintedLayerNames().contains(*layer->name())) return layer;
    // Pushed in order so that the last sublayer comes off first.
    for (const auto& sublayer : layer->sublayers()) pending.push_back(sublayer);
  }
  return nullptr;
}

}  // namespace

BlurView::BlurView(Foundation::CGRect frame) : AppKit::NSVisualEffectView(frame) {
  Dispatch::preconditionMainThread("BlurView");
  setWantsLayer(true);
  setBlendingMode(BlendingMode::withinWindow);
  setState(State::active);
}

void BlurView::setTintColor(std::optional<AppKit::NSColor> color) {
  Dispatch::preconditionMainThread("BlurView");
  tintColor_ = std::move(color);
  setNeedsDisplay(true);
}

void BlurView::setCornerRadius(Foundation::CGFloat radius) {
  Dispatch::preconditionMainThread("BlurView");
  cornerRadius_ = radius;
  if (!(radius > 0)) {
    setMaskImage(nullptr);
    return;
  }
  setMaskImage(ovalImage(radius, AppKit::NSColor::whiteColor(), std::nullopt, 0, {}, true, true));
}

void BlurView::updateLayer() {
  Dispatch::preconditionMainThread("BlurView");
  AppKit::NSVisualEffectView::updateLayer();
  const auto& layer = this->layer();
  if (!tintColor() || !layer) return;
  auto tinted = findTintedLayer(layer);
  if (!tinted) return;
  auto color = tintColor()->cgColor();
  NSAnimationContext::performWithoutAnimation([&] {
    tinted->setBackgroundColor(color);
    tinted->setOpacity(1);
  });
}

}  // namespace tolvane::MacOSUI
