#pragma once

#include <cstdint>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGAffineTransform.hpp"

namespace QuartzCore {

// A path as recorded drawing operations (model, not pixels): each call of a
// building function appends one operation with its arguments, so tests can
// compare the path a piece of code built ("a rounded rectangle at (13, 13)
// of 274 × 174 with radius 10"). The platform's immutable and mutable paths
// are one value type here (`CGMutablePath` is the same type); paths compare
// equal when they hold the same operations.
class CGPath {
 public:
  struct Operation {
    enum class Kind : std::uint8_t {
      moveToPoint,
      addLineToPoint,
      addQuadCurveToPoint,
      addCurveToPoint,
      closeSubpath,
      addRect,
      addRoundedRect,
      addEllipseInRect,
    };
    Kind kind = Kind::moveToPoint;
    // The points of moves, lines and curves (control points first, the end
    // point last).
    std::vector<Foundation::CGPoint> points;
    // The rectangle of a rectangle, rounded rectangle or ellipse.
    Foundation::CGRect rect;
    CGFloat cornerWidth = 0;
    CGFloat cornerHeight = 0;
    CGAffineTransform transform;
    bool operator==(const Operation&) const = default;
  };

  void moveTo(Foundation::CGPoint point, const CGAffineTransform& transform = {});
  void addLineTo(Foundation::CGPoint point, const CGAffineTransform& transform = {});
  void addQuadCurveTo(Foundation::CGPoint control, Foundation::CGPoint end, const CGAffineTransform& transform = {});
  void addCurveTo(Foundation::CGPoint control1, Foundation::CGPoint control2, Foundation::CGPoint end,
                  const CGAffineTransform& transform = {});
  void closeSubpath();
  void addRect(Foundation::CGRect rect, const CGAffineTransform& transform = {});
  void addRoundedRect(Foundation::CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                      const CGAffineTransform& transform = {});
  void addEllipseInRect(Foundation::CGRect rect, const CGAffineTransform& transform = {});

  const std::vector<Operation>& operations() const { return operations_; }
  bool isEmpty() const { return operations_.empty(); }
  // The smallest rectangle holding every point and shape of the path
  // (control points included, as the platform's bounding box does); the
  // null rectangle for an empty path.
  Foundation::CGRect boundingBox() const;

  // A path of one rectangle, one ellipse or one rounded rectangle.
  static CGPath withRect(Foundation::CGRect rect);
  static CGPath withEllipseInRect(Foundation::CGRect rect);
  static CGPath withRoundedRect(Foundation::CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight);

  bool operator==(const CGPath&) const = default;

 private:
  std::vector<Operation> operations_;
};

using CGMutablePath = CGPath;

}  // namespace QuartzCore
