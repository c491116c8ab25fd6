#include "TolvaneMacOSUI/LinearGradientView.hpp"

#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "TolvaneMacOSUI/NSAnimationContext.hpp"

namespace tolvane::MacOSUI {

namespace {}  // namespace

LinearGradientView::LinearGradientView(Foundation::CGRect frame, Orientation orientation)
    : View(frame), orientation_(orientation), gradientLayer_(QuartzCore::CAGradientLayer::layer()) {
  Dispatch::preconditionMainThread("LinearGradientView");
  gradientLayer_->setLocations(std::vector<double>{0, 1});
  gradientLayer_->setAutoresizingMask(QuartzCore::CAAutoresizingMask::widthSizable() |
                                      QuartzCore::CAAutoresizingMask::heightSizable());
  if (orientation_ == Orientation::vertical) {
    gradientLayer_->setStartPoint({0.5, 0});
    gradientLayer_->setEndPoint({0.5, 1});
  } else {
    gradientLayer_->setStartPoint({0, 0.5});
    gradientLayer_->setEndPoint({1, 0.5});
  }
  if (const auto& layer = this->layer()) layer->addSublayer(gradientLayer_);
}

void LinearGradientView::setColors(std::optional<Colors> colors) {
  Dispatch::preconditionMainThread("LinearGradientView");
  colors_ = std::move(colors);
  NSAnimationContext::performWithoutAnimation([this] {
    if (!colors_) {
      setBackgroundColor(std::nullopt);
      gradientLayer_->setColors(std::nullopt);
    } else if (!colors_->end || colors_->start == *colors_->end) {
      setBackgroundColor(colors_->start);
      gradientLayer_->setColors(std::nullopt);
    } else {
      setBackgroundColor(std::nullopt);
      gradientLayer_->setColors(std::vector{colors_->start.cgColor(), colors_->end->cgColor()});
    }
  });
}

void LinearGradientView::layout() {
  Dispatch::preconditionMainThread("LinearGradientView");
  View::layout();
  QuartzCore::CATransaction::begin();
  QuartzCore::CATransaction::setDisableActions(true);
  gradientLayer_->setFrame(bounds());
  QuartzCore::CATransaction::commit();
}

}  // namespace tolvane::MacOSUI
