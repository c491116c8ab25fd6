#include "TolvaneMacOSUtils/NSColor+Strings.hpp"

#include <fmt/format.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <optional>
#include <vector>

#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::NSColor {

namespace {

using AppKit::NSColorSpace;
using AppKit::NSColorType;
using Kind = NSColorSpace::Kind;

[[noreturn]] void cannotConvert() {
  throw CommonError<Log::Domains::DesktopUtils>(
      Log::Domains::DesktopUtils{}, "Cannot convert color to sRGB", std::nullopt, std::nullopt, std::nullopt, nullptr,
      {}, Foundation::Date::now(),
      Log::SourceCodeLocation{Log::FileID("TolvaneMacOSUtils/NSColor"), "ensureSRGB()", __LINE__, 0});
}

// A component ×255 in 32-bit arithmetic, rounded half away from zero. The
// sRGB conversion keeps components in 0…1, so the result is 0…255; anything
// else (a colour that slipped through unconverted) is refused, never
// wrapped into a huge hexadecimal number.
long hexComponent(AppKit::CGFloat component) {
  auto scaled = static_cast<float>(component) * 255.0F;
  if (!std::isfinite(scaled) || scaled < 0.0F || scaled > 255.0F) cannotConvert();
  return std::lroundf(scaled);
}

std::string formatComponent(double value) {
  namespace number = icu::number;
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = number::NumberFormatter::withLocale(icu::Locale("en", "US"))
                       .grouping(UNUM_GROUPING_OFF)
                       .precision(number::Precision::unlimited())
                       .integerWidth(number::IntegerWidth::zeroFillTo(1))
                       .formatDouble(value, status);
  std::string out;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(out);
  if (U_FAILURE(status)) return fmt::format("{}", value);
  return out;
}

std::optional<std::string> shortName(const NSColorSpace& space) {
  switch (space.kind()) {
    case Kind::deviceRGB:
    case Kind::genericRGB:
      return "RGB";
    case Kind::sRGB:
    case Kind::extendedSRGB:
      return "sRGB";
    case Kind::deviceCMYK:
    case Kind::genericCMYK:
      return "CMYK";
    case Kind::displayP3:
      return "P3";
    case Kind::deviceGray:
    case Kind::genericGray:
      return "Gray";
    case Kind::adobeRGB1998:
    case Kind::other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

StringEncodingError StringEncodingError::unableToFetchColorSpace(Foundation::AnyError error) {
  StringEncodingError made(Case::unableToFetchColorSpace);
  made.caught_ = std::move(error);
  return made;
}

StringEncodingError StringEncodingError::unsupportedColorSpace(std::shared_ptr<const AppKit::NSColorSpace> space) {
  StringEncodingError made(Case::unsupportedColorSpace);
  made.space_ = std::move(space);
  return made;
}

std::string StringEncodingError::debugDescription() const {
  switch (case_) {
    case Case::unableToFetchColorSpace:
      return "unableToFetchColorSpace(" + (caught_ ? caught_->debugDescription() : std::string()) + ")";
    case Case::unsupportedColorSpace:
      return "unsupportedColorSpace(" + (space_ ? space_->localizedName() : std::string()) + ")";
    case Case::unsupportedPatternColor:
      return "unsupportedPatternColor";
    case Case::unsupportedCatalogColor:
      return "unsupportedCatalogColor";
    case Case::unsupportedColor:
      return "unsupportedColor";
    case Case::invalidColorComponents:
      return "invalidColorComponents";
  }
  return "unsupportedColor";
}

AppKit::NSColor ensureSRGB(const AppKit::NSColor& color) {
  auto component = color.type() == NSColorType::componentBased ? std::optional(color)
                                                               : color.colorUsingType(NSColorType::componentBased);
  if (!component) cannotConvert();
  auto converted = component->colorUsingColorSpace(NSColorSpace::sRGBColorSpace());
  if (!converted) cannotConvert();
  return *converted;
}

std::string toHexString(const AppKit::NSColor& color) {
  auto srgb = ensureSRGB(color);
  return fmt::format("#{:02X}{:02X}{:02X}", hexComponent(srgb.redComponent()), hexComponent(srgb.greenComponent()),
                     hexComponent(srgb.blueComponent()));
}

std::string toHexAlphaString(const AppKit::NSColor& color) {
  auto srgb = ensureSRGB(color);
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", hexComponent(srgb.redComponent()),
                     hexComponent(srgb.greenComponent()), hexComponent(srgb.blueComponent()),
                     hexComponent(srgb.alphaComponent()));
}

std::string tolvaneDescription(const AppKit::NSColor& color) {
  AppKit::NSColor described = color;
  switch (color.type()) {
    case NSColorType::componentBased:
      break;
    case NSColorType::catalog: {
      auto converted = color.colorUsingColorSpace(NSColorSpace::sRGBColorSpace());
      if (!converted) throw StringEncodingError::unsupportedCatalogColor();
      described = *converted;
      break;
    }
    case NSColorType::pattern:
      throw StringEncodingError::unsupportedPatternColor();
  }

  std::string name;
  std::vector<AppKit::CGFloat> components;
  std::optional<StringEncodingError> unsupported;
  try {
    catchingNSException([&] {
      auto space = described.colorSpace();
      if (auto known = shortName(*space)) {
        name = *known;
      } else if (auto converted = described.colorUsingColorSpace(NSColorSpace::sRGBColorSpace())) {
        described = *converted;
        name = "sRGB";
      } else {
        unsupported = StringEncodingError::unsupportedColorSpace(space);
        return;
      }
      components = described.components();
      components.resize(static_cast<std::size_t>(std::max(described.numberOfComponents(), 0)));
    });
  } catch (const Foundation::NSError& caught) {
    throw StringEncodingError::unableToFetchColorSpace(caught.clone());
  }
  if (unsupported) throw *unsupported;
  if (name.empty() || components.empty()) throw StringEncodingError::invalidColorComponents();

  std::string text = name + "(";
  for (std::size_t index = 0; index < components.size(); ++index) {
    if (index > 0) text += ", ";
    text += formatComponent(components[index]);
  }
  return text + ")";
}

}  // namespace tolvane::NSColor
