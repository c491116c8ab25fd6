#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "QuartzCore/CAGradientLayer.hpp"
#include "TolvaneMacOSUI/View.hpp"

namespace tolvane::MacOSUI {

// A view that shows nothing, one solid colour (painted as the view's
// background) or a two-colour linear gradient (its gradient layer, kept
// sized with the view without animation). Main actor only (checked).
class LinearGradientView : public View {
 public:
  enum class Orientation { vertical, horizontal };
  struct Colors {
    AppKit::NSColor start;
    std::optional<AppKit::NSColor> end;
  };

  explicit LinearGradientView(Foundation::CGRect frame = {}, Orientation orientation = Orientation::vertical);

  std::string className() const override { return "LinearGradientView"; }

  Orientation orientation() const { return orientation_; }
  const std::shared_ptr<QuartzCore::CAGradientLayer>& gradientLayer() const { return gradientLayer_; }

  const std::optional<Colors>& colors() const { return colors_; }
  // Restyles without animation: nothing clears both the background and the
  // gradient; no end colour, or an end equal to the start, gives the start
  // as the background; two colours give the gradient from start to end.
  void setColors(std::optional<Colors> colors);

  void layout() override;

 private:
  Orientation orientation_;
  std::shared_ptr<QuartzCore::CAGradientLayer> gradientLayer_;
  std::optional<Colors> colors_;
};

}  // namespace tolvane::MacOSUI
