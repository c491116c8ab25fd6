/*
 * Maps the facts about an ended content process to one reaction; the tests run by priority, so
 * quitting wins over an expected reset, and both win over a quiet reload.
 */
#include "TolvaneDesktopApp/WebViewHost/ContentProcessTermination.hpp"

namespace tolvane {

ContentProcessTermination decideContentProcessTermination(const ContentProcessTerminationFacts& facts) {
  if (facts.applicationIsTerminating) return ContentProcessTermination::whileQuitting;
  if (facts.expectedTermination) return ContentProcessTermination::expectedByReset;
  if (facts.replacementMainWindowPending || facts.runsInOtherPool) return ContentProcessTermination::reloadQuietly;
  return ContentProcessTermination::reportAndReload;
}

}  // namespace tolvane
