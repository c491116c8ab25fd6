#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSLayoutGuide.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"
#include "TolvaneSharedUI/PlatformViewBuilder.hpp"

namespace tolvane::SharedUI {

// How every arranged view of a row is placed across it.
enum class HorizontalStackAlignment : std::uint8_t { top, center, bottom, full };

// A row of views laid out with constraints, given once by a content
// closure: neighbours `spacing` apart, each placed across the row by the
// alignment. With `HSpacer`s among them the first view sits at the
// leading edge, the last at the trailing edge and the spacers (all of the
// first one's width) take the rest; without, the row is centred between
// two layout guides of equal width. The arranged views are the subviews in
// content order; a view added later is not laid out. Changing `spacing`
// changes the gaps between views only. Made by `make` (it lays out the
// content once the stack is shared); main thread only.
class HorizontalStack : public PlatformView {
 public:
  using Content = std::function<PlatformViews()>;

  static std::shared_ptr<HorizontalStack> make(HorizontalStackAlignment alignment, CGFloat spacing,
                                               const Content& content);

  std::string className() const override { return "HorizontalStack"; }

  const std::shared_ptr<AppKit::NSLayoutGuide>& leadingLayoutGuide() const { return leadingLayoutGuide_; }
  const std::shared_ptr<AppKit::NSLayoutGuide>& trailingLayoutGuide() const { return trailingLayoutGuide_; }
  CGFloat spacing() const { return spacing_; }
  // Stores the spacing and sets it on the leading constraint of every
  // arranged view after the first.
  void setSpacing(CGFloat spacing);
  HorizontalStackAlignment alignment() const { return alignment_; }

 private:
  struct Passkey {};

 public:
  // Only for `make`.
  HorizontalStack(Passkey, HorizontalStackAlignment alignment, CGFloat spacing);

 private:
  void arrange(const PlatformViews& views);

  std::shared_ptr<AppKit::NSLayoutGuide> leadingLayoutGuide_ = std::make_shared<AppKit::NSLayoutGuide>();
  std::shared_ptr<AppKit::NSLayoutGuide> trailingLayoutGuide_ = std::make_shared<AppKit::NSLayoutGuide>();
  CGFloat spacing_;
  HorizontalStackAlignment alignment_;
};

}  // namespace tolvane::SharedUI
