#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSImage.hpp"

namespace tolvane::MacOSUI {

// The kinds of media an asset may be; type markers only.
namespace Media {
struct Image {};
struct Video {};
struct Music {};
}  // namespace Media

// An asset of the application's catalogues, of the media kind `Kind`.
template <class Kind>
struct Asset {
  // An asset's catalogue name.
  struct Name {
    std::string rawValue;
    bool operator==(const Name&) const = default;
  };
};

using ImageAssetName = Asset<Media::Image>::Name;

// The application's image assets.
namespace ImageAssets {
inline const ImageAssetName logoSmall{"icons/logo-small"};
inline const ImageAssetName logoSmallLinesSquare{"icons/logo-small-lines-square"};
inline const ImageAssetName logoSmallLinesRounded{"icons/logo-small-lines-rounded"};
inline const ImageAssetName appWindowList16{"icons/app-window-list-16"};
inline const ImageAssetName speechBubbleImportant16{"icons/speech-bubble-important-16"};
inline const ImageAssetName info16{"icons/info-01-16"};
inline const ImageAssetName warning16{"icons/warning-16"};
inline const ImageAssetName envelope16{"icons/envelope-16"};
inline const ImageAssetName slackLogo16{"icons/slack-logo-16"};
inline const ImageAssetName x16{"icons/x-16"};
inline const ImageAssetName youtubeMono16{"icons/youtube-mono-16"};
inline const ImageAssetName target16{"icons/target-16"};
}  // namespace ImageAssets

// `Asset.image(named:template:)`: a new image with the asset's own size and
// representations, drawn as a template when `isTemplate` says so, else as
// the asset is stored. The asset is looked up by name in the named images,
// else in every loaded bundle in order; the first bundle that has it
// registers it under its name, so the next look-up finds it there. An
// asset that no bundle holds is a fault of the build: it is logged ("Cannot
// find image asset") and an empty image of size zero comes back. Main
// actor.
std::shared_ptr<AppKit::NSImage> assetImage(const ImageAssetName& name, std::optional<bool> isTemplate = std::nullopt);

}  // namespace tolvane::MacOSUI

template <>
struct std::hash<tolvane::MacOSUI::ImageAssetName> {
  std::size_t operator()(const tolvane::MacOSUI::ImageAssetName& name) const noexcept {
    return std::hash<std::string>{}(name.rawValue);
  }
};
