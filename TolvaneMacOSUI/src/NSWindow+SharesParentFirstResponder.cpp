#include "TolvaneMacOSUI/NSWindow+SharesParentFirstResponder.hpp"

#include <string>
#include <string_view>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"

namespace tolvane::MacOSUI::NSWindow {

namespace {

// The window's class as the runtime names it.
std::string_view className(const AppKit::NSWindow& window) {
  return dynamic_cast<const AppKit::NSPanel*>(&window) != nullptr ? "NSPanel" : "NSWindow";
}

// Calls the private setter `selector` with YES when the window answers it;
// otherwise logs `warning` with the fingerprint "NSWindow", `selector`.
void callPrivateSetter(AppKit::NSWindow& window, std::string_view selector, std::string warning) {
  Dispatch::preconditionMainThread("A window's private setters");
  auto& api = AppKit::PrivateApi::shared();
  if (!api.respondsToSelector(className(window), selector)) {
    Log::logger::warning(Log::Domains::DesktopUI{}, std::move(warning), nullptr, Log::Submission{"NSWindow", selector});
    return;
  }
  api.send<void(AppKit::NSWindow&, bool)>(className(window), selector, window, true);
}

}  // namespace

void sharesParentFirstResponder(AppKit::NSWindow& window) {
  callPrivateSetter(window, "_setSharesParentFirstResponder:",
                    "Cannot set sharesParentFirstResponder on NSWindow because it does not respond to the selector");
}

void forceMainAppearance(AppKit::NSWindow& window) {
  callPrivateSetter(window, "_setForceMainAppearance:",
                    "Cannot set forceMainAppearance on NSWindow because it does not respond to the selector");
}

}  // namespace tolvane::MacOSUI::NSWindow
