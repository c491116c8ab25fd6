/*
 * Implements the application object and its automatic quitting service as placeholders that report
 * which operation was reached and do nothing else. Arguments are left unnamed because they are
 * dropped: a record tells that a call came, not with which values. Both classes report to the same
 * step recorder, so their steps land together in call order. The one method that returns
 * something, autoQuitApplicationService, hands out a placeholder in turn.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+ApplicationObservers.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/ApplicationObjectSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/AutoQuitApplicationServiceSteps.hpp"

namespace tolvane {

// --- Automatic quitting ----------------------------------------------------

void PlaceholderAutoQuitApplicationService::start() { steps_->reached(AutoQuitApplicationServiceSteps::kStart); }
// The rules are discarded, so an empty list and a full one leave the same record.
void PlaceholderAutoQuitApplicationService::update(std::vector<Rule>) {
  steps_->reached(AutoQuitApplicationServiceSteps::kUpdate);
}

// --- The application object ------------------------------------------------

namespace PlaceholderObjectSteps = ApplicationObjectSteps;

// Calling a set-up twice reports it twice; nothing here remembers that it already ran.
void PlaceholderApplicationObject::setUpLogOptions() { reached(PlaceholderObjectSteps::kSetUpLogOptions); }
void PlaceholderApplicationObject::setUpFileLog() { reached(PlaceholderObjectSteps::kSetUpFileLog); }
void PlaceholderApplicationObject::setUpSentry() { reached(PlaceholderObjectSteps::kSetUpSentry); }
void PlaceholderApplicationObject::setUpAppRelocationMonitor() {
  reached(PlaceholderObjectSteps::kSetUpAppRelocationMonitor);
}
void PlaceholderApplicationObject::registerDefaults() { reached(PlaceholderObjectSteps::kRegisterDefaults); }
void PlaceholderApplicationObject::setUpWebKitLogging() { reached(PlaceholderObjectSteps::kSetUpWebKitLogging); }

// The asynchronous operations await nothing: co_return makes the body a coroutine, which ends
// right after the report.
Async<void> PlaceholderApplicationObject::setUpLaunchAtLogin(bool) {
  reached(PlaceholderObjectSteps::kSetUpLaunchAtLogin);
  co_return;
}
void PlaceholderApplicationObject::setUpTidyMenuBar(bool) { reached(PlaceholderObjectSteps::kSetUpTidyMenuBar); }
// A missing key, which is a valid argument, is reported just like a present one:
// "Application.setUpHyperKey(key:includeShift:quickPressAction:)" in both cases.
void PlaceholderApplicationObject::setUpHyperKey(std::optional<HID::Key>, bool,
                                                 std::optional<HyperKey::QuickPressAction>) {
  reached(PlaceholderObjectSteps::kSetUpHyperKey);
}
void PlaceholderApplicationObject::setUpClipboard(bool) { reached(PlaceholderObjectSteps::kSetUpClipboard); }
void PlaceholderApplicationObject::setUpSnippetActorsObserver(SnippetActor::Configuration) {
  reached(PlaceholderObjectSteps::kSetUpSnippetActorsObserver);
}
// Neither flag affects the outcome; even a call that disables the toggle reports the step.
Async<void> PlaceholderApplicationObject::setUpNotesMenuBarToggle(bool, bool) {
  reached(PlaceholderObjectSteps::kSetUpNotesMenuBarToggle);
  co_return;
}
// Made on the first call and kept, so a start() and a later update() through separate calls reach
// the same object. Fetching the service reports no step of its own; only its operations do. It is
// given this object's steps_, which must therefore be set before the first call.
std::shared_ptr<AutoQuitApplicationServiceInterface> PlaceholderApplicationObject::autoQuitApplicationService() {
  if (!autoQuit_) autoQuit_ = std::make_shared<PlaceholderAutoQuitApplicationService>(steps_);
  return autoQuit_;
}
// Reported as the property "AppToggler.behavior", not under Application, so a search of the log
// for this method's name finds nothing.
void PlaceholderApplicationObject::setAppTogglerBehavior(AppToggler::Behavior) {
  reached(PlaceholderObjectSteps::kAppTogglerBehavior);
}

void PlaceholderApplicationObject::setUpCommandEscapeSubscription() {
  reached(PlaceholderObjectSteps::kSetUpCommandEscapeSubscription);
}
// The size is ignored and no history is installed; the step reads
// "NSWorkspace.frontmostEntityHistory".
void PlaceholderApplicationObject::installFrontmostEntityHistory(std::size_t) {
  reached(PlaceholderObjectSteps::kFrontmostEntityHistory);
}
// Reports only that the observer was requested; the watchdog factory has a separate step,
// ApplicationsObserverSteps::kInit, which is not reached from here.
void PlaceholderApplicationObject::setUpApplicationsObserver() {
  reached(PlaceholderObjectSteps::kSetUpApplicationsObserver);
}
void PlaceholderApplicationObject::setUpFrontmostAppObserver() {
  reached(PlaceholderObjectSteps::kSetUpFrontmostAppObserver);
}
void PlaceholderApplicationObject::setUpSecureInputMonitor() {
  reached(PlaceholderObjectSteps::kSetUpSecureInputMonitor);
}
void PlaceholderApplicationObject::setUpMenuBarOwningAppObserver() {
  reached(PlaceholderObjectSteps::kSetUpMenuBarOwningAppObserver);
}
// Unlike the observers around it this one is asynchronous, so its caller gets an Async<void> to
// await.
Async<void> PlaceholderApplicationObject::setUpKeyboardLayoutObserver() {
  reached(PlaceholderObjectSteps::kSetUpKeyboardLayoutObserver);
  co_return;
}
void PlaceholderApplicationObject::setupSessionObserver() { reached(PlaceholderObjectSteps::kSetupSessionObserver); }
void PlaceholderApplicationObject::setupNetworkObserver() { reached(PlaceholderObjectSteps::kSetupNetworkObserver); }
void PlaceholderApplicationObject::setUpPowerSourceObserver() {
  reached(PlaceholderObjectSteps::kSetUpPowerSourceObserver);
}
void PlaceholderApplicationObject::setUpEventStoreObserver() {
  reached(PlaceholderObjectSteps::kSetUpEventStoreObserver);
}
void PlaceholderApplicationObject::setUpContactsObserver() { reached(PlaceholderObjectSteps::kSetUpContactsObserver); }
void PlaceholderApplicationObject::setUpSystemIconStyleObserver() {
  reached(PlaceholderObjectSteps::kSetUpSystemIconStyleObserver);
}
void PlaceholderApplicationObject::setUpPermissionsMonitor() {
  reached(PlaceholderObjectSteps::kSetUpPermissionsMonitor);
}

// There is no menu bar state to undo, so this can run without any set-up before it.
Async<void> PlaceholderApplicationObject::cleanUpMenuBarForTermination() {
  reached(PlaceholderObjectSteps::kCleanUpMenuBarForTermination);
  co_return;
}

}  // namespace tolvane
