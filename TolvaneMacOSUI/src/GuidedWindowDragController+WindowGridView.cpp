#include "TolvaneMacOSUI/GuidedWindowDragController+WindowGridView.hpp"

#include <cmath>
#include <utility>

#include "AppKit/NSAnimationContext.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace tolvane::MacOSUI {

namespace {

using Foundation::CGRect;
using Grid = GuidedWindowDragController::WindowGridView;

float opacityOf(const std::shared_ptr<DashedLineView>& line) { return line->layer() ? line->layer()->opacity() : 0; }

void setOpacity(const std::shared_ptr<DashedLineView>& line, double opacity) {
  if (line->layer()) line->layer()->setOpacity(static_cast<float>(opacity));
}

// Runs `changes` in an animation group of `seconds` whose layer changes animate.
void animate(double seconds, const std::function<void()>& changes, std::function<void()> completion = {}) {
  AppKit::NSAnimationContext::runAnimationGroup(
      [&](AppKit::NSAnimationContext& context) {
        context.setDuration(seconds);
        context.setAllowsImplicitAnimation(true);
        changes();
      },
      std::move(completion));
}

}  // namespace

// --- Dashed line -----------------------------------------------------------------------------

DashedLineView::DashedLineView() = default;

std::shared_ptr<DashedLineView> DashedLineView::make() {
  auto line = std::make_shared<DashedLineView>();
  if (const auto& layer = line->layer()) layer->addSublayer(line->shapeLayer());
  return line;
}

const AppKit::NSColor& DashedLineView::strokeColor() {
  // Made once and shared by every line; never destroyed.
  static const Foundation::NoDestructor<AppKit::NSColor> color(
      AppKit::NSColor::grayColor().colorWithAlphaComponent(0.5));
  return *color;
}

const std::shared_ptr<QuartzCore::CAShapeLayer>& DashedLineView::shapeLayer() {
  if (!shapeLayer_) {
    shapeLayer_ = QuartzCore::CAShapeLayer::layer();
    // Its first look is no change to animate.
    QuartzCore::CATransaction::begin();
    QuartzCore::CATransaction::setDisableActions(true);
    shapeLayer_->setStrokeColor(strokeColor().cgColor());
    shapeLayer_->setFillColor(std::nullopt);
    shapeLayer_->setLineWidth(2);
    shapeLayer_->setLineJoin(std::string(QuartzCore::kCALineJoinRound));
    shapeLayer_->setLineDashPattern(std::vector<double>{8, 12});
    QuartzCore::CATransaction::commit();
  }
  return shapeLayer_;
}

void DashedLineView::layout() {
  View::layout();
  auto bounds = this->bounds();
  if (lastLayoutBounds_ == bounds || !(bounds.width() > 0) || !(bounds.height() > 0)) return;
  QuartzCore::CGPath path;
  if (bounds.height() > bounds.width()) {
    path.moveTo({Foundation::CGRectGetMidX(bounds), Foundation::CGRectGetMinY(bounds)});
    path.addLineTo({Foundation::CGRectGetMidX(bounds), Foundation::CGRectGetMaxY(bounds)});
  } else {
    path.moveTo({Foundation::CGRectGetMinX(bounds), Foundation::CGRectGetMidY(bounds)});
    path.addLineTo({Foundation::CGRectGetMaxX(bounds), Foundation::CGRectGetMidY(bounds)});
  }
  // Geometry follows the layout at once; only opacity and colour animate.
  QuartzCore::CATransaction::begin();
  QuartzCore::CATransaction::setDisableActions(true);
  shapeLayer()->setFrame(bounds);
  shapeLayer()->setPath(std::move(path));
  QuartzCore::CATransaction::commit();
  lastLayoutBounds_ = bounds;
}

// --- Grid ----------------------------------------------------------------------------------

Grid::WindowGridView() = default;

std::shared_ptr<Grid> Grid::make() {
  auto grid = std::make_shared<WindowGridView>();
  grid->verticalAxisLeft_ = DashedLineView::make();
  grid->verticalAxisRight_ = DashedLineView::make();
  grid->horizontalAxis_ = DashedLineView::make();
  for (const auto& line : {grid->verticalAxisLeft_, grid->verticalAxisRight_, grid->horizontalAxis_}) {
    grid->addSubview(line);
    setOpacity(line, 0);
  }
  return grid;
}

