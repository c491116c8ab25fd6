#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/BackendHost/InternalLogoVariant.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsInternalLogoVariantHandler::handle(Input input, IPCComponent /*source*/) {
  // Exact texts; anything else, "default" included, is the default logo.
  auto variant = tolvaneLogoVariant(std::optional<std::string_view>(input.variant));
  auto applying = onMainActor([variant](const Services& installed) {
    // Stored only in development and internal builds (the setter's rule).
    setInternalLogoVariant(variant, *installed.defaults().storage(), installed.flavor());
    if (installed.setStatusButtonImage) installed.setStatusButtonImage(variant);
  });
  co_await std::move(applying);
}

}  // namespace tolvane::SettingsHandlers
