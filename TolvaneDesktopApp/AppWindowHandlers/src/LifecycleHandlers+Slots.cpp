/*
 * Puts the seven lifecycle handlers into the given slots; each replace call returns something the
 * next can be called on, and the last result goes to the caller.
 */
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"

namespace tolvane {

RequestHandlerSlots& replaceLifecycleHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneQuitHandler>()
      .replace<H::TolvaneRestartHandler>()
      .replace<H::TolvaneRevealLogFilesHandler>()
      .replace<H::TolvaneGetRecentLogsHandler>()
      .replace<H::TolvaneAcceptWelcomeTosHandler>()
      .replace<H::TolvaneCompleteOnboardingHandler>()
      .replace<H::TolvaneCaptureDictationContextHandler>();
}

}  // namespace tolvane
