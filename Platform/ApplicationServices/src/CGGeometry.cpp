#include "ApplicationServices/CGGeometry.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace ApplicationServices {

namespace {

std::optional<double> numberAt(const CoreFoundation::PropertyList::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  const auto* number = found->second.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  return std::visit([](auto value) { return static_cast<double>(value); }, number->value);
}

}  // namespace

CoreFoundation::PropertyList::Dictionary CGRectCreateDictionaryRepresentation(const Foundation::CGRect& rect) {
  using CoreFoundation::Number;
  return {{"X", Number::float64(rect.origin.x)},
          {"Y", Number::float64(rect.origin.y)},
          {"Width", Number::float64(rect.size.width)},
          {"Height", Number::float64(rect.size.height)}};
}

bool CGRectMakeWithDictionaryRepresentation(const CoreFoundation::PropertyList::Dictionary& dictionary,
                                            Foundation::CGRect& rect) {
  auto x = numberAt(dictionary, "X");
  auto y = numberAt(dictionary, "Y");
  auto width = numberAt(dictionary, "Width");
  auto height = numberAt(dictionary, "Height");
  if (!x || !y || !width || !height) return false;
  rect = Foundation::CGRect{{*x, *y}, {*width, *height}};
  return true;
}

bool CGRectEqualToRect(const Foundation::CGRect& lhs, const Foundation::CGRect& rhs) {
  return Foundation::CGRectStandardize(lhs) == Foundation::CGRectStandardize(rhs);
}

}  // namespace ApplicationServices
