#pragma once

#include <memory>
#include <string>

#include "AppKit/NSColor.hpp"
#include "Foundation/Error.hpp"

namespace tolvane::NSColor {

// Why a colour has no readable description.
class StringEncodingError final : public Foundation::ErrorBase<StringEncodingError> {
 public:
  enum class Case {
    unableToFetchColorSpace,
    unsupportedColorSpace,
    unsupportedPatternColor,
    unsupportedCatalogColor,
    unsupportedColor,
    invalidColorComponents,
  };

  // Reading the colour space or the components raised; `error` is what was
  // caught.
  static StringEncodingError unableToFetchColorSpace(Foundation::AnyError error);
  // The space is none of the named ones and the colour does not convert.
  static StringEncodingError unsupportedColorSpace(std::shared_ptr<const AppKit::NSColorSpace> space);
  static StringEncodingError unsupportedPatternColor() { return StringEncodingError(Case::unsupportedPatternColor); }
  static StringEncodingError unsupportedCatalogColor() { return StringEncodingError(Case::unsupportedCatalogColor); }
  static StringEncodingError unsupportedColor() { return StringEncodingError(Case::unsupportedColor); }
  static StringEncodingError invalidColorComponents() { return StringEncodingError(Case::invalidColorComponents); }

  Case value() const { return case_; }
  const Foundation::AnyError& caughtError() const { return caught_; }
  const std::shared_ptr<const AppKit::NSColorSpace>& colorSpace() const { return space_; }

  std::string typeName() const override { return "TolvaneMacOSUtils.NSColor.StringEncodingError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
  std::string debugDescription() const override;

 private:
  explicit StringEncodingError(Case value) : case_(value) {}
  Case case_;
  Foundation::AnyError caught_;
  std::shared_ptr<const AppKit::NSColorSpace> space_;
};

// The colour as a component colour in sRGB; throws the module's
// `CommonError` "Cannot convert color to sRGB" when it does not convert.
AppKit::NSColor ensureSRGB(const AppKit::NSColor& color);
// "#RRGGBB" and "#RRGGBBAA" of the sRGB components (×255, halves away from
// zero), upper case; the errors of `ensureSRGB`.
std::string toHexString(const AppKit::NSColor& color);
std::string toHexAlphaString(const AppKit::NSColor& color);
// "<space>(<components>)", such as "RGB(1, 0, 0, 1)" or "sRGB(0.5, 0.25, 0, 1)":
// the space's short name ("RGB", "sRGB", "CMYK", "P3", "Gray"; another
// space converted to "sRGB") and every component, alpha included, in
// en-US digits without grouping. Throws `StringEncodingError` only.
std::string tolvaneDescription(const AppKit::NSColor& color);

}  // namespace tolvane::NSColor
