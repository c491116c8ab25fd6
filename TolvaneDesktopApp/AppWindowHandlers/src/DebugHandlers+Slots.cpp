/*
 * Puts the three debug handlers into the given slots in one chain and returns the slots for
 * further chaining.
 */
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"

namespace tolvane {

RequestHandlerSlots& replaceDebugHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::DebugEmitSentryHostErrorHandler>()
      .replace<H::DebugSimulateHostCrashHandler>()
      .replace<H::DebugTestBackendGracefulShutdownHandler>();
}

}  // namespace tolvane
