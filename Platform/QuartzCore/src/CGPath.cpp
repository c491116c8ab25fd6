/*
 * Records path operations in the order they are added, each with its own transform beside the
 * untransformed points or rect. Nothing is multiplied out while recording; boundingBox applies the
 * transforms when it is asked. Point kinds fill points and rect kinds fill rect, so a reader has
 * to check kind before it knows which field counts.
 */
#include "QuartzCore/CGPath.hpp"

#include <algorithm>
#include <utility>

namespace QuartzCore {

namespace {

using Foundation::CGPoint;
using Foundation::CGRect;

CGPath::Operation pointsOperation(CGPath::Operation::Kind kind, std::vector<CGPoint> points,
                                  const CGAffineTransform& transform) {
  CGPath::Operation operation;
  operation.kind = kind;
  operation.points = std::move(points);
  operation.transform = transform;
  return operation;
}

CGPath::Operation rectOperation(CGPath::Operation::Kind kind, CGRect rect, const CGAffineTransform& transform) {
  CGPath::Operation operation;
  operation.kind = kind;
  operation.rect = rect;
  operation.transform = transform;
  return operation;
}

}  // namespace

void CGPath::moveTo(CGPoint point, const CGAffineTransform& transform) {
  operations_.push_back(pointsOperation(Operation::Kind::moveToPoint, {point}, transform));
}

void CGPath::addLineTo(CGPoint point, const CGAffineTransform& transform) {
  operations_.push_back(pointsOperation(Operation::Kind::addLineToPoint, {point}, transform));
}

void CGPath::addQuadCurveTo(CGPoint control, CGPoint end, const CGAffineTransform& transform) {
  operations_.push_back(pointsOperation(Operation::Kind::addQuadCurveToPoint, {control, end}, transform));
}

// The end point goes last, after the control points, as in addQuadCurveTo. Code that reads points
// by index depends on this order.
void CGPath::addCurveTo(CGPoint control1, CGPoint control2, CGPoint end, const CGAffineTransform& transform) {
  operations_.push_back(pointsOperation(Operation::Kind::addCurveToPoint, {control1, control2, end}, transform));
}

// Recorded with no points, so it has no effect on boundingBox.
void CGPath::closeSubpath() { operations_.push_back(pointsOperation(Operation::Kind::closeSubpath, {}, {})); }

void CGPath::addRect(CGRect rect, const CGAffineTransform& transform) {
  operations_.push_back(rectOperation(Operation::Kind::addRect, rect, transform));
}

void CGPath::addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                            const CGAffineTransform& transform) {
  auto operation = rectOperation(Operation::Kind::addRoundedRect, rect, transform);
  operation.cornerWidth = cornerWidth;
  operation.cornerHeight = cornerHeight;
  operations_.push_back(std::move(operation));
}

void CGPath::addEllipseInRect(CGRect rect, const CGAffineTransform& transform) {
  operations_.push_back(rectOperation(Operation::Kind::addEllipseInRect, rect, transform));
}

// Control points count like end points, so the box encloses a curve but may be larger than it. A
// quadratic curve from (0, 0) over control (50, 100) to (100, 0) gives a height of 100, though the
// curve itself rises only to 50. Ellipses and rounded rects likewise count the corners of their
// rect.
CGRect CGPath::boundingBox() const {
  bool any = false;
  CGFloat minX = 0, minY = 0, maxX = 0, maxY = 0;
  auto include = [&](CGPoint p) {
    // The first point sets all four bounds. Starting from the zeros above would stretch each box
    // to take in the origin.
    if (!any) {
      minX = maxX = p.x;
      minY = maxY = p.y;
      any = true;
      return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  };
  for (const auto& operation : operations_) {
    const auto& t = operation.transform;
    if (operation.kind == Operation::Kind::addRect || operation.kind == Operation::Kind::addRoundedRect ||
        operation.kind == Operation::Kind::addEllipseInRect) {
      auto r = Foundation::CGRectStandardize(operation.rect);
      // All four corners are needed because a rotation can make each of them the outermost. A unit
      // square turned by 45 degrees is about 1.41 wide, yet its corners (0, 0) and (1, 1) both
      // land at x = 0.
      include(CGPointApplyAffineTransform(r.origin, t));
      include(CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t));
      include(CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t));
      include(CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t));
    } else {
      for (const auto& point : operation.points) include(CGPointApplyAffineTransform(point, t));
    }
  }
  // A path with no points and no rects gives the null rect. A lone moveTo gives a box of zero size
  // at its point instead, so callers can tell the two apart.
  if (!any) return Foundation::CGRectNull;
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

CGPath CGPath::withRect(CGRect rect) {
  CGPath path;
  path.addRect(rect);
  return path;
}

CGPath CGPath::withEllipseInRect(CGRect rect) {
  CGPath path;
  path.addEllipseInRect(rect);
  return path;
}

CGPath CGPath::withRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight) {
  CGPath path;
  path.addRoundedRect(rect, cornerWidth, cornerHeight);
  return path;
}

}  // namespace QuartzCore
