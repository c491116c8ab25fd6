#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSLayoutGuide.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"
#include "TolvaneSharedUI/PlatformViewBuilder.hpp"

namespace tolvane::SharedUI {

// How every arranged view of a column is placed across it.
enum class VerticalStackAlignment : std::uint8_t { leading, center, trailing, full };

// A column of views: `HorizontalStack` along the vertical axis, with
// `VSpacer`s as its spacers, top and bottom guides of equal height, and
// the top constraints of the views after the first carrying the spacing.
// A `full` alignment pins each view's left and right (not its leading and
// trailing). Made by `make`; main thread only.
class VerticalStack : public PlatformView {
 public:
  using Content = std::function<PlatformViews()>;

  static std::shared_ptr<VerticalStack> make(VerticalStackAlignment alignment, CGFloat spacing, const Content& content);

  std::string className() const override { return "VerticalStack"; }

  const std::shared_ptr<AppKit::NSLayoutGuide>& topLayoutGuide() const { return topLayoutGuide_; }
  const std::shared_ptr<AppKit::NSLayoutGuide>& bottomLayoutGuide() const { return bottomLayoutGuide_; }
  CGFloat spacing() const { return spacing_; }
  // Stores the spacing and sets it on the top constraint of every arranged
  // view after the first.
  void setSpacing(CGFloat spacing);
  VerticalStackAlignment alignment() const { return alignment_; }

 private:
  struct Passkey {};

 public:
  // Only for `make`.
  VerticalStack(Passkey, VerticalStackAlignment alignment, CGFloat spacing);

 private:
  void arrange(const PlatformViews& views);

  std::shared_ptr<AppKit::NSLayoutGuide> topLayoutGuide_ = std::make_shared<AppKit::NSLayoutGuide>();
  std::shared_ptr<AppKit::NSLayoutGuide> bottomLayoutGuide_ = std::make_shared<AppKit::NSLayoutGuide>();
  CGFloat spacing_;
  VerticalStackAlignment alignment_;
};

}  // namespace tolvane::SharedUI
