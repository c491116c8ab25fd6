/*
 * Builds colours of two kinds, fixed red, green, blue and alpha components or a provider that
 * answers a colour for an appearance, and turns the second kind into the first on demand. Code
 * that needs numbers, such as cgColor, goes through resolved(), which follows providers to a fixed
 * colour. A change of alpha yields a copy; on a dynamic colour the new alpha waits in an override
 * until resolution.
 */
#include "AppKit/NSColor.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"

namespace AppKit {

namespace {

// Fixed colours without a space are in sRGB.
NSColorSpace::Kind colorSpaceKind(const std::shared_ptr<const NSColorSpace>& space) {
  return space ? space->kind() : NSColorSpace::Kind::sRGB;
}

}  // namespace

NSColor NSColor::colorWithSRGBRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  NSColor color;
  color.red_ = red;
  color.green_ = green;
  color.blue_ = blue;
  color.alpha_ = alpha;
  return color;
}

NSColor NSColor::colorWithWhite(CGFloat white, CGFloat alpha) { return colorWithSRGBRed(white, white, white, alpha); }

// An empty provider leaves provider_ null, so the result counts as a fixed colour with the default
// components that merely carries the name. The shared pointer lets copies of a colour share one
// provider, which equality relies on.
NSColor NSColor::colorWithName(std::string name, Provider provider) {
  NSColor color;
  color.name_ = std::move(name);
  if (provider) color.provider_ = std::make_shared<const Provider>(std::move(provider));
  return color;
}

// The platform's catalogue values (sRGB).
NSColor NSColor::whiteColor() { return colorWithWhite(1, 1); }
NSColor NSColor::blackColor() { return colorWithWhite(0, 1); }
NSColor NSColor::clearColor() { return colorWithWhite(0, 0); }
NSColor NSColor::grayColor() { return colorWithWhite(0.5, 1); }
NSColor NSColor::redColor() { return colorWithSRGBRed(1, 0, 0, 1); }
NSColor NSColor::greenColor() { return colorWithSRGBRed(0, 1, 0, 1); }
NSColor NSColor::blueColor() { return colorWithSRGBRed(0, 0, 1, 1); }
NSColor NSColor::yellowColor() { return colorWithSRGBRed(1, 1, 0, 1); }
NSColor NSColor::orangeColor() { return colorWithSRGBRed(1, 0.5, 0, 1); }
NSColor NSColor::purpleColor() { return colorWithSRGBRed(0.5, 0, 0.5, 1); }
NSColor NSColor::systemBlueColor() { return colorWithSRGBRed(0, 122.0 / 255, 1, 1); }
NSColor NSColor::controlAccentColor() { return systemBlueColor(); }
NSColor NSColor::systemGrayColor() { return colorWithSRGBRed(142.0 / 255, 142.0 / 255, 147.0 / 255, 1); }

NSColor NSColor::resolvedOnce(const NSAppearance& appearance, int depth) const {
  if (!provider_) return *this;
  Dispatch::preconditionMainThread("A dynamic NSColor");
  // A provider that answers dynamic colours again and again would never
  // end: 16 rounds are far more than any colour of the system takes.
  if (depth >= 16) return clearColor();
  // The override is applied after the inner colour has resolved, so the outermost one wins: a
  // colour with override 0.5 whose provider answers one with override 0.2 ends with alpha 0.5.
  NSColor answer = (*provider_)(appearance).resolvedOnce(appearance, depth + 1);
  if (alphaOverride_) answer.alpha_ = *alphaOverride_;
  return answer;
}

NSColor NSColor::resolved(const NSAppearance& appearance) const { return resolvedOnce(appearance, 0); }

NSColor NSColor::resolved() const {
  // A fixed colour returns before the current drawing appearance is asked for, so it does not
  // depend on one.
  if (!provider_) return *this;
  return resolved(*NSAppearance::currentDrawingAppearance());
}

NSColor NSColor::colorWithAlphaComponent(CGFloat alpha) const {
  NSColor copy = *this;
  if (provider_) {
    copy.alphaOverride_ = alpha;
  } else {
    copy.alpha_ = alpha;
    // The last space component is the alpha and has to stay in step with alpha_, as equality
    // compares both.
    if (!copy.spaceComponents_.empty()) copy.spaceComponents_.back() = alpha;
  }
  return copy;
}

QuartzCore::CGColor NSColor::cgColor() const {
  auto fixed = resolved();
  return {fixed.red_, fixed.green_, fixed.blue_, fixed.alpha_};
}

bool NSColor::operator==(const NSColor& other) const {
  if (provider_ || other.provider_) {
    // Dynamic colours compare by the identity of their provider, not by what they resolve to: two
    // colours built from separate but identical providers are unequal.
    return provider_ == other.provider_ && name_ == other.name_ && alphaOverride_ == other.alphaOverride_;
  }
  auto kind = colorSpaceKind(space_);
  // Named spaces are alike by kind; others only when they are the same.
  bool sameSpace =
      kind == colorSpaceKind(other.space_) && (kind != NSColorSpace::Kind::other || space_ == other.space_);
  return red_ == other.red_ && green_ == other.green_ && blue_ == other.blue_ && alpha_ == other.alpha_ &&
         type_ == other.type_ && sameSpace && spaceComponents_ == other.spaceComponents_ &&
         catalogList_ == other.catalogList_ && catalogName_ == other.catalogName_ && pattern_ == other.pattern_;
}

}  // namespace AppKit
