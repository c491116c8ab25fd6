/*
 * Names the window controller's operations and maps each page window to the steps for its slot and
 * its creation. The constants carry the placeholder's long owner; a recording swaps it through
 * of() and keeps member and labels, so both sides differ in the owner alone.
 */
#pragma once

#include <string_view>

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"

// The steps of the window controller (`WindowControllerInterface`): a
// placeholder names its owner "Application.Delegate.Windows", a recording
// `kRecordedOwner`.
namespace tolvane::WindowControllerSteps {

// For example, kOpen.of(kRecordedOwner).call("settings") gives "Windows.open(settings)".
inline constexpr std::string_view kRecordedOwner = "Windows";

inline constexpr NeighbourStep kOpen{"Application.Delegate.Windows", "open", "(_:payload:)"};
inline constexpr NeighbourStep kToggle{"Application.Delegate.Windows", "toggle", "(_:payload:)"};
inline constexpr NeighbourStep kClose{"Application.Delegate.Windows", "close", "(_:)"};
// The labels name one argument although the C++ toggleMain() takes none: they follow the system's
// spelling, not the signature here.
inline constexpr NeighbourStep kToggleMain{"Application.Delegate.Windows", "toggleMain", "(_:)"};
inline constexpr NeighbourStep kToggleFeedback{"Application.Delegate.Windows", "toggleFeedback", "()"};
inline constexpr NeighbourStep kOpenSettings{"Application.Delegate.Windows", "openSettings", "()"};
inline constexpr NeighbourStep kOpenWelcome{"Application.Delegate.Windows", "openWelcome", "()"};
inline constexpr NeighbourStep kOpenMainFromWelcome{"Application.Delegate.Windows", "openMainFromWelcome", "()"};
inline constexpr NeighbourStep kCloseAll{"Application.Delegate.Windows", "closeAll", "()"};
inline constexpr NeighbourStep kApplyActivationBehavior{"Application.Delegate.Windows", "applyActivationBehavior",
                                                        "(_:)"};
inline constexpr NeighbourStep kRefreshThemeBackgroundColors{"Application.Delegate.Windows",
                                                             "refreshThemeBackgroundColors", "(settings:)"};
// A property spelled differently from the interface's isCachingWindows and setCachingWindows.
inline constexpr NeighbourStep kIsCacheEnabled{"Application.Delegate.Windows", "isCacheEnabled", ""};

// A page window's slot (a property of the controller) and the window type
// that a cached window is made as ("<type>.init").
struct PageWindowStep {
  NeighbourStep slot;
  NeighbourStep make;
};

// For PageWindow::settings, slot.selector() gives "Application.Delegate.Windows.settings" and
// make.selector() gives "SettingsWindow.init".
constexpr PageWindowStep pageWindowStep(WindowControllerInterface::PageWindow window) {
  using PageWindow = WindowControllerInterface::PageWindow;
  // The result holds views, not copies, so both arguments must outlive it; string literals do.
  auto step = [](std::string_view slot, std::string_view type) {
    return PageWindowStep{{"Application.Delegate.Windows", slot, ""}, {type, "init", ""}};
  };
  // Without a default case a compiler can warn when a new enumerator has no case.
  switch (window) {
    case PageWindow::aiChat:
      return step("aiChat", "AiChatWindow");
    case PageWindow::settings:
      return step("settings", "SettingsWindow");
    case PageWindow::notes:
      return step("notes", "NotesWindow");
    case PageWindow::feedback:
      return step("feedback", "FeedbackWindow");
    case PageWindow::themeStudio:
      return step("themeStudio", "ThemeStudioWindow");
  }
  // Reached only by a value with no case above; it yields the generic "page" and "PageWindow.init"
  // instead of running off the end.
  return step("page", "PageWindow");
}

}  // namespace tolvane::WindowControllerSteps
