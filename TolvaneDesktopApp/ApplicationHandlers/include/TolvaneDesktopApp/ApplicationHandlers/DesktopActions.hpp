#pragma once

#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// One-shot actions on the workspace, without input or output: hide every
// application but the frontmost, unhide all, select all in the application
// the user was working in, show the desktop, switch Stage Manager. Only
// "applications.selectAll" reads the sender, and only it can fail.
namespace tolvane::ApplicationHandlers {

// "applications.hideAllExceptFrontmost": hides every running application
// but the workspace's frontmost one at that moment, whatever the history
// holds; runs on the request's executor.
struct ApplicationsHideAllExceptFrontmostHandler {
  static constexpr std::string_view method = "applications.hideAllExceptFrontmost";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "applications.unhideAllHidden": sends unhide to every running
// application, hidden or not, in the workspace's order; main actor.
struct ApplicationsUnhideAllHiddenHandler {
  static constexpr std::string_view method = "applications.unhideAllHidden";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "applications.selectAll": posts ⌘A to the application the user was
// working in (`selectAllInFocusedTextField`); main actor.
struct ApplicationsSelectAllHandler {
  static constexpr std::string_view method = "applications.selectAll";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "applications.showDesktop": the Dock's show-desktop notification; main
// actor.
struct ApplicationsShowDesktopHandler {
  static constexpr std::string_view method = "applications.showDesktop";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "applications.toggleStageManager": writes back the negation of Stage
// Manager's "GloballyEnabled" (a missing key reads false); main actor.
struct ApplicationsToggleStageManagerHandler {
  static constexpr std::string_view method = "applications.toggleStageManager";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// Posts Command plus the key equivalent "a" (no fallback) to the entry's
// application, or without an entry to the menu-bar owner; when that
// posting fails, Command plus the key code 0 (the A key of the ANSI
// layout). Throws `CommonError` "Unable to detect frontmost application"
// without a target, the second posting's error when both fail. Main actor.
void selectAllInFocusedTextField(bool preferPreviousFrontmostApp);

// Puts the five handlers into their slots.
RequestHandlerSlots& replaceDesktopActionHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
