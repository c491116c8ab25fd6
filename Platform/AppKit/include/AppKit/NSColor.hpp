#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGColor.hpp"

namespace AppKit {

using Foundation::CGFloat;

class NSImage;

// The families of colour spaces, with the platform's numbers.
enum class NSColorSpaceModel {
  unknown = -1,
  gray = 0,
  rgb = 1,
  cmyk = 2,
  lab = 3,
  deviceN = 4,
  indexed = 5,
  patterned = 6
};

// A colour space: the platform's named spaces are shared instances,
// compared by identity. Conversions (`NSColor::colorUsingColorSpace`) know
// the named spaces: device and generic RGB are taken as sRGB's primaries
// and curve; Display P3 and Adobe RGB (1998) convert through linear light;
// grey and CMYK by their simple device formulas. A space made with
// `withoutConversion` converts to nothing. Immutable; any thread.
class NSColorSpace {
 public:
  enum class Kind {
    sRGB,
    extendedSRGB,
    deviceRGB,
    genericRGB,
    displayP3,
    adobeRGB1998,
    deviceCMYK,
    genericCMYK,
    deviceGray,
    genericGray,
    other,
  };

  static std::shared_ptr<const NSColorSpace> sRGBColorSpace();
  static std::shared_ptr<const NSColorSpace> extendedSRGBColorSpace();
  static std::shared_ptr<const NSColorSpace> deviceRGBColorSpace();
  static std::shared_ptr<const NSColorSpace> genericRGBColorSpace();
  static std::shared_ptr<const NSColorSpace> displayP3ColorSpace();
  static std::shared_ptr<const NSColorSpace> adobeRGB1998ColorSpace();
  static std::shared_ptr<const NSColorSpace> deviceCMYKColorSpace();
  static std::shared_ptr<const NSColorSpace> genericCMYKColorSpace();
  static std::shared_ptr<const NSColorSpace> deviceGrayColorSpace();
  static std::shared_ptr<const NSColorSpace> genericGrayColorSpace();
  // A space of `components` colour components (alpha not counted) that the
  // platform cannot convert, such as a device-N printer profile.
  static std::shared_ptr<const NSColorSpace> withoutConversion(std::string name, NSColorSpaceModel model,
                                                               int components);

  const std::string& localizedName() const { return name_; }
  NSColorSpaceModel colorSpaceModel() const { return model_; }
  // The colour components, alpha not counted.
  int numberOfColorComponents() const { return components_; }
  Kind kind() const { return kind_; }

  NSColorSpace(Kind kind, std::string name, NSColorSpaceModel model, int components)
      : kind_(kind), name_(std::move(name)), model_(model), components_(components) {}

 private:
  Kind kind_;
  std::string name_;
  NSColorSpaceModel model_;
  int components_;
};

// What a colour is made of, with the platform's order.
enum class NSColorType { componentBased, pattern, catalog };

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
  // A named dynamic colour (a catalog colour of the system, resolved per
  // appearance).
  static NSColor colorWithName(std::string name, Provider provider);
  // A component colour in `space`: its colour components, then alpha (1
  // when left out). Missing components are 0, extra ones dropped.
  static NSColor colorWithColorSpace(std::shared_ptr<const NSColorSpace> space, std::vector<CGFloat> components);
  static NSColor colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  // A colour of a named colour list (`colorWithCatalogName:colorName:`):
  // the "System" list's entries the system uses ("systemBlueColor",
  // "systemGrayColor", "labelColor", "controlAccentColor", "textColor",
  // "windowBackgroundColor") convert to their sRGB values; any other entry
  // is a catalog colour that converts to nothing.
  static NSColor colorWithCatalogName(std::string listName, std::string colorName);
  // A colour that paints with an image; it has no components.
  static NSColor colorWithPatternImage(std::shared_ptr<NSImage> image);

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
  // The user's accent colour (the system's default blue).
  static NSColor controlAccentColor();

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

  // The colour's kind: named dynamic colours are catalog colours.
  NSColorType type() const;
  // The colour space and components of a component colour; for any other
  // kind the platform raises `Foundation::NSException`
  // ("NSInvalidArgumentException"), as these do.
  std::shared_ptr<const NSColorSpace> colorSpace() const;
  // The components' count, alpha included.
  int numberOfComponents() const;
  // Every component, alpha last (`getComponents:`).
  std::vector<CGFloat> components() const;
  // The colour as a colour of `type`: a component colour in its own space
  // converts to itself; a catalog colour to its sRGB components (a dynamic
  // one resolved first, main thread only); nothing else converts.
  std::optional<NSColor> colorUsingType(NSColorType type) const;
  // The colour converted to `space`: a component colour in `space` is
  // itself; conversions into the sRGB family (sRGB, device and generic RGB)
  // keep components in 0…1, extended sRGB keeps them as they come. A colour
  // with a component that is not finite, a pattern, an unknown catalog
  // entry, or a space the conversions do not know give nothing.
  std::optional<NSColor> colorUsingColorSpace(const std::shared_ptr<const NSColorSpace>& space) const;
  // The list and entry names of a catalog colour.
  const std::optional<std::string>& catalogNameComponent() const { return catalogName_; }
  const std::shared_ptr<NSImage>& patternImage() const { return pattern_; }

  // The colour as a pasteboard writes it for `NSPasteboardTypeColor` (the
  // platform's `pasteboardPropertyList(forType:)`): a binary property list
  // of a component colour's space and components (alpha last), or of a
  // catalog colour's list and entry names. Nothing for another type, a
  // dynamic or pattern colour, a space without a name of its own, or a
  // component that is not finite (src/NSColor+Pasteboard.cpp).
  std::optional<Foundation::Data> pasteboardPropertyList(const NSPasteboardType& type) const;
  // The colour a pasteboard's data of `NSPasteboardTypeColor` holds (the
  // platform's `init?(pasteboardPropertyList:ofType:)`): the inverse of
  // `pasteboardPropertyList`. Nothing for another type or data that is not
  // such a list (another shape, an unknown space, a wrong count of
  // components, a component that is not a finite real).
  static std::optional<NSColor> colorWithPasteboardPropertyList(const Foundation::Data& data,
                                                                const NSPasteboardType& type);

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
  // The kind and space (nothing: sRGB, the space of the fixed colours
  // above). `red_`…`alpha_` always hold the colour in sRGB as far as it
  // converts; `spaceComponents_` its own components, alpha last (empty for
  // the fixed sRGB colours).
  NSColorType type_ = NSColorType::componentBased;
  std::shared_ptr<const NSColorSpace> space_;
  std::vector<CGFloat> spaceComponents_;
  std::optional<std::string> catalogName_;
  std::optional<std::string> catalogList_;
  bool catalogConverts_ = true;
  std::shared_ptr<NSImage> pattern_;
};

}  // namespace AppKit
