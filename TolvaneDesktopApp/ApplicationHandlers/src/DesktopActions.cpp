/*
 * Answers desktop-wide requests: hiding applications, unhiding hidden ones, selecting all text in
 * the frontmost one, showing the desktop and toggling Stage Manager. Apart from hiding, which
 * awaits the workspace call directly, the handlers run their work on the main actor through a
 * shared helper. Selecting text picks a target application first and then sends it a Command-A
 * keystroke through the replaceable frontmost services.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/DesktopActions.hpp"

#include <optional>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// Runs `body` on the main actor in a task of its own and awaits it.
template <class F>
Async<void> desktopActionOnMainActor(F body) {
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<void> {
    body();
    co_return;
  });
  co_await task.value();
}

}  // namespace

void selectAllInFocusedTextField(bool preferPreviousFrontmostApp) {
  MainActor::preconditionIsolated();
  auto entity = previousFrontmostEntity(preferPreviousFrontmostApp);
  // The recorded previous application wins; without one, the owner of the menu bar is the target.
  // That may be missing as well, so the check below is needed.
  std::optional<AppKit::NSRunningApplication> target =
      entity ? std::optional(entity->app) : AppKit::NSWorkspace::shared().menuBarOwningApplication();
  if (!target) {
    throw CommonError(Log::Domains::App{}, "Unable to detect frontmost application", ErrorSubmission::never);
  }
  auto services = frontmostServices();
  auto byEquivalent = Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::command(), "a");
  try {
    services.virtualize(byEquivalent, target);
    return;
  } catch (const Keyboard::Shortcut::Virtualization::Error&) {
    // A layout that cannot type "a" still has the key in its place.
  }
  // Key code 0 is the A position on an ANSI keyboard, whatever letter the layout puts there. An
  // error from this second attempt is not caught here and reaches the caller.
  services.virtualize(Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 0), target);
}

Async<void> ApplicationsHideAllExceptFrontmostHandler::handle(IPCComponent /*source*/) {
  co_await NSWorkspace::hiddeAllAppsExceptFrontmost();
}

Async<void> ApplicationsUnhideAllHiddenHandler::handle(IPCComponent /*source*/) {
  co_await desktopActionOnMainActor([] {
    for (const auto& application : AppKit::NSWorkspace::shared().runningApplications()) {
      // Whether it could be asked is not reported.
      (void)application.unhide();
    }
  });
}

Async<void> ApplicationsSelectAllHandler::handle(IPCComponent source) {
  // The source is evaluated before the hop, so the main actor task carries a plain bool.
  const bool preferPrevious = prefersPreviousFrontmostApp(source);
  co_await desktopActionOnMainActor([preferPrevious] { selectAllInFocusedTextField(preferPrevious); });
}

Async<void> ApplicationsShowDesktopHandler::handle(IPCComponent /*source*/) {
  co_await desktopActionOnMainActor([] { NSWorkspace::showDesktop(); });
}

Async<void> ApplicationsToggleStageManagerHandler::handle(IPCComponent /*source*/) {
  co_await desktopActionOnMainActor([] {
    // The services copy is a temporary that dies at the end of this statement. The reference must
    // therefore come from an object that outlives it, as the shared instance behind the default
    // does.
    const auto& stageManager = frontmostServices().stageManager();
    stageManager.setEnabled(!stageManager.isEnabled());
  });
}

RequestHandlerSlots& replaceDesktopActionHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsHideAllExceptFrontmostHandler>()
      .replace<ApplicationsUnhideAllHiddenHandler>()
      .replace<ApplicationsSelectAllHandler>()
      .replace<ApplicationsShowDesktopHandler>()
      .replace<ApplicationsToggleStageManagerHandler>();
}

}  // namespace tolvane::ApplicationHandlers
