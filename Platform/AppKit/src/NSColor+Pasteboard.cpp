// A colour's pasteboard form: the colour type's property list, both ways.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"

namespace AppKit {

namespace {

using CoreFoundation::PropertyList;

// A list holds one of two key pairs: space with components, or catalog name with colour name. The
// reader looks for these exact spellings, so changing one makes lists written earlier unreadable.
constexpr const char* kColorArchiveSpaceKey = "NSColorSpace";
constexpr const char* kColorArchiveComponentsKey = "NSComponents";
constexpr const char* kColorArchiveCatalogKey = "NSCatalogName";
constexpr const char* kColorArchiveColorNameKey = "NSColorName";

// The named spaces a colour's list may name, by the name it uses.
struct ColorArchiveSpace {
  NSColorSpace::Kind kind;
  const char* name;
  // A function rather than a space, so that building the table creates no space.
  std::shared_ptr<const NSColorSpace> (*space)();
};

// Both lookups scan this table, one by kind and one by name, so each row serves writing and
// reading alike. A kind without a row cannot be written.
const ColorArchiveSpace kColorArchiveSpaces[] = {
    {NSColorSpace::Kind::sRGB, "sRGB", &NSColorSpace::sRGBColorSpace},
    {NSColorSpace::Kind::extendedSRGB, "extendedSRGB", &NSColorSpace::extendedSRGBColorSpace},
    {NSColorSpace::Kind::deviceRGB, "deviceRGB", &NSColorSpace::deviceRGBColorSpace},
    {NSColorSpace::Kind::genericRGB, "genericRGB", &NSColorSpace::genericRGBColorSpace},
    {NSColorSpace::Kind::displayP3, "displayP3", &NSColorSpace::displayP3ColorSpace},
    {NSColorSpace::Kind::adobeRGB1998, "adobeRGB1998", &NSColorSpace::adobeRGB1998ColorSpace},
    {NSColorSpace::Kind::deviceCMYK, "deviceCMYK", &NSColorSpace::deviceCMYKColorSpace},
    {NSColorSpace::Kind::genericCMYK, "genericCMYK", &NSColorSpace::genericCMYKColorSpace},
    {NSColorSpace::Kind::deviceGray, "deviceGray", &NSColorSpace::deviceGrayColorSpace},
    {NSColorSpace::Kind::genericGray, "genericGray", &NSColorSpace::genericGrayColorSpace},
};

const ColorArchiveSpace* colorArchiveSpace(NSColorSpace::Kind kind) {
  for (const auto& entry : kColorArchiveSpaces) {
    if (entry.kind == kind) return &entry;
  }
  // Kind::other ends here: a space made by withoutConversion has no name a reader could find
  // again.
  return nullptr;
}

const ColorArchiveSpace* colorArchiveSpace(const std::string& name) {
  for (const auto& entry : kColorArchiveSpaces) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The text under `key`, when the list holds one there.
const std::string* colorArchiveText(const PropertyList::Dictionary& archive, const char* key) {
  auto found = archive.find(key);
  return found == archive.end() ? nullptr : found->second.get<std::string>();
}

}  // namespace

std::optional<Foundation::Data> NSColor::pasteboardPropertyList(const NSPasteboardType& type) const {
  // The provider is tested here because the switch below reads the stored type_, while type()
  // would report such a colour as catalog.
  if (type != NSPasteboardTypeColor || provider_) return std::nullopt;
  PropertyList::Dictionary archive;
  switch (type_) {
    case NSColorType::pattern:
      return std::nullopt;
    case NSColorType::catalog:
      archive.emplace(kColorArchiveCatalogKey, catalogList_.value_or(std::string()));
      archive.emplace(kColorArchiveColorNameKey, catalogName_.value_or(std::string()));
      break;
    case NSColorType::componentBased: {
      // colorSpace() raises for colours that are not component based; this case and the provider
      // test above rule that out.
      const auto* space = colorArchiveSpace(colorSpace()->kind());
      if (!space) return std::nullopt;
      PropertyList::Array components;
      for (auto component : this->components()) {
        // One NaN or infinite component refuses the whole colour, matching the reader's own check.
        if (!std::isfinite(component)) return std::nullopt;
        // Stored as a double, since the reader accepts no other number form; a whole 1 must be
        // written as 1.0.
        components.emplace_back(CoreFoundation::Number::float64(component));
      }
      archive.emplace(kColorArchiveSpaceKey, std::string(space->name));
      archive.emplace(kColorArchiveComponentsKey, std::move(components));
      break;
    }
  }
  return CoreFoundation::propertyListData(PropertyList(std::move(archive)), CoreFoundation::PropertyListFormat::binary);
}

std::optional<NSColor> NSColor::colorWithPasteboardPropertyList(const Foundation::Data& data,
                                                                const NSPasteboardType& type) {
  if (type != NSPasteboardTypeColor) return std::nullopt;
  auto list = CoreFoundation::propertyListFromData(data);
  const auto* archive = list ? list->get<PropertyList::Dictionary>() : nullptr;
  // Exactly two entries, so a list with an extra key, or with both pairs, is refused.
  if (!archive || archive->size() != 2) return std::nullopt;
  const auto* catalog = colorArchiveText(*archive, kColorArchiveCatalogKey);
  const auto* colorName = colorArchiveText(*archive, kColorArchiveColorNameKey);
  // An unknown catalog or colour name still yields a colour here, one that keeps its names but
  // does not convert.
  if (catalog && colorName) return colorWithCatalogName(*catalog, *colorName);

  const auto* spaceName = colorArchiveText(*archive, kColorArchiveSpaceKey);
  auto listed = archive->find(kColorArchiveComponentsKey);
  if (!spaceName || listed == archive->end()) return std::nullopt;
  const auto* space = colorArchiveSpace(*spaceName);
  const auto* values = listed->second.get<PropertyList::Array>();
  if (!space || !values) return std::nullopt;
  // Gives the shared instance of the space, so a colour read back compares equal by space pointer
  // in colorUsingColorSpace.
  auto made = space->space();
  // The extra one is alpha: an RGB list needs 4 values, CMYK 5 and gray 2. Without this test
  // colorWithColorSpace would quietly pad a short list with zeros or cut a long one.
  if (values->size() != static_cast<std::size_t>(made->numberOfColorComponents()) + 1) return std::nullopt;
  std::vector<CGFloat> components;
  components.reserve(values->size());
  for (const auto& value : *values) {
    const auto* number = value.get<CoreFoundation::Number>();
    const auto* real = number ? std::get_if<double>(&number->value) : nullptr;
    if (!real || !std::isfinite(*real)) return std::nullopt;
    components.push_back(*real);
  }
  return colorWithColorSpace(std::move(made), std::move(components));
}

}  // namespace AppKit
