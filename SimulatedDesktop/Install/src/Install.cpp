#include "SimulatedDesktop/Install.hpp"

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"
#include "SimulatedDesktop/SimulatedWindowList.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"

namespace SimulatedDesktop {

void install(const std::shared_ptr<WorldLink>& link, const Clocks& /*clocks*/, pid_t self) {
  AppKit::NSWorkspace::install(std::make_shared<SimulatedWorkspace>(link));
  AppKit::NSAlert::installPresenter(std::make_shared<SimulatedAlertPresenter>(link, self));
  ApplicationServices::installAccessibilityService(std::make_shared<SimulatedAccessibility>(link, self));
  ApplicationServices::installWindowListService(std::make_shared<SimulatedWindowList>(link));
  ServiceManagement::SMAppService::install(std::make_shared<SimulatedServiceManagement>(link, self));
}

}  // namespace SimulatedDesktop
