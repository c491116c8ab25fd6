#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationStateObservers.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationService.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ClipboardStream.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SnippetKeywordsObserver.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

class PermissionsMonitor;
class TidyMenuBarService;
class SecureInputMonitor;
class WindowControllerInterface;

namespace ApplicationObservers {

// The program's application object (`Application`): the owner of every
// long-lived observer and service, as launch, settings harmonisation and
// termination call them: the system log's options, the per-process log
// file, crash reporting, the relocation monitor, the clipboard stream, the
// snippet keyword observer, the frontmost history, the observers, the
// automatic quitting, the login item and the menu bar's set-ups (the tidy
// separator, the notes toggle, the termination clean-up). The command
// escape is not built yet: it reports its step through
// `Environment::stepNotBuilt` and does nothing. Main actor only, like every
// application object.
class Application final : public ApplicationObject {
 public:
  struct Environment {
    // The standard suite of the application.
    Defaults defaults;
    BuildFlavor flavor = BuildFlavor::production;
    // The build's crash-report address; empty while the build has none.
    std::string sentryDsn;
    // Starts the relocation monitor (`setUpAppRelocationMonitor` of the
    // backend host when empty).
    std::function<void()> startRelocationMonitor;
    // Whether the process is trusted for accessibility
    // (`AXIsProcessTrusted` when empty), for the crash reports' tags.
    std::function<bool()> isAccessibilityTrusted;
    // The clipboard stream's parts (the helper and the backend when empty).
    ClipboardStream::Environment clipboard;
    // The snippet keyword observer's parts (the backend and the shared
    // snippet director when empty).
    SnippetKeywordsObserver::Environment snippetKeywords;
    // The automatic quitting's, the system change observers' and the
    // application state observers' parts (the system's when empty; the
    // window controller's parts come from `setWindowController`).
    AutoQuitApplicationService::Environment autoQuit;
    SystemChangeObservers::Environment systemChanges;
    ApplicationStateObservers::Environment applicationState;
    // The permission statuses of the crash reports' tags, each read once:
    // calendars, contacts and the privacy service's four folder keys
    // (`SystemPermission` and its bridge when empty; a throw is "false").
    std::function<bool(const std::string& tag)> isPermissionGranted;
    // The tidy menu bar separator's collapse clock (the continuous clock
    // when none), and the request that turns the setting off in the backend
    // once the user removed the separator ("settings.setTidyMenuBar" of the
    // IPC client when empty).
    std::shared_ptr<const Clock> tidyMenuBarClock;
    std::function<Async<void>(bool enabled)> setTidyMenuBarInBackend;
    // Told the step's name ("Application.setUpCommandEscapeSubscription()")
    // each time a set-up that is not built yet is reached; nothing when
    // empty.
    std::function<void(std::string_view step)> stepNotBuilt;
  };

  // `startTime`: the absolute time (seconds since the platform's reference
  // date) the process started at.
  Application(double startTime, Environment environment);
  // Ends the observers' tasks (the object lives as long as the process; a
  // test's does not).
  ~Application() override;

  double startTime() const override { return startTime_; }

