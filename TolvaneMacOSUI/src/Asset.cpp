#include "TolvaneMacOSUI/Asset.hpp"

#include <utility>

#include "AppKit/NSBundle+Image.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"

namespace tolvane::MacOSUI {

namespace {

// The asset by name: the registry, else the first loaded bundle that holds
// it (whose copy is registered under the name).
std::shared_ptr<AppKit::NSImage> findAsset(const std::string& name) {
  if (auto named = AppKit::NSImage::imageNamed(name)) return named;
  for (const auto& bundle : AppKit::NSImageBundle::allBundles()) {
    if (!bundle.imageForResource(name)) continue;
    // Fetched again, as the platform's look-up does, and registered.
    auto image = bundle.imageForResource(name);
    if (!image) continue;
    image->setName(name);
    return image;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<AppKit::NSImage> assetImage(const ImageAssetName& name, std::optional<bool> isTemplate) {
  Dispatch::preconditionMainThread("Image assets");
  auto found = findAsset(name.rawValue);
  if (!found) {
    Log::logger::error(Log::Domains::DesktopUI{}, "Cannot find image asset", nullptr, false,
                       [&name](Log::MessageEvent& event) { event.metadata().set("Name", name.rawValue); });
    auto empty = std::make_shared<AppKit::NSImage>();
    empty->setTemplate(isTemplate.value_or(false));
    return empty;
  }
  auto image = std::make_shared<AppKit::NSImage>(found->size());
  image->addRepresentations(found->representations());
  image->setTemplate(isTemplate.value_or(found->isTemplate()));
  return image;
}

}  // namespace tolvane::MacOSUI
