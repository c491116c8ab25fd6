#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuartzCore/CALayer.hpp"

namespace QuartzCore {

inline constexpr std::string_view kCAGradientLayerAxial = "axial";

// A layer that paints a gradient over its bounds: colours at locations
// (fractions; evenly spaced when none) from a start point to an end point
// in the unit square. Its colours, locations and points animate ("colors",
// "locations", "startPoint", "endPoint"). Main thread only.
class CAGradientLayer : public CALayer {
 public:
  static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
  std::string className() const override { return "CAGradientLayer"; }

  // Nothing: no gradient is painted.
  const std::optional<std::vector<CGColor>>& colors() const { return colors_; }
  void setColors(std::optional<std::vector<CGColor>> colors);
  const std::optional<std::vector<double>>& locations() const { return locations_; }
  void setLocations(std::optional<std::vector<double>> locations);
  // (0.5, 0) and (0.5, 1) by default: top to bottom of the unit square.
  Foundation::CGPoint startPoint() const { return startPoint_; }
  void setStartPoint(Foundation::CGPoint point);
  Foundation::CGPoint endPoint() const { return endPoint_; }
  void setEndPoint(Foundation::CGPoint point);
  const std::string& type() const { return type_; }
  void setType(std::string type) { type_ = std::move(type); }

  CAValue valueForKey(std::string_view key) const override;
  bool setValueForKey(std::string_view key, const CAValue& value) override;

 protected:
  std::shared_ptr<CALayer> makeEmptyCopy() const override { return std::make_shared<CAGradientLayer>(); }
  void copyPropertiesTo(CALayer& copy) const override;

 private:
  std::optional<std::vector<CGColor>> colors_;
  std::optional<std::vector<double>> locations_;
  Foundation::CGPoint startPoint_{0.5, 0};
  Foundation::CGPoint endPoint_{0.5, 1};
  std::string type_{kCAGradientLayerAxial};
};

}  // namespace QuartzCore