  // Sets the system log's options from "tolvane_errorReporting_logEmoji" and
  // "tolvane_errorReporting_logTraces" (absent: on in development and
  // internal builds).
  void setUpLogOptions() override;
  // Unless "tolvane_errorReporting_logFileEnabled" is false: prunes the logs
  // folder to 12 files per category, opens "tolvane-m-<start time>.log" with
  // the launch facts as its header and installs it ("Set up file logging",
  // metadata "URL"); a file that cannot be made logs "🔥 File logging
  // couldn't be set up." and the process goes on without one.
  void setUpFileLog() override;
  // Unless "tolvane_errorReporting_optOut" is true ("⚠️ Sentry reporting
  // disabled"): takes the anonymous id ("tolvane_AnonymousId", made and
  // stored when absent; "Sentry anonymous id", metadata "Id"), builds the
  // crash reporter's settings and installs them; settings that cannot be
  // made (no address) log "🔥 Sentry reporting couldn't be set up.".
  void setUpSentry() override;
  // Registers "WebAutomaticQuoteSubstitutionEnabled",
  // "WebAutomaticDashSubstitutionEnabled" and "WebGrammarCheckingEnabled"
  // as false in the registration domain (read after every other).
  void registerDefaults() override;
  // Brings the login item into line with `enabled` (`setUpLaunchAtLogin`).
  Async<void> setUpLaunchAtLogin(bool enabled) override;
  // The automatic quitting of idle applications, made on first use.
  std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuitApplicationService() override;
  // The observers of the system's changes (`SystemChangeObservers`).
  void setupSessionObserver() override;
  void setupNetworkObserver() override;
  void setUpPowerSourceObserver() override;
  void setUpEventStoreObserver() override;
  void setUpContactsObserver() override;
  void setUpSystemIconStyleObserver() override;
  // The frontmost and menu-bar-owning application observers and the
  // keyboard layout loop (`ApplicationStateObservers`).
  void setUpFrontmostAppObserver() override;
  void setUpMenuBarOwningAppObserver() override;
  Async<void> setUpKeyboardLayoutObserver() override;
  // Makes the Secure Input monitor once (its state, activation and
  // deactivation observers start with it) and keeps it.
  void setUpSecureInputMonitor() override;
  // The window controller whose launcher's pending web-content reset a
  // will-sleep cancels and whose open windows receive the keyboard layout
  // (held weakly). Main actor; once the controller exists.
  void setWindowController(std::weak_ptr<WindowControllerInterface> windows);
  void setUpAppRelocationMonitor() override;
  // Starts (true) or stops (false) the clipboard stream to the pasteboard
  // helper, which forwards each change to the backend.
  void setUpClipboard(bool enabled) override;
  // Fetches the backend's keyword snippets and starts or reloads the snippet
  // director with them and `configuration`; a later call replaces an
  // earlier one still fetching.
  void setUpSnippetActorsObserver(SnippetActor::Configuration configuration) override;
  // Makes the workspace's frontmost history of `capacity` entries and
  // installs it for the process (`NSWorkspace::setFrontmostEntityHistory`),
  // replacing any earlier one; the handlers about the application the user
  // was working in read it.
  void installFrontmostEntityHistory(std::size_t capacity) override;
  // Stores the behaviour in the shared application toggler (main actor).
  void setAppTogglerBehavior(AppToggler::Behavior behavior) override;
  // The Hyper key: the first call sets its record folder (the shared
  // support folder "com.tolvane.shared"; none when it cannot be made, which
  // logs "Failed to create shared application support directory") and the
  // system's services; every call then disables it (no key) or enables it
  // with the configuration, logging a failure ("Failed to set up Hyper
  // Key").
  void setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                     std::optional<HyperKey::QuickPressAction> quickPressAction) override;
  // Makes the shared running-applications model (its initial fill starts
  // now, so "applications.getAllRunning" finds it filled) and starts the
  // "Applications Observer", which iterates it for the process's life
  // (keeping it current) and sends each list, debounced by one second, to
  // the launcher's page. Once only; main actor.
  void setUpApplicationsObserver() override;
  // Makes the permissions monitor once (kept for the process), asks it for
  // the first snapshot and starts its watch of permission changes. Main
  // actor.
  void setUpPermissionsMonitor() override;
  // Copies WebKit's own log lines into "macos-webkit" when the launch switch
  // "WEBKIT_LOGGING" is on (`SystemChangeObservers::setUpWebKitLogging`).
  void setUpWebKitLogging() override;
  // The notes window's toggle among the menu bar extras, id
  // "tolvane-notes-toggle-menu-bar-item": shown (primary action, not
  // loading) when both are true, removed otherwise. Main actor.
  Async<void> setUpNotesMenuBarToggle(bool enabled, bool showToggle) override;
  // The menu bar's termination task, on the main actor: reads the tidy
  // separator's saved position, cleans the separator up and releases it,
  // writes the position read back, then awaits the menu bar extras'
  // clean-up. From its start no separator is made any more.
  Async<void> cleanUpMenuBarForTermination() override;

  // The tidy menu bar separator: with true and none, makes it (its
  // `onDisabledByUser` holds the application's state weakly: it releases
  // the separator and sends "settings.setTidyMenuBar" {"enabled": false},
  // not looking at the outcome); with false, releases it. Nothing once the
  // menu bar's termination clean-up began. Main actor.
  void setUpTidyMenuBar(bool enabled) override;
  // The separator while the feature is on; none otherwise. Main actor.
  std::shared_ptr<TidyMenuBarService> tidyMenuBarService() const { return tidyMenuBar_->service; }

  // Not built yet: reports its step and does nothing.
  void setUpCommandEscapeSubscription() override;

 private:
  void notBuilt(std::string_view step) const;

  const double startTime_;
  Environment environment_;
  std::shared_ptr<ClipboardStream> clipboardStream_;
  SnippetKeywordsObserver snippetsKeywordObserver_;
  std::shared_ptr<PermissionsMonitor> permissionsMonitor_;
  std::shared_ptr<SecureInputMonitor> secureInputMonitor_;
  std::shared_ptr<AutoQuitApplicationService> autoQuit_;
  std::shared_ptr<SystemChangeObservers> systemChanges_;
  std::shared_ptr<ApplicationStateObservers> applicationState_;
  // Set once by `setWindowController`; read on the main actor.
  std::shared_ptr<std::weak_ptr<WindowControllerInterface>> windows_ =
      std::make_shared<std::weak_ptr<WindowControllerInterface>>();
  bool hyperKeySetUp_ = false;
  // The tidy separator's slot, shared so that its removal by the user
  // reaches it without a pointer to this object. Main actor.
  struct TidyMenuBarState {
    std::shared_ptr<TidyMenuBarService> service;
    bool terminationBegan = false;
  };
  std::shared_ptr<TidyMenuBarState> tidyMenuBar_ = std::make_shared<TidyMenuBarState>();
};

}  // namespace ApplicationObservers
}  // namespace tolvane
