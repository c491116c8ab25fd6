#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSAppearance.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGColor.hpp"

namespace AppKit {

using Foundation::CGFloat;

// A colour: fixed sRGB components, or a named dynamic colour whose
// provider chooses a colour for the appearance it is resolved against
// (`colorWithName:dynamicProvider:`). A plain value; "no colour" is an
// empty `std::optional<NSColor>`. Fixed colours are equal when their
// components are; a dynamic colour equals only a copy of itself (same name
// and provider), as the platform compares them. Resolving (`resolved`,
// the components, `cgColor`) runs the provider, so it is main-thread only
// for dynamic colours.
class NSColor {
 public:
  using Provider = std::function<NSColor(const NSAppearance& appearance)>;

  static NSColor colorWithSRGBRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static NSColor colorWithWhite(CGFloat white, CGFloat alpha);
  // A named dynamic colour.
  static NSColor colorWithName(std::string name, Provider provider);

  // The platform's catalogue colours the system uses.
  static NSColor whiteColor();
  static NSColor blackColor();
  static NSColor clearColor();
  static NSColor grayColor();
  static NSColor redColor();
  static NSColor greenColor();
  static NSColor blueColor();
  static NSColor yellowColor();
  static NSColor orangeColor();
  static NSColor purpleColor();
  static NSColor systemBlueColor();
  static NSColor systemGrayColor();

  // The colour's name (dynamic colours only).
  const std::optional<std::string>& colorName() const { return name_; }
  bool isDynamic() const { return provider_ != nullptr; }

  // The fixed colour for `appearance` (itself when fixed). A provider that
  // answers another dynamic colour is resolved again, at most 16 times.
  NSColor resolved(const NSAppearance& appearance) const;
  // The same for the current drawing appearance.
  NSColor resolved() const;

  // Components in the current drawing appearance.
  CGFloat redComponent() const { return resolved().red_; }
  CGFloat greenComponent() const { return resolved().green_; }
  CGFloat blueComponent() const { return resolved().blue_; }
  CGFloat alphaComponent() const { return resolved().alpha_; }
  // A copy with `alpha` (a dynamic colour's copy resolves to its colours
  // with that alpha).
  NSColor colorWithAlphaComponent(CGFloat alpha) const;

  // The layer tree's colour for the current drawing appearance.
  QuartzCore::CGColor cgColor() const;

  bool operator==(const NSColor& other) const;

 private:
  NSColor() = default;
  NSColor resolvedOnce(const NSAppearance& appearance, int depth) const;

  CGFloat red_ = 0;
  CGFloat green_ = 0;
  CGFloat blue_ = 0;
  CGFloat alpha_ = 1;
  std::optional<std::string> name_;
  std::shared_ptr<const Provider> provider_;
  // For a dynamic colour's alpha copy: the alpha put on what it resolves to.
  std::optional<CGFloat> alphaOverride_;
};

}  // namespace AppKit