void Grid::setCenteredWindowTargetFrame(CGRect frame) {
  centeredWindowTargetFrame_ = frame;
  setNeedsLayout(true);
}

void Grid::layout() {
  View::layout();
  const auto& target = centeredWindowTargetFrame_;
  auto bounds = this->bounds();
  using Foundation::CGRectGetMaxX;
  using Foundation::CGRectGetMaxY;
  using Foundation::CGRectGetMinX;
  using Foundation::CGRectGetMinY;
  verticalAxisLeft_->setFrame({{CGRectGetMinX(target) - 2, CGRectGetMinY(bounds)}, {1, bounds.height()}});
  verticalAxisRight_->setFrame({{CGRectGetMaxX(target) + 1, CGRectGetMinY(bounds)}, {1, bounds.height()}});
  horizontalAxis_->setFrame({{CGRectGetMinX(bounds), CGRectGetMaxY(target) + 1}, {bounds.width(), 1}});
}

double Grid::opacity(double distance) {
  double fraction = (distance - 100) / 200;
  if (fraction > 1) return 0;
  double value = 1 - fraction;
  return value > 0 ? value : 0;
}

void Grid::update(CGRect windowFrame, DragSpeed speed) {
  Dispatch::preconditionMainThread("The guided window drag");
  const auto& target = centeredWindowTargetFrame_;
  using Foundation::CGRectGetMaxX;
  using Foundation::CGRectGetMaxY;
  using Foundation::CGRectGetMinX;
  double horizontal = CGRectGetMinX(windowFrame) < CGRectGetMinX(target)
                          ? std::abs(CGRectGetMinX(windowFrame) - CGRectGetMinX(target))
                          : std::abs(CGRectGetMaxX(windowFrame) - CGRectGetMaxX(target));
  double vertical = std::abs(CGRectGetMaxY(windowFrame) - CGRectGetMaxY(target));

  if (speed.horizontal > 1000 && opacityOf(verticalAxisLeft_) < 0.2) {
    // Flung past: drop the guides at once.
    if (opacityOf(verticalAxisLeft_) == 0) return;
    setOpacity(verticalAxisLeft_, 0);
    setOpacity(horizontalAxis_, 0);
    animate(0.1, [this] {
      for (const auto& line : {verticalAxisLeft_, verticalAxisRight_, horizontalAxis_}) setOpacity(line, 0);
    });
    return;
  }
  if (horizontal > 300) {
    hideGuides([] {});
    return;
  }
  double verticalLines = opacity(horizontal);
  double horizontalLine = std::min(opacity(vertical), opacity(horizontal));
  if (std::abs(opacityOf(verticalAxisLeft_) - verticalLines) > 0.1) {
    animate(0.25, [&] { setOpacities(verticalLines, horizontalLine); });
  } else {
    setOpacities(verticalLines, horizontalLine);
  }
}

void Grid::setOpacities(double vertical, double horizontal) {
  setOpacity(verticalAxisLeft_, vertical);
  setOpacity(verticalAxisRight_, vertical);
  setOpacity(horizontalAxis_, horizontal);
}

void Grid::flashVerticalAxes() {
  flash(verticalAxisLeft_);
  flash(verticalAxisRight_);
}

void Grid::flash(const std::shared_ptr<DashedLineView>& line) {
  Dispatch::preconditionMainThread("The guided window drag");
  std::weak_ptr<DashedLineView> weak = line;
  animate(
      0.25, [&] { line->shapeLayer()->setStrokeColor(AppKit::NSColor::systemBlueColor().cgColor()); },
      [weak] {
        Dispatch::preconditionMainThread("The guided window drag");
        auto line = weak.lock();
        if (!line) return;
        animate(0.6, [&] { line->shapeLayer()->setStrokeColor(DashedLineView::strokeColor().cgColor()); });
      });
}

void Grid::hideGuides(std::function<void()> completion) {
  Dispatch::preconditionMainThread("The guided window drag");
  animate(
      0.4,
      [this] {
        for (const auto& line : {verticalAxisLeft_, verticalAxisRight_, horizontalAxis_}) setOpacity(line, 0);
      },
      [completion = std::move(completion)] {
        Dispatch::preconditionMainThread("The guided window drag");
        if (completion) completion();
      });
}

}  // namespace tolvane::MacOSUI
