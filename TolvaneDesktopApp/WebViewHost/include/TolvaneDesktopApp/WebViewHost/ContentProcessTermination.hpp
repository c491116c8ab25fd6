#pragma once

#include <cstdint>

namespace tolvane {

// What a web view controller does when its page's content process ended.
enum class ContentProcessTermination : std::uint8_t {
  // The application is quitting: a debug record, no reload.
  whileQuitting,
  // The main-window reset ended the process itself: a debug record, no
  // reload.
  expectedByReset,
  // The page is reloaded without a report (a replacement main window is
  // being prepared, or the page runs in a pool of its own).
  reloadQuietly,
  // The warning "WebView content process terminated, reloading...", then
  // the reload.
  reportAndReload,
};

// The facts the decision reads, in the order it reads them.
struct ContentProcessTerminationFacts {
  // The termination coordinator has left its running state.
  bool applicationIsTerminating = false;
  // The web view's mark of an expected termination (consumed by the caller).
  bool expectedTermination = false;
  // A replacement main window is pending in the window controller.
  bool replacementMainWindowPending = false;
  // The web view's configuration has a private pool that is not the shared
  // pool (false when either cannot be read).
  bool runsInOtherPool = false;
};

// Returns what to do; there is no limit on reloads.
ContentProcessTermination decideContentProcessTermination(const ContentProcessTerminationFacts& facts);

}  // namespace tolvane
