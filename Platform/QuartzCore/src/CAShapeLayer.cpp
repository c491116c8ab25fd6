/*
 * Holds a shape layer's path, colours and stroke settings and reports changes to them under string
 * keys. Each setter here returns early on an equal value, boxes the old value, stores the new one
 * and only then calls didChange, so the member is already new while the argument is still old.
 * Writes by key unbox the value and go through the same setters, so they notify in the same way,
 * and keys not known here fall through to CALayer.
 */
#include "QuartzCore/CAShapeLayer.hpp"

#include <utility>

namespace QuartzCore {

void CAShapeLayer::setPath(std::optional<CGPath> path) {
  if (path == path_) return;
  CAValue old = boxPath(path_);
  path_ = std::move(path);
  didChange("path", old);
}

void CAShapeLayer::setFillColor(std::optional<CGColor> color) {
  if (color == fillColor_) return;
  CAValue old = boxColor(fillColor_);
  fillColor_ = color;
  didChange("fillColor", old);
}

void CAShapeLayer::setStrokeColor(std::optional<CGColor> color) {
  if (color == strokeColor_) return;
  CAValue old = boxColor(strokeColor_);
  strokeColor_ = color;
  didChange("strokeColor", old);
}

void CAShapeLayer::setLineWidth(CGFloat width) {
  if (width == lineWidth_) return;
  CAValue old = lineWidth_;
  lineWidth_ = width;
  didChange("lineWidth", old);
}

void CAShapeLayer::setStrokeStart(CGFloat value) {
  if (value == strokeStart_) return;
  CAValue old = strokeStart_;
  strokeStart_ = value;
  didChange("strokeStart", old);
}

void CAShapeLayer::setStrokeEnd(CGFloat value) {
  if (value == strokeEnd_) return;
  CAValue old = strokeEnd_;
  strokeEnd_ = value;
  didChange("strokeEnd", old);
}

CAValue CAShapeLayer::valueForKey(std::string_view key) const {
  if (key == "path") return boxPath(path_);
  if (key == "fillColor") return boxColor(fillColor_);
  if (key == "strokeColor") return boxColor(strokeColor_);
  if (key == "lineWidth") return lineWidth_;
  if (key == "strokeStart") return strokeStart_;
  if (key == "strokeEnd") return strokeEnd_;
  return CALayer::valueForKey(key);
}

bool CAShapeLayer::setValueForKey(std::string_view key, const CAValue& value) {
  if (key == "path") {
    setPath(unboxPath(value));
    return true;
  }
  if (key == "fillColor") {
    setFillColor(unboxColor(value));
    return true;
  }
  if (key == "strokeColor") {
    setStrokeColor(unboxColor(value));
    return true;
  }
  if (key == "lineWidth" || key == "strokeStart" || key == "strokeEnd") {
    // A value that holds no double, such as nil or a flag, leaves the property as it was. The key
    // still counts as handled, so CALayer is not asked.
    if (const auto* number = std::get_if<double>(&value)) {
      if (key == "lineWidth") setLineWidth(*number);
      if (key == "strokeStart") setStrokeStart(*number);
      if (key == "strokeEnd") setStrokeEnd(*number);
    }
    return true;
  }
  return CALayer::setValueForKey(key, value);
}

// Writes the members directly instead of calling the setters, so this part of the copy raises no
// didChange. The static_cast checks nothing: the caller must pass a CAShapeLayer.
void CAShapeLayer::copyPropertiesTo(CALayer& copy) const {
  CALayer::copyPropertiesTo(copy);
  auto& shape = static_cast<CAShapeLayer&>(copy);
  shape.path_ = path_;
  shape.fillColor_ = fillColor_;
  shape.strokeColor_ = strokeColor_;
  shape.lineWidth_ = lineWidth_;
  shape.lineJoin_ = lineJoin_;
  shape.lineCap_ = lineCap_;
  shape.lineDashPattern_ = lineDashPattern_;
  shape.strokeStart_ = strokeStart_;
  shape.strokeEnd_ = strokeEnd_;
}

}  // namespace QuartzCore
