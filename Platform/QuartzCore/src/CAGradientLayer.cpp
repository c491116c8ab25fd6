/*
 * Adds the gradient's own properties to the key-based access and implicit animation of the base
 * layer. A setter stores the new value and then reports the old one, because the animation made
 * from that report reads its end value back by key. Setting by key goes through the same setters,
 * which is how animated values reach a presentation copy. Keys that are not the gradient's pass on
 * to the base class.
 */
#include "QuartzCore/CAGradientLayer.hpp"

#include <utility>

namespace QuartzCore {

namespace {

CAValue boxColors(const std::optional<std::vector<CGColor>>& colors) {
  return colors ? CAValue(*colors) : CAValue(std::monostate{});
}
CAValue boxNumbers(const std::optional<std::vector<double>>& numbers) {
  return numbers ? CAValue(*numbers) : CAValue(std::monostate{});
}

}  // namespace

void CAGradientLayer::setColors(std::optional<std::vector<CGColor>> colors) {
  // An equal value returns early, so setting the same colours again starts no animation and leaves
  // a running one alone.
  if (colors == colors_) return;
  CAValue old = boxColors(colors_);
  colors_ = std::move(colors);
  didChange("colors", old);
}

void CAGradientLayer::setLocations(std::optional<std::vector<double>> locations) {
  if (locations == locations_) return;
  CAValue old = boxNumbers(locations_);
  locations_ = std::move(locations);
  didChange("locations", old);
}

void CAGradientLayer::setStartPoint(Foundation::CGPoint point) {
  if (point == startPoint_) return;
  CAValue old = startPoint_;
  startPoint_ = point;
  didChange("startPoint", old);
}

void CAGradientLayer::setEndPoint(Foundation::CGPoint point) {
  if (point == endPoint_) return;
  CAValue old = endPoint_;
  endPoint_ = point;
  didChange("endPoint", old);
}

CAValue CAGradientLayer::valueForKey(std::string_view key) const {
  if (key == "colors") return boxColors(colors_);
  if (key == "locations") return boxNumbers(locations_);
  if (key == "startPoint") return startPoint_;
  if (key == "endPoint") return endPoint_;
  return CALayer::valueForKey(key);
}

bool CAGradientLayer::setValueForKey(std::string_view key, const CAValue& value) {
  if (key == "colors") {
    // Nil clears the colours; a value of another kind changes nothing, yet the key still counts as
    // handled.
    if (const auto* colors = std::get_if<std::vector<CGColor>>(&value)) {
      setColors(*colors);
    } else if (std::holds_alternative<std::monostate>(value)) {
      setColors(std::nullopt);
    }
    return true;
  }
  if (key == "locations") {
    if (const auto* numbers = std::get_if<std::vector<double>>(&value)) {
      setLocations(*numbers);
    } else if (std::holds_alternative<std::monostate>(value)) {
      setLocations(std::nullopt);
    }
    return true;
  }
  if (key == "startPoint" || key == "endPoint") {
    // A point has no empty state, so nil is ignored here rather than clearing it.
    if (const auto* point = std::get_if<Foundation::CGPoint>(&value)) {
      if (key == "startPoint") {
        setStartPoint(*point);
      } else {
        setEndPoint(*point);
      }
    }
    return true;
  }
  return CALayer::setValueForKey(key, value);
}

void CAGradientLayer::copyPropertiesTo(CALayer& copy) const {
  CALayer::copyPropertiesTo(copy);
  // The cast is unchecked: `copy` has to be a gradient layer. Writing its fields directly bypasses
  // the setters, so copying reports no changes.
  auto& gradient = static_cast<CAGradientLayer&>(copy);
  gradient.colors_ = colors_;
  gradient.locations_ = locations_;
  gradient.startPoint_ = startPoint_;
  gradient.endPoint_ = endPoint_;
  gradient.type_ = type_;
}

}  // namespace QuartzCore
