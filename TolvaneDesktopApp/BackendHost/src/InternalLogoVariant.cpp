#include "TolvaneDesktopApp/BackendHost/InternalLogoVariant.hpp"

#include <string>

#include "TolvaneFoundation/Defaults.hpp"

namespace tolvane {

namespace {

bool choosesLogo(BuildFlavor flavor) { return flavor == BuildFlavor::development || flavor == BuildFlavor::internal; }

}  // namespace

TolvaneLogoVariant internalLogoVariant(Foundation::NSUserDefaults& defaults, BuildFlavor flavor) {
  if (!choosesLogo(flavor)) return TolvaneLogoVariant::default_;
  auto stored = defaults.objectForKey(kInternalLogoVariantKey);
  const auto* text = stored ? stored->get<std::string>() : nullptr;
  return tolvaneLogoVariant(text != nullptr ? std::optional<std::string_view>(*text) : std::nullopt);
}

void setInternalLogoVariant(TolvaneLogoVariant variant, Foundation::NSUserDefaults& defaults, BuildFlavor flavor) {
  if (!choosesLogo(flavor)) return;
  if (variant == TolvaneLogoVariant::default_) {
    defaults.removeObjectForKey(kInternalLogoVariantKey);
    return;
  }
  defaults.setObject(CoreFoundation::PropertyList(std::string(rawValue(variant))), kInternalLogoVariantKey);
}

// The standard defaults are opened only in the builds that use them.
TolvaneLogoVariant internalLogoVariant() {
  auto flavor = currentBuildFlavor();
  if (!choosesLogo(flavor)) return TolvaneLogoVariant::default_;
  return internalLogoVariant(*Defaults().storage(), flavor);
}

void setInternalLogoVariant(TolvaneLogoVariant variant) {
  auto flavor = currentBuildFlavor();
  if (!choosesLogo(flavor)) return;
  setInternalLogoVariant(variant, *Defaults().storage(), flavor);
}

}  // namespace tolvane
