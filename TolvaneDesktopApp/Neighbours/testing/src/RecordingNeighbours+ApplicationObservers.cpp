/*
 * Turns each call on the application object and its quitting service into one transcript line. The
 * step constants build the text in three ways: `selector()` for a call whose line carries no
 * arguments, `call()` for one with its arguments as text, and `set()` for a property that is
 * assigned. Nothing is set up for real; apart from the transcript, the only state that changes is
 * the list of snippet configurations and the quitting service made on first use.
 */
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+ApplicationObservers.hpp"

#include <fmt/format.h>

#include <utility>

#include "RecordingText.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/ApplicationObjectSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/AutoQuitApplicationServiceSteps.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"

namespace tolvane::testing {

// --- Automatic quitting ----------------------------------------------------------

void RecordingAutoQuitApplicationService::start() {
  // Shares the transcript of the application object that made it, so this line falls among the
  // set-up lines in call order.
  transcript_->record(AutoQuitApplicationServiceSteps::kStart.selector());
}
// Each rule is written as its bundle id and interval, in the order given: an id of
// com.example.notes with 5 minutes gives "com.example.notes: 5". The rules themselves are not
// kept, so a test can check them only through this line.
void RecordingAutoQuitApplicationService::update(std::vector<Rule> rules) {
  std::vector<std::string> texts;
  for (const auto& rule : rules) texts.push_back(fmt::format("{}: {}", rule.bundleId, rule.intervalMinutes));
  transcript_->record(AutoQuitApplicationServiceSteps::kUpdate.call("[" + recordedList(texts) + "]"));
}

// --- The application object ------------------------------------------------------

namespace RecordedObjectSteps = ApplicationObjectSteps;

void RecordingApplicationObject::setUpLogOptions() { record(RecordedObjectSteps::kSetUpLogOptions.selector()); }
void RecordingApplicationObject::setUpFileLog() { record(RecordedObjectSteps::kSetUpFileLog.selector()); }
void RecordingApplicationObject::setUpSentry() { record(RecordedObjectSteps::kSetUpSentry.selector()); }
void RecordingApplicationObject::setUpAppRelocationMonitor() {
  record(RecordedObjectSteps::kSetUpAppRelocationMonitor.selector());
}
void RecordingApplicationObject::registerDefaults() { record(RecordedObjectSteps::kRegisterDefaults.selector()); }
void RecordingApplicationObject::setUpWebKitLogging() { record(RecordedObjectSteps::kSetUpWebKitLogging.selector()); }
Async<void> RecordingApplicationObject::setUpLaunchAtLogin(bool enabled) {
  // Recorded before the error is raised, so a test sees the attempt and its argument even when the
  // call fails.
  record(RecordedObjectSteps::kSetUpLaunchAtLogin.call(recordedBool(enabled)));
  if (launchAtLoginError) launchAtLoginError->raise();
  co_return;
}
void RecordingApplicationObject::setUpTidyMenuBar(bool enabled) {
  record(RecordedObjectSteps::kSetUpTidyMenuBar.call(recordedBool(enabled)));
}
void RecordingApplicationObject::setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                                               std::optional<HyperKey::QuickPressAction> quickPressAction) {
  // `hyperKeyCode` may give no code even for a key that is set. Such a key is written as "f20",
  // while no key at all is written as "none", which keeps the two cases apart in the transcript.
  auto code = hyperKeyCode(key);
  std::string keyText = code ? std::string(rawValue(*code)) : (key ? "f20" : "none");
  std::string actionText = "none";
  if (quickPressAction) {
    // Any action other than `triggerKey` is written as "triggerEscape", so a new action in the
    // enumeration needs a branch of its own here.
    actionText = *quickPressAction == HyperKey::QuickPressAction::triggerKey ? "triggerKey" : "triggerEscape";
  }
  // All three parts are written even when unset: with no key and no action the text starts with
  // "key: none" and ends with "quickPressAction: none".
  record(RecordedObjectSteps::kSetUpHyperKey.call(
      fmt::format("key: {}, includeShift: {}, quickPressAction: {}", keyText, recordedBool(includeShift), actionText)));
}
void RecordingApplicationObject::setUpClipboard(bool enabled) {
  record(RecordedObjectSteps::kSetUpClipboard.call(recordedBool(enabled)));
}
void RecordingApplicationObject::setUpSnippetActorsObserver(SnippetActor::Configuration configuration) {
  // The line carries no arguments; the configuration goes to `snippetConfigurations` instead. Each
  // call adds one entry, so the second line of this kind belongs to the entry at index 1.
  record(RecordedObjectSteps::kSetUpSnippetActorsObserver.selector());
  snippetConfigurations.push_back(std::move(configuration));
}
Async<void> RecordingApplicationObject::setUpNotesMenuBarToggle(bool enabled, bool showToggle) {
  record(RecordedObjectSteps::kSetUpNotesMenuBarToggle.call(
      fmt::format("enabled: {}, showToggle: {}", recordedBool(enabled), recordedBool(showToggle))));
  // Makes the body a coroutine, as it awaits nothing; the asynchronous set-ups below end this way
  // too.
  co_return;
}
std::shared_ptr<AutoQuitApplicationServiceInterface> RecordingApplicationObject::autoQuitApplicationService() {
  // Made on first use and then kept, so later calls return the same object. Fetching it records
  // nothing; only calls on the service itself do.
  if (!autoQuit_) autoQuit_ = std::make_shared<RecordingAutoQuitApplicationService>(transcript_);
  return autoQuit_;
}
void RecordingApplicationObject::setAppTogglerBehavior(AppToggler::Behavior behavior) {
  // Written as an assignment to a property, with the raw value of the behaviour.
  record(RecordedObjectSteps::kAppTogglerBehavior.set(rawValue(behavior)));
}
void RecordingApplicationObject::setUpCommandEscapeSubscription() {
  record(RecordedObjectSteps::kSetUpCommandEscapeSubscription.selector());
}
void RecordingApplicationObject::installFrontmostEntityHistory(std::size_t capacity) {
  // No history is created; its construction is only spelled out as the assigned value. A capacity
  // of 10 gives "FrontmostEntityHistory(capacity: 10)".
  record(
      RecordedObjectSteps::kFrontmostEntityHistory.set(fmt::format("FrontmostEntityHistory(capacity: {})", capacity)));
}
void RecordingApplicationObject::setUpApplicationsObserver() {
  record(RecordedObjectSteps::kSetUpApplicationsObserver.selector());
}
void RecordingApplicationObject::setUpFrontmostAppObserver() {
  record(RecordedObjectSteps::kSetUpFrontmostAppObserver.selector());
}
void RecordingApplicationObject::setUpSecureInputMonitor() {
  record(RecordedObjectSteps::kSetUpSecureInputMonitor.selector());
}
void RecordingApplicationObject::setUpMenuBarOwningAppObserver() {
  record(RecordedObjectSteps::kSetUpMenuBarOwningAppObserver.selector());
}
Async<void> RecordingApplicationObject::setUpKeyboardLayoutObserver() {
  record(RecordedObjectSteps::kSetUpKeyboardLayoutObserver.selector());
  co_return;
}
void RecordingApplicationObject::setupSessionObserver() {
  record(RecordedObjectSteps::kSetupSessionObserver.selector());
}
void RecordingApplicationObject::setupNetworkObserver() {
  record(RecordedObjectSteps::kSetupNetworkObserver.selector());
}
void RecordingApplicationObject::setUpPowerSourceObserver() {
  record(RecordedObjectSteps::kSetUpPowerSourceObserver.selector());
}
void RecordingApplicationObject::setUpEventStoreObserver() {
  record(RecordedObjectSteps::kSetUpEventStoreObserver.selector());
}
void RecordingApplicationObject::setUpContactsObserver() {
  record(RecordedObjectSteps::kSetUpContactsObserver.selector());
}
void RecordingApplicationObject::setUpSystemIconStyleObserver() {
  record(RecordedObjectSteps::kSetUpSystemIconStyleObserver.selector());
}
void RecordingApplicationObject::setUpPermissionsMonitor() {
  record(RecordedObjectSteps::kSetUpPermissionsMonitor.selector());
}
Async<void> RecordingApplicationObject::cleanUpMenuBarForTermination() {
  // Only the request is recorded; there is no menu bar state here to clean up.
  record(RecordedObjectSteps::kCleanUpMenuBarForTermination.selector());
  co_return;
}

}  // namespace tolvane::testing
