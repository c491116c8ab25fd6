#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemHibernateHandler::handle(IPCComponent /*source*/) {
  // Exactly what "system.sleep" does.
  auto sequence = sleepSequence();
  co_await std::move(sequence);
}

}  // namespace tolvane::SystemHandlers
