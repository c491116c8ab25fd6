#include "TolvaneMacOSUI/NSGlassEffectView+AdaptiveAppearance.hpp"

#include <any>
#include <memory>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"

namespace tolvane::MacOSUI::NSGlassEffectView {

void setAdaptiveAppearance(AppKit::NSGlassEffectView& view, std::uint8_t mode) {
  Dispatch::preconditionMainThread("A glass view's appearance");
  try {
    catchingNSException([&] {
      AppKit::PrivateApi::shared().setValueForKey("NSGlassEffectView", view, std::any(static_cast<std::int64_t>(mode)),
                                                  "_adaptiveAppearance");
    });
  } catch (const Foundation::NSError& error) {
    Log::logger::error(Log::Domains::DesktopUI{}, "Cannot set `_adaptiveAppearance`",
                       std::make_shared<Foundation::NSError>(error));
  }
}

}  // namespace tolvane::MacOSUI::NSGlassEffectView
