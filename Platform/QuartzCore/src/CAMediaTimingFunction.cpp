#include "QuartzCore/CAMediaTimingFunction.hpp"

#include <cmath>

namespace QuartzCore {

std::optional<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(std::string_view name) {
  std::optional<CAMediaTimingFunction> function;
  // The platform's control points of its predefined curves.
  if (name == kCAMediaTimingFunctionLinear) {
    function.emplace(0.0F, 0.0F, 1.0F, 1.0F);
  } else if (name == kCAMediaTimingFunctionEaseIn) {
    function.emplace(0.42F, 0.0F, 1.0F, 1.0F);
  } else if (name == kCAMediaTimingFunctionEaseOut) {
    function.emplace(0.0F, 0.0F, 0.58F, 1.0F);
  } else if (name == kCAMediaTimingFunctionEaseInEaseOut) {
    function.emplace(0.42F, 0.0F, 0.58F, 1.0F);
  } else if (name == kCAMediaTimingFunctionDefault) {
    function.emplace(0.25F, 0.1F, 0.25F, 1.0F);
  } else {
    return std::nullopt;
  }
  function->name_ = std::string(name);
  return function;
}

CAMediaTimingFunction CAMediaTimingFunction::linear() { return *functionWithName(kCAMediaTimingFunctionLinear); }

double CAMediaTimingFunction::progress(double t) const {
  if (!(t > 0)) return 0;  // also NaN
  if (t >= 1) return 1;
  auto bezier = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // x(s) rises monotonically from 0 to 1 for control points within the
  // unit square, so bisection finds the s whose x is t.
  double low = 0;
  double high = 1;
  double s = t;
  for (int i = 0; i < 60; ++i) {
    s = (low + high) / 2;
    double x = bezier(points_[0], points_[2], s);
    if (std::fabs(x - t) < 1e-9) break;
    if (x < t) {
      low = s;
    } else {
      high = s;
    }
  }
  return bezier(points_[1], points_[3], s);
}

}  // namespace QuartzCore
