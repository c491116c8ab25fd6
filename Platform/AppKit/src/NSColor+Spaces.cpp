/*
 * Builds colours from a colour space, a catalog name or a pattern image, and converts them between
 * spaces. A colour made in a space other than sRGB keeps its own components and, where a
 * conversion exists, also the sRGB values used for drawing. Conversions go through extended sRGB:
 * toExtendedSRGB brings the source there, and colorUsingColorSpace then keeps or clamps the result
 * for the target. The named spaces are one shared set of objects, which lets spaces be compared by
 * pointer. Queries for a space or components raise an exception on catalog and pattern colours, so
 * type() has to be checked first.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "AppKit/NSColor.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

using Kind = NSColorSpace::Kind;

std::shared_ptr<const NSColorSpace> named(Kind kind, const char* name, NSColorSpaceModel model, int components) {
  return std::make_shared<const NSColorSpace>(kind, name, model, components);
}

// The named spaces, made once and never destroyed.
struct NamedSpaces {
  std::shared_ptr<const NSColorSpace> sRGB = named(Kind::sRGB, "sRGB IEC61966-2.1", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> extendedSRGB =
      named(Kind::extendedSRGB, "sRGB IEC61966-2.1 (extended)", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> deviceRGB = named(Kind::deviceRGB, "Device RGB", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> genericRGB = named(Kind::genericRGB, "Generic RGB", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> displayP3 = named(Kind::displayP3, "Display P3", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> adobeRGB =
      named(Kind::adobeRGB1998, "Adobe RGB (1998)", NSColorSpaceModel::rgb, 3);
  std::shared_ptr<const NSColorSpace> deviceCMYK = named(Kind::deviceCMYK, "Device CMYK", NSColorSpaceModel::cmyk, 4);
  std::shared_ptr<const NSColorSpace> genericCMYK =
      named(Kind::genericCMYK, "Generic CMYK", NSColorSpaceModel::cmyk, 4);
  std::shared_ptr<const NSColorSpace> deviceGray = named(Kind::deviceGray, "Device Gray", NSColorSpaceModel::gray, 1);
  std::shared_ptr<const NSColorSpace> genericGray =
      named(Kind::genericGray, "Generic Gray", NSColorSpaceModel::gray, 1);
};

// Made on the first call; C++ guarantees that concurrent first calls still create one set. The
// accessors below hand out shared pointers into it, so repeated calls give the same object.
const NamedSpaces& spaces() {
  static const Foundation::NoDestructor<NamedSpaces> made;
  return *made;
}

// These targets take values clamped to 0...1. extendedSRGB is left out because it keeps values
// beyond that range.
bool isSRGBFamily(Kind kind) { return kind == Kind::sRGB || kind == Kind::deviceRGB || kind == Kind::genericRGB; }

// sRGB's curve, extended to negative values by symmetry.
double srgbToLinear(double value) {
  // The curve works on the magnitude because pow of a negative base with a fractional exponent is
  // NaN. So 0.5 gives about 0.214 and -0.5 about -0.214.
  double magnitude = std::abs(value);
  double linear = magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
  return std::copysign(linear, value);
}

// The inverse of srgbToLinear. The two thresholds match: 0.0031308 * 12.92 is about 0.04045.
double linearToSRGB(double value) {
  double magnitude = std::abs(value);
  double encoded = magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1 / 2.4) - 0.055;
  return std::copysign(encoded, value);
}

using Matrix = std::array<std::array<double, 3>, 3>;

// Linear light of the space's primaries to linear sRGB (D65).
constexpr Matrix kDisplayP3ToSRGB{{{1.2249401763, -0.2249401763, 0.0},
                                   {-0.0420569547, 1.0420569547, 0.0},
                                   {-0.0196375546, -0.0786360456, 1.0982736001}}};
// Each row adds up to 1, so equal red, green and blue stay equal and white stays white. The values
// must be linear, not curve-encoded.
constexpr Matrix kAdobeRGBToSRGB{
    {{1.3982832371, -0.3982832371, 0.0}, {0.0, 1.0, 0.0}, {0.0, -0.0429383134, 1.0429383134}}};

// Matrix times column vector. Display P3 red, linear (1, 0, 0), gives about (1.225, -0.042,
// -0.020), outside 0...1 and left unclamped.
std::array<double, 3> times(const Matrix& matrix, const std::array<double, 3>& value) {
  std::array<double, 3> out{};
  for (std::size_t row = 0; row < 3; ++row) {
    out[row] = matrix[row][0] * value[0] + matrix[row][1] * value[1] + matrix[row][2] * value[2];
  }
  return out;
}

// The colour's own components (alpha last) in extended sRGB, or nothing
// when its space has no conversion.
std::optional<std::array<double, 4>> toExtendedSRGB(Kind kind, const std::vector<CGFloat>& c) {
  // A missing component reads as 0. An index past the colour components would read alpha, so each
  // case asks only for those its model has.
  auto at = [&c](std::size_t index) { return index < c.size() ? static_cast<double>(c[index]) : 0.0; };
  double alpha = c.empty() ? 1.0 : static_cast<double>(c.back());
  switch (kind) {
    case Kind::sRGB:
    case Kind::extendedSRGB:
    case Kind::deviceRGB:
    case Kind::genericRGB:
      return std::array<double, 4>{at(0), at(1), at(2), alpha};
    case Kind::displayP3:
    case Kind::adobeRGB1998: {
      std::array<double, 3> linear{};
      for (std::size_t index = 0; index < 3; ++index) {
        double value = at(index);
        // Adobe RGB uses a plain power of 563/256, about 2.2, again with the sign kept.
        linear[index] = kind == Kind::displayP3 ? srgbToLinear(value)
                                                : std::copysign(std::pow(std::abs(value), 563.0 / 256.0), value);
      }
      auto converted = times(kind == Kind::displayP3 ? kDisplayP3ToSRGB : kAdobeRGBToSRGB, linear);
      return std::array<double, 4>{linearToSRGB(converted[0]), linearToSRGB(converted[1]), linearToSRGB(converted[2]),
                                   alpha};
    }
    case Kind::deviceCMYK:
    case Kind::genericCMYK: {
      double black = at(3);
      // Each ink is taken from 1 and the rest darkened by black: (0, 0.5, 1, 0.2) gives (0.8, 0.4,
      // 0).
      return std::array<double, 4>{(1 - at(0)) * (1 - black), (1 - at(1)) * (1 - black), (1 - at(2)) * (1 - black),
                                   alpha};
    }
    case Kind::deviceGray:
    case Kind::genericGray:
      return std::array<double, 4>{at(0), at(0), at(0), alpha};
    case Kind::other:
      return std::nullopt;
  }
  return std::nullopt;
}

// The "System" colour list's entries the system uses, in sRGB.
std::optional<std::array<double, 4>> catalogEntry(const std::string& list, const std::string& name) {
  // Both names must match exactly, case included. A miss makes colorWithCatalogName mark the
  // colour as not converting.
  if (list != "System") return std::nullopt;
  struct Entry {
    const char* name;
    std::array<double, 4> value;
  };
  static constexpr std::array<Entry, 6> kEntries{{
      {"systemBlueColor", {0.0, 122.0 / 255, 1.0, 1.0}},
      {"systemGrayColor", {142.0 / 255, 142.0 / 255, 147.0 / 255, 1.0}},
      {"controlAccentColor", {0.0, 122.0 / 255, 1.0, 1.0}},
      {"labelColor", {0.0, 0.0, 0.0, 0.85}},
      {"textColor", {0.0, 0.0, 0.0, 1.0}},
      {"windowBackgroundColor", {236.0 / 255, 236.0 / 255, 236.0 / 255, 1.0}},
  }};
  for (const auto& entry : kEntries) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

// Names the failing member in the message. components() and numberOfComponents() go through
// colorSpace(), so they report "colorSpace" too.
[[noreturn]] void notAComponentColor(const char* member) {
  Foundation::NSException::raise(
      "NSInvalidArgumentException",
      std::string("*** -") + member + " not valid for the NSColor; need to first convert colorspace.");
}

}  // namespace

std::shared_ptr<const NSColorSpace> NSColorSpace::sRGBColorSpace() { return spaces().sRGB; }
std::shared_ptr<const NSColorSpace> NSColorSpace::extendedSRGBColorSpace() { return spaces().extendedSRGB; }
std::shared_ptr<const NSColorSpace> NSColorSpace::deviceRGBColorSpace() { return spaces().deviceRGB; }
std::shared_ptr<const NSColorSpace> NSColorSpace::genericRGBColorSpace() { return spaces().genericRGB; }
std::shared_ptr<const NSColorSpace> NSColorSpace::displayP3ColorSpace() { return spaces().displayP3; }
std::shared_ptr<const NSColorSpace> NSColorSpace::adobeRGB1998ColorSpace() { return spaces().adobeRGB; }
std::shared_ptr<const NSColorSpace> NSColorSpace::deviceCMYKColorSpace() { return spaces().deviceCMYK; }
std::shared_ptr<const NSColorSpace> NSColorSpace::genericCMYKColorSpace() { return spaces().genericCMYK; }
std::shared_ptr<const NSColorSpace> NSColorSpace::deviceGrayColorSpace() { return spaces().deviceGray; }
std::shared_ptr<const NSColorSpace> NSColorSpace::genericGrayColorSpace() { return spaces().genericGray; }

std::shared_ptr<const NSColorSpace> NSColorSpace::withoutConversion(std::string name, NSColorSpaceModel model,
                                                                    int components) {
  // Each call makes a distinct space, even for the same name. A negative count becomes 0, because
  // colorWithColorSpace casts it to an unsigned size.
  return std::make_shared<const NSColorSpace>(Kind::other, std::move(name), model, std::max(components, 0));
}

NSColor NSColor::colorWithColorSpace(std::shared_ptr<const NSColorSpace> space, std::vector<CGFloat> components) {
  if (!space) space = NSColorSpace::sRGBColorSpace();
  auto count = static_cast<std::size_t>(space->numberOfColorComponents());
  // Alpha is read before the resize cuts it off. In an RGB space {0.2, 0.4} becomes {0.2, 0.4, 0,
  // 1}, and anything after a fourth value is dropped.
  CGFloat alpha = components.size() > count ? components[count] : 1;
  components.resize(count, 0);
  components.push_back(alpha);
  // sRGB is the space of the fixed colours: the same value, equal to them.
  if (space->kind() == Kind::sRGB) return colorWithSRGBRed(components[0], components[1], components[2], alpha);
  NSColor color;
  color.alpha_ = alpha;
  // The fixed sRGB values that drawing uses.
  if (auto srgb = toExtendedSRGB(space->kind(), components)) {
    color.red_ = (*srgb)[0];
    color.green_ = (*srgb)[1];
    color.blue_ = (*srgb)[2];
  }
  // Moved only after the conversion above has read them. Keeping them lets components() return the
  // original values instead of the converted ones.
  color.spaceComponents_ = std::move(components);
  color.space_ = std::move(space);
  return color;
}

NSColor NSColor::colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return colorWithColorSpace(NSColorSpace::deviceRGBColorSpace(), {red, green, blue, alpha});
}

NSColor NSColor::colorWithCatalogName(std::string listName, std::string colorName) {
  NSColor color;
  color.type_ = NSColorType::catalog;
  if (auto entry = catalogEntry(listName, colorName)) {
    color.red_ = (*entry)[0];
    color.green_ = (*entry)[1];
    color.blue_ = (*entry)[2];
    color.alpha_ = (*entry)[3];
  } else {
    color.catalogConverts_ = false;
  }
  // The names are moved last, since the lookup above reads them. They are kept on a miss as well.
  color.catalogList_ = std::move(listName);
  color.catalogName_ = std::move(colorName);
  return color;
}

NSColor NSColor::colorWithPatternImage(std::shared_ptr<NSImage> image) {
  NSColor color = clearColor();
  color.type_ = NSColorType::pattern;
  color.pattern_ = std::move(image);
  return color;
}

NSColorType NSColor::type() const { return provider_ ? NSColorType::catalog : type_; }

std::shared_ptr<const NSColorSpace> NSColor::colorSpace() const {
  if (type() != NSColorType::componentBased) notAComponentColor("colorSpace");
  // A colour with no stored space counts as sRGB.
  return space_ ? space_ : NSColorSpace::sRGBColorSpace();
}

int NSColor::numberOfComponents() const { return colorSpace()->numberOfColorComponents() + 1; }

std::vector<CGFloat> NSColor::components() const {
  // Called only for its check: it raises unless the colour is component based.
  colorSpace();
  if (spaceComponents_.empty()) return {red_, green_, blue_, alpha_};
  return spaceComponents_;
}

std::optional<NSColor> NSColor::colorUsingType(NSColorType target) const {
  auto own = type();
  if (own == target) return *this;
  // Nothing converts into a catalog or pattern colour, and a pattern converts to no other type.
  if (target != NSColorType::componentBased || own == NSColorType::pattern) return std::nullopt;
  // A catalog colour: its sRGB components.
  auto fixed = resolved();
  if (!provider_ && !catalogConverts_) return std::nullopt;
  return colorWithSRGBRed(fixed.red_, fixed.green_, fixed.blue_, fixed.alpha_);
}

std::optional<NSColor> NSColor::colorUsingColorSpace(const std::shared_ptr<const NSColorSpace>& target) const {
  if (!target) return std::nullopt;
  std::optional<std::array<double, 4>> srgb;
  switch (type()) {
    case NSColorType::pattern:
      return std::nullopt;
    case NSColorType::catalog: {
      if (!provider_ && !catalogConverts_) return std::nullopt;
      auto fixed = resolved();
      srgb = std::array<double, 4>{fixed.red_, fixed.green_, fixed.blue_, fixed.alpha_};
      break;
    }
    case NSColorType::componentBased: {
      auto own = colorSpace();
      auto mine = components();
      for (auto value : mine) {
        // Tested before the shortcut below, so a colour with a NaN component is refused even for
        // its own space.
        if (!std::isfinite(value)) return std::nullopt;
      }
      // A pointer comparison. It lets a colour in a space without conversion still be asked for in
      // that same space.
      if (own == target) return *this;
      srgb = toExtendedSRGB(own->kind(), mine);
      break;
    }
  }
  if (!srgb) return std::nullopt;
  for (auto value : *srgb) {
    // Finite components can still overflow to infinity in the power curves.
    if (!std::isfinite(value)) return std::nullopt;
  }
  auto kind = target->kind();
  if (kind == Kind::extendedSRGB) {
    return colorWithColorSpace(target, {(*srgb)[0], (*srgb)[1], (*srgb)[2], (*srgb)[3]});
  }
  // Display P3, Adobe RGB, CMYK and gray convert from, not to: as targets they give nothing,
  // unless the colour is already in that very space.
  if (!isSRGBFamily(kind)) return std::nullopt;
  std::vector<CGFloat> inGamut;
  // Alpha is clamped as well. Display P3 red, about (1.093, -0.227, -0.150) in extended sRGB,
  // becomes (1, 0, 0).
  for (auto value : *srgb) inGamut.push_back(std::clamp(value, 0.0, 1.0));
  return colorWithColorSpace(target, std::move(inGamut));
}

}  // namespace AppKit
