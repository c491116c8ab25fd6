#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuartzCore/CALayer.hpp"
#include "QuartzCore/CGPath.hpp"

namespace QuartzCore {

inline constexpr std::string_view kCALineJoinMiter = "miter";
inline constexpr std::string_view kCALineJoinRound = "round";
inline constexpr std::string_view kCALineJoinBevel = "bevel";
inline constexpr std::string_view kCALineCapButt = "butt";
inline constexpr std::string_view kCALineCapRound = "round";
inline constexpr std::string_view kCALineCapSquare = "square";

// A layer that strokes and fills a path. Its path, colours, line width and
// stroke ends animate ("path", "fillColor", "strokeColor", "lineWidth",
// "strokeStart", "strokeEnd"). Main thread only.
class CAShapeLayer : public CALayer {
 public:
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
  std::string className() const override { return "CAShapeLayer"; }

  const std::optional<CGPath>& path() const { return path_; }
  void setPath(std::optional<CGPath> path);
  // Black by default, as on the platform.
  const std::optional<CGColor>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<CGColor> color);
  const std::optional<CGColor>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<CGColor> color);
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width);
  const std::string& lineJoin() const { return lineJoin_; }
  void setLineJoin(std::string join) { lineJoin_ = std::move(join); }
  const std::string& lineCap() const { return lineCap_; }
  void setLineCap(std::string cap) { lineCap_ = std::move(cap); }
  // The dash pattern: lengths of painted and unpainted segments in turn;
  // nothing for a solid line.
  const std::optional<std::vector<double>>& lineDashPattern() const { return lineDashPattern_; }
  void setLineDashPattern(std::optional<std::vector<double>> pattern) { lineDashPattern_ = std::move(pattern); }
  CGFloat strokeStart() const { return strokeStart_; }
  void setStrokeStart(CGFloat value);
  CGFloat strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(CGFloat value);

  CAValue valueForKey(std::string_view key) const override;
  bool setValueForKey(std::string_view key, const CAValue& value) override;

 protected:
  std::shared_ptr<CALayer> makeEmptyCopy() const override { return std::make_shared<CAShapeLayer>(); }
  void copyPropertiesTo(CALayer& copy) const override;

 private:
  std::optional<CGPath> path_;
  std::optional<CGColor> fillColor_ = CGColor{0, 0, 0, 1};
  std::optional<CGColor> strokeColor_;
  CGFloat lineWidth_ = 1;
  std::string lineJoin_{kCALineJoinMiter};
  std::string lineCap_{kCALineCapButt};
  std::optional<std::vector<double>> lineDashPattern_;
  CGFloat strokeStart_ = 0;
  CGFloat strokeEnd_ = 1;
};

}  // namespace QuartzCore
