/*
 * Activates another application and later gives the front back to this one. The switch records
 * this application's key window and level; undoing it hands the record to a detached task, which
 * reactivates this application and then resets the level, so the caller does not wait.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/FrontSwitch.hpp"

#include <exception>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

FrontSwitch bringToFront(const AppKit::NSRunningApplication& application) {
  MainActor::preconditionIsolated();
  auto shared = AppKit::NSApplication::shared();
  auto key = shared->keyWindow();
  auto panel = std::dynamic_pointer_cast<AppKit::NSPanel>(key);
  FrontSwitch result;
  // Must be read before the activation below, which can change both facts. An inactive
  // application, a missing key window or a floating panel as key window means there is nothing to
  // restore.
  result.shouldRestore = shared->isActive() && key && !(panel && panel->isFloatingPanel());
  result.ownKeyWindow = key;
  if (key) result.savedLevel = key->level();
  if (result.shouldRestore && key) key->setLevel(kFrontSwitchLevel);
  services().activate(application);
  return result;
}

Async<void> restoreAfterFrontSwitch(FrontSwitch frontSwitch) {
  MainActor::preconditionIsolated();
  bool active = true;
  try {
    co_await services().activateSelf();
  } catch (const std::exception&) {
    active = false;
  }
  if (!active || !frontSwitch.savedLevel) co_return;
  // The window is held weakly, so one that has gone in the meantime is skipped.
  if (auto window = frontSwitch.ownKeyWindow.lock()) window->setLevel(*frontSwitch.savedLevel);
}

void undoFrontSwitch(const FrontSwitch& frontSwitch) {
  if (!frontSwitch.shouldRestore) return;
  // Ends by itself once the activation succeeded or timed out (1 s);
  // nothing else stops it.
  MainActor::startDetachedTask([frontSwitch]() -> Async<void> { co_await restoreAfterFrontSwitch(frontSwitch); },
                               "Restore after front switch");
}

}  // namespace tolvane::ApplicationHandlers
