#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationStateObservers.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationService.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ClipboardStream.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/CommandEscapeEventHandler.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SnippetKeywordsObserver.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

class HyperKeySecureInputFeedback;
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
// automatic quitting, the login item, the Hyper key's set-up, Command-Escape
// and the menu bar's set-ups (the tidy separator, the notes toggle, the
// termination clean-up). Main actor only, like every application object.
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
    // The Hyper key set-up's parts; each empty one is the process's own.
    struct HyperKeyParts {
      // The shared support folder "com.tolvane.shared", made when missing
      // (`SnippetExpansionLease::sharedFolder`); throws when it cannot be.
      std::function<std::filesystem::path()> sharedDirectory;
      // The secure-input mode test
      // (`HyperKeySecureInputFeedback::isSecureInputModeEnabled`).
      std::function<bool()> isSecureInputModeEnabled;
      // Gives the controller the system's remapper, lock state and
      // workspace observation.
      std::function<void()> installControllerServices;
      // A new stream of the controller's failed starts.
      std::function<AsyncStream<HyperKey::Error>()> errors;
      // "general.notifyHyperKeyError" to the settings page; may throw.
      std::function<Async<void>(GeneralNotifyHyperKeyErrorRequestInput input)> notifySettingsPage;
      // Makes the Secure Input feedback (not started).
      std::function<std::shared_ptr<HyperKeySecureInputFeedback>()> makeSecureInputFeedback;
      // The controller's `enable` and `disable`; both may throw.
      std::function<void(HID::Key key, bool includeShift, std::optional<HyperKey::QuickPressAction> action)> enable;
      std::function<void()> disable;
    };
    HyperKeyParts hyperKey;
    // The Command-Escape set-up's parts; each empty one is the process's
    // own.
    struct CommandEscapeParts {
      // Whether the launcher's main window is key (the window controller's
      // main window).
      std::function<bool()> isMainWindowKey;
      // The first running "com.apple.dock" (the workspace's).
      std::function<std::optional<std::int32_t>()> dockPID;
      // Registers a key-down handler with the keyboard interceptor; throws
      // when no tap can be made.
      std::function<std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration>(
          Keyboard::Interceptor::Handler handler)>
          addKeyDownHandler;
      // The handler's questions to the system.
      CommandEscapeEventHandler::Environment handler;
      // Where key-window changes and launches and terminations are
      // posted (the default centre and the workspace's).
      std::shared_ptr<Foundation::NotificationCenter> windowCenter;
      std::shared_ptr<Foundation::NotificationCenter> workspaceCenter;
    };
    CommandEscapeParts commandEscape;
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
  // The Hyper key's set-up, once per process (a later call does nothing,
  // not even with another key): the record folder (the shared support
  // folder; none when it cannot be made, "Failed to create shared
  // application support directory"), the secure-input mode, the hotkeys'
  // Secure Input mirrors, the error observer that tells the settings page
  // of failed starts ("general.notifyHyperKeyError", failures dropped), the
  // Secure Input feedback when the mode is off; then disables ("HyperKey
  // disabled") or enables it ("HyperKey enabled", "Key" the key's case
  // name); a throwing call is the warning "Failed to set up HyperKey" and
  // the rest stands.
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

  // Command-Escape while the launcher is key: once (a later call does
  // nothing; one whose registration threw tries again), a handler with the
  // main window's key state and the Dock's process on the interceptor's
  // tap thread, and two observers that refresh both at every key-window
  // change and every launch and termination. A failed registration is
  // dropped.
  void setUpCommandEscapeSubscription() override;
  // The Command-Escape handler, once set up (tests).
  std::shared_ptr<CommandEscapeEventHandler> commandEscapeHandlerForTesting() const { return commandEscapeHandler_; }

 private:
  Environment::HyperKeyParts hyperKeyParts();
  Environment::CommandEscapeParts commandEscapeParts() const;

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
  // Its presence marks the Hyper key set-up as done.
  std::optional<Task<void>> hyperkeyErrorObserver_;
  std::shared_ptr<HyperKeySecureInputFeedback> hyperKeySecureInputFeedback_;
  // Carries the Hyper key's diagnostics to the process's own feedback.
  std::optional<Task<void>> hyperKeyFeedbackEvents_;
  std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration> commandEscapeSubscription_;
  std::shared_ptr<CommandEscapeEventHandler> commandEscapeHandler_;
  std::vector<Task<void>> commandEscapeStateObservers_;
};

}  // namespace ApplicationObservers
}  // namespace tolvane
