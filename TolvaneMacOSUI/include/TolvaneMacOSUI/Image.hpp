#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSMenu.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

// An image that a menu item or a status item shows: an asset of the
// application's resources or a system symbol, each by name. The
// application framework here draws images by name, so the name is the
// image. A plain value.
struct Image {
  enum class Source : std::uint8_t { asset, symbol };

  Source source = Source::asset;
  std::string name;
  // The size asked for; nothing keeps the asset's own.
  std::optional<Foundation::CGSize> size;
  // Whether it is drawn as a template (tinted like text); nothing keeps
  // the asset's own setting.
  std::optional<bool> isTemplate;

  // Returns the system symbol image `name`.
  static Image symbol(std::string name) {
    Image image;
    image.source = Source::symbol;
    image.name = std::move(name);
    return image;
  }

  bool operator==(const Image&) const = default;
};

namespace Asset {

// Returns the image asset `name` of the application's resources, at `size`
// when one is given, drawn as a template when `isTemplate` says so and as
// the asset says otherwise. The asset must exist: the resources are the
// application's own, so the name is taken as it is.
inline Image image(std::string name, std::optional<Foundation::CGSize> size = std::nullopt,
                   std::optional<bool> isTemplate = std::nullopt) {
  Image image;
  image.source = Image::Source::asset;
  image.name = std::move(name);
  image.size = size;
  image.isTemplate = isTemplate;
  return image;
}

}  // namespace Asset

// Puts `image` on the item: an asset as its image name, a symbol as its
// symbol name, and its template flag when the image sets one. Nothing
// leaves the item without an image. The framework's item keeps no size, so
// that stays with the caller.
inline void setImage(AppKit::NSMenuItem& item, const std::optional<Image>& image) {
  if (!image) return;
  if (image->source == Image::Source::symbol) {
    item.setSymbolName(image->name);
  } else {
    item.setImageName(image->name);
  }
  if (image->isTemplate) item.setImageIsTemplate(*image->isTemplate);
}

}  // namespace tolvane::MacOSUI
