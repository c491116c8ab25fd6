#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "TolvaneMacOSUtils/SystemIntegration/WebKitWindowVisibilitySwizzle.hpp"

namespace AppKit {
class NSWindow;
}

namespace tolvane {

namespace NSWindow {

// `NSWindow.PersistentWebKitVisibility`: the marker a window class adopts
// (by deriving from it besides `AppKit::NSWindow`; nothing else is needed
// per window) so that, once the exchange is installed, its hides (ordered
// off screen, miniaturised, closing, occluded or on another space) never
// reach the engine: its web views go on being treated as visible.
class PersistentWebKitVisibility {
 public:
  PersistentWebKitVisibility(const PersistentWebKitVisibility&) = delete;
  PersistentWebKitVisibility& operator=(const PersistentWebKitVisibility&) = delete;

 protected:
  PersistentWebKitVisibility() = default;
  ~PersistentWebKitVisibility() = default;
};

// Whether `window`'s class adopts the marker.
bool hasPersistentWebKitVisibility(const AppKit::NSWindow& window);

// The engine's observer selectors and the replacements they are exchanged
// with, in the order they are exchanged.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kVisibilityExchanges{{
    {"_windowDidChangeOcclusionState:", "tolvane_wkVisibility_windowDidChangeOcclusionState:"},
    {"_windowDidOrderOffScreen:", "tolvane_wkVisibility_windowDidOrderOffScreen:"},
    {"_windowDidMiniaturize:", "tolvane_wkVisibility_windowDidMiniaturize:"},
    {"_windowWillClose:", "tolvane_wkVisibility_windowWillClose:"},
    {"_activeSpaceDidChange:", "tolvane_wkVisibility_activeSpaceDidChange:"},
}};

// `NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility()`:
// exchanges the engine observer's five methods with the replacements, the
// first time it is called in a process; later calls do nothing. Without
// the observer class it logs one debug record and changes nothing; a
// missing selector or replacement is one debug record and the other pairs
// are still exchanged. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming): the system's own name
void unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();

}  // namespace NSWindow

// The launch's exchange, as the launch installs it.
class WKWindowVisibilitySwizzle final : public WebKitWindowVisibilitySwizzle {
 public:
  void install() override { NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility(); }
};

}  // namespace tolvane
