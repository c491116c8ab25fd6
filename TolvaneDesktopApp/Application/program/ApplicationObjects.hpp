#pragma once

// The application's objects the program makes before it runs: the pages'
// side, the neighbour services, the termination coordinator and the
// delegate's dependencies. Each is made once, on the main actor.

#include <memory>

#include "TolvaneDesktopApp/Application/Application+Delegate.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"

namespace tolvane {

class ApplicationContext;
class PageWindowRegistry;

// The pages' side of the application: the web view host's services with
// the page bridge (page globals, the request handler over the native
// handlers, the readiness report among them). Main actor.
void setUpPages(const std::shared_ptr<ApplicationContext>& context);

// The program's neighbour services: the placeholders and real adapters,
// with the real hotkey registry (the Globe key's reset is announced on the
// desktop; no application toggler exists yet, so application hotkeys log
// that they could not be triggered), the window controller over the page
// windows' registry and the launcher. Main actor.
std::shared_ptr<const NeighbourServices> makeServices(const std::shared_ptr<PageWindowRegistry>& windows,
                                                      const std::shared_ptr<ApplicationContext>& context);

// The termination coordinator over the shared application, its activation
// tokens and the window controller.
std::shared_ptr<ApplicationTerminationCoordinator> makeTerminationCoordinator(const NeighbourServices& services);

// The delegate's dependencies: the services and the coordinator, the UI
// kit's swizzles, the backend factory, the main menu and the status item.
ApplicationDelegate::Dependencies delegateDependencies(std::shared_ptr<const NeighbourServices> services,
                                                       std::shared_ptr<ApplicationContext> context,
                                                       std::shared_ptr<ApplicationTerminationCoordinator> coordinator);

}  // namespace tolvane
