#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationServiceInterface.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/HyperKey+QuickPressAction.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopApp/Records/AppToggler+Behavior.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Single.hpp"

namespace tolvane {

class FileSystemWatchdog;

// The application object (`Application`, the program's application class)
// as the owner of every long-lived observer and service of the program: its
// stored state that launch and settings harmonisation use, and its set-ups.
// The application observers subsystem implements the set-ups; until then
// placeholders stand in, and the set-ups the program already performs have
// real adapters. Made once by the entry point; lives for the whole process.
// Main actor only: every member is used on the main actor.
//
// Set-ups that own a task or a monitor start it once: a second call finds
// it stored and does nothing (except `setUpClipboard`, whose false cancels
// the stream, and `setUpSnippetActorsObserver`, which always replaces its
// task). None of them throws unless it says so.
class ApplicationObject {
 public:
  ApplicationObject() = default;
  ApplicationObject(const ApplicationObject&) = delete;
  ApplicationObject& operator=(const ApplicationObject&) = delete;
  virtual ~ApplicationObject() = default;

  // --- Stored state ------------------------------------------------------

  // The absolute time (seconds since the platform's reference date) at
  // which the application object was made: the start of the launch.
  virtual double startTime() const = 0;
  // The hotkey registry, set once before launching finishes.
  Single<std::shared_ptr<HotkeysRegistry>>& hotkeysRegistry() { return hotkeysRegistry_; }
  // The application index's watchdog, set once by settings harmonisation.
  Single<std::shared_ptr<FileSystemWatchdog>>& applicationsObserver() { return applicationsObserver_; }
  // The task that runs `setUpKeyboardLayoutObserver()`, once started.
  std::optional<Task<void>>& keyboardLayoutObserver() { return keyboardLayoutObserver_; }

  // --- When launching will finish -----------------------------------------

  // Applies "tolvane_errorReporting_logEmoji" and
  // "tolvane_errorReporting_logTraces" to the system log.
  virtual void setUpLogOptions() = 0;
  // Sets up the per-process log file, when allowed, with the launch facts.
  virtual void setUpFileLog() = 0;
  // Starts crash and error reporting.
  virtual void setUpSentry() = 0;
  // Makes and starts the monitor of the application bundle's location.
  virtual void setUpAppRelocationMonitor() = 0;
  // Registers the three text-substitution defaults of web views as false.
  virtual void registerDefaults() = 0;
  // Copies WebKit's system-log entries into the application log when that
  // is switched on for the process.
  virtual void setUpWebKitLogging() = 0;

  // --- Settings harmonisation ---------------------------------------------

  // Registers (true) or unregisters (false) the application as a login
  // item; throws when that needs the user's approval or fails.
  virtual Async<void> setUpLaunchAtLogin(bool enabled) = 0;
  // Makes (true) or releases (false) the tidy menu bar service; nothing
  // once termination has started.
  virtual void setUpTidyMenuBar(bool enabled) = 0;
  // Enables the Hyper key on `key` (with the Secure Input feedback; the
  // first time, a termination task that resets the key remapping), or
  // disables it for none; logs its failures.
  virtual void setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                             std::optional<HyperKey::QuickPressAction> quickPressAction) = 0;
  // Starts (true) or cancels (false) the "Pasteboard Clipboard Stream".
  virtual void setUpClipboard(bool enabled) = 0;
  // Replaces the "Snippets Keywords Observer" with one that starts the
  // snippet engine with `configuration`.
  virtual void setUpSnippetActorsObserver(SnippetActor::Configuration configuration) = 0;
  // Shows the notes toggle item "tolvane-notes-toggle-menu-bar-item" when
  // both are true, and removes it otherwise. Never throws.
  virtual Async<void> setUpNotesMenuBarToggle(bool enabled, bool showToggle) = 0;
  // The automatic quitting service, made on first use.
  virtual std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuitApplicationService() = 0;
  // The shared application toggler's behaviour; a different value replaces
  // the behaviour of application hotkeys ("Updating app toggler behavior").
  virtual void setAppTogglerBehavior(AppToggler::Behavior behavior) = 0;

  // --- Observer start-up, in the order the delegate calls them -------------

  virtual void setUpCommandEscapeSubscription() = 0;
  // Installs a new frontmost entity history of `capacity` on the shared
  // workspace (owned by the workspace utilities).
  virtual void installFrontmostEntityHistory(std::size_t capacity) = 0;
  virtual void setUpApplicationsObserver() = 0;
  virtual void setUpFrontmostAppObserver() = 0;
  virtual void setUpSecureInputMonitor() = 0;
  virtual void setUpMenuBarOwningAppObserver() = 0;
  // Reports keyboard layout changes to the pages; runs in the task stored
  // in `keyboardLayoutObserver()` until that task is cancelled.
  virtual Async<void> setUpKeyboardLayoutObserver() = 0;
  virtual void setupSessionObserver() = 0;
  virtual void setupNetworkObserver() = 0;
  virtual void setUpPowerSourceObserver() = 0;
  virtual void setUpEventStoreObserver() = 0;
  virtual void setUpContactsObserver() = 0;
  virtual void setUpSystemIconStyleObserver() = 0;
  virtual void setUpPermissionsMonitor() = 0;

  // --- Termination ---------------------------------------------------------

  // Removes the tidy separator (keeping its saved position) and every menu
  // bar item of extensions.
  virtual Async<void> cleanUpMenuBarForTermination() = 0;

 private:
  // All three on the main actor.
  Single<std::shared_ptr<HotkeysRegistry>> hotkeysRegistry_;
  Single<std::shared_ptr<FileSystemWatchdog>> applicationsObserver_;
  std::optional<Task<void>> keyboardLayoutObserver_;
};

}  // namespace tolvane
