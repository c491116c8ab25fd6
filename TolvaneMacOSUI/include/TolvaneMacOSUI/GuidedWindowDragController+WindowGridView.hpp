#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSColor.hpp"
#include "QuartzCore/CAShapeLayer.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"
#include "TolvaneMacOSUI/View.hpp"

namespace tolvane::MacOSUI {

// One dashed guide line along the long side of its bounds: gray at half
// alpha, 2 points wide, round joins, 8 on and 12 off. The path is rebuilt
// only when the bounds change. A kit `View` (flipped, layer-backed).
// Main actor only.
class DashedLineView final : public View {
 public:
  // A layer-backed line, the shape layer on the view's layer, at opacity 1.
  static std::shared_ptr<DashedLineView> make();
  DashedLineView();
  std::string className() const override { return "DashedLineView"; }

  void layout() override;

  const std::shared_ptr<QuartzCore::CAShapeLayer>& shapeLayer();
  const std::optional<Foundation::CGRect>& lastLayoutBounds() const { return lastLayoutBounds_; }
  // The shared stroke colour of every line (made once).
  static const AppKit::NSColor& strokeColor();

 private:
  std::optional<Foundation::CGRect> lastLayoutBounds_;
  std::shared_ptr<QuartzCore::CAShapeLayer> shapeLayer_;
};

// The overlay's content: the left and right vertical lines one point
// outside the home frame and the horizontal line one point above it. A kit
// `View` that, unlike the others, is not flipped (origin at the bottom
// left). Main actor only.
class GuidedWindowDragController::WindowGridView final : public View {
 public:
  // The grid with its three lines added (left, right, horizontal), each at
  // opacity 0.
  static std::shared_ptr<WindowGridView> make();
  WindowGridView();
  std::string className() const override { return "WindowGridView"; }

  // Sets the lines' opacity from the window's distance to the home frame
  // (`windowFrame` in the grid's coordinates); only the horizontal speed counts.
  void update(Foundation::CGRect windowFrame, DragSpeed speed);
  bool isFlipped() const override { return false; }
  // Flashes the left, then the right line.
  void flashVerticalAxes();
  // Turns the line's stroke blue over 0.25 s, then back over 0.6 s.
  static void flash(const std::shared_ptr<DashedLineView>& line);
  // Fades every line to 0 over 0.4 s, then runs `completion` (main actor).
  void hideGuides(std::function<void()> completion);

  void layout() override;

  const std::shared_ptr<DashedLineView>& verticalAxisLeft() const { return verticalAxisLeft_; }
  const std::shared_ptr<DashedLineView>& verticalAxisRight() const { return verticalAxisRight_; }
  const std::shared_ptr<DashedLineView>& horizontalAxis() const { return horizontalAxis_; }
  Foundation::CGRect centeredWindowTargetFrame() const { return centeredWindowTargetFrame_; }
  void setCenteredWindowTargetFrame(Foundation::CGRect frame);

  // The opacity of a line at distance `distance` from home: above 1 under
  // 100 points, 0 from 300 on.
  static double opacity(double distance);

 private:
  void setOpacities(double vertical, double horizontal);
  std::shared_ptr<DashedLineView> verticalAxisLeft_;
  std::shared_ptr<DashedLineView> verticalAxisRight_;
  std::shared_ptr<DashedLineView> horizontalAxis_;
  Foundation::CGRect centeredWindowTargetFrame_;
};

}  // namespace tolvane::MacOSUI
