#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QuartzCore {

// The names of the platform's predefined timing functions.
inline constexpr std::string_view kCAMediaTimingFunctionLinear = "linear";
inline constexpr std::string_view kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr std::string_view kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr std::string_view kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr std::string_view kCAMediaTimingFunctionDefault = "default";

// A timing curve: a cubic Bézier from (0, 0) to (1, 1) through two control
// points, mapping the elapsed fraction of an animation to its progress. A
// plain value; the predefined ones carry their name.
class CAMediaTimingFunction {
 public:
  CAMediaTimingFunction(float c1x, float c1y, float c2x, float c2y) : points_{c1x, c1y, c2x, c2y} {}

  // Returns the predefined function of `name`; nothing for an unknown name
  // (the platform raises there; callers pass the constants above).
  static std::optional<CAMediaTimingFunction> functionWithName(std::string_view name);
  static CAMediaTimingFunction linear();

  // The control points: c1x, c1y, c2x, c2y.
  const std::array<float, 4>& controlPoints() const { return points_; }
  const std::optional<std::string>& name() const { return name_; }
  // The progress at the elapsed fraction `t` (taken within 0 and 1).
  double progress(double t) const;

  bool operator==(const CAMediaTimingFunction&) const = default;

 private:
  std::array<float, 4> points_;
  std::optional<std::string> name_;
};

}  // namespace QuartzCore
