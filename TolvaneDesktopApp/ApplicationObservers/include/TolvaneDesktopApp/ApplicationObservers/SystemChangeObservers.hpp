#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreServices/OSLog.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The application object's observers of the system's changes: sleep and
// wake ("Session Observer"), the network path ("Network Observer", on
// "com.tolvane.network-monitor"), the power source on a machine with an
// internal battery ("Power Source Observer"), the calendar store ("Event
// Store Observer"), the contacts store ("Contacts Observer") and the icon
// style ("System Icon Style Observer"); with the launch switch
// "WEBKIT_LOGGING" on, the copy of WebKit's own log lines ("WebKit Logs
// Observer"). Each set-up starts its task once
// (a stored task means nothing is done), at low priority on the main actor;
// the task handles one event whole, its request awaited, before the next.
//
// Main actor only. Owned by the application object for the process's
// life; the tasks hold it weakly, and its end (a test's) cancels them.
class SystemChangeObservers : public std::enable_shared_from_this<SystemChangeObservers> {
 public:
  struct Environment {
    // The workspace's notification centre (sleep and wake) and the default
    // one (the stores), the installed ones when null.
    std::shared_ptr<Foundation::NotificationCenter> workspaceCenter;
    std::shared_ptr<Foundation::NotificationCenter> defaultCenter;
    // Cancels the launcher's pending web-content reset (the window
    // controller's); nothing when empty.
    std::function<void()> cancelMainWindowStateReset;
    // The machine's power supplies (`SystemInfo` when empty).
    std::function<bool()> hasBattery;
    std::function<bool()> isOnBatteryPower;
    // The contact image cache's folder: "<caches>/<bundle id>" and the entry
    // "address-book" in it (the user's caches folder when empty).
    std::function<std::filesystem::path()> cachesBundleFolder;
    // Empties the "ipc" scheme's memory image caches (the type and
    // application icon caches when empty).
    std::function<void()> clearImageCaches;
    // The icon styles' descriptions, the style in force first
    // (`SystemIconStyle::shared()` when empty).
    std::function<AsyncStream<std::string>()> iconStyles;
    // The requests (the typed dispatch when empty).
    std::function<Async<void>(SystemSessionStatusUpdateRequestInput)> sessionStatusUpdate;
    std::function<Async<void>()> networkConfigurationChanged;
    std::function<Async<void>()> powerSourceChanged;
    std::function<Async<void>()> notifyEventsChanged;
    std::function<Async<void>()> notifyContactsChanged;
    std::function<Async<void>(GeneralUpdateIconsCacheVersionRequestInput)> updateIconsCacheVersion;
    // The copy of WebKit's log lines: whether the launch switch is on
    // (`AppProcessInfo::enableWebKitLogging` when empty), where the system
    // log is read (the journal when null), the process name its lines carry
    // (the executable's name when empty), and whether a window of the
    // application is key now (the shared application's when empty).
    std::function<bool()> webKitLoggingEnabled;
    std::shared_ptr<CoreServices::LoggingSupport> logSupport;
    std::string processName;
    std::function<bool()> hasKeyWindow;
  };

  static constexpr std::string_view kNetworkQueueLabel = "com.tolvane.network-monitor";

  static std::shared_ptr<SystemChangeObservers> make(Environment environment);
  // With the system's parts.
  static std::shared_ptr<SystemChangeObservers> make();
  ~SystemChangeObservers();
  SystemChangeObservers(const SystemChangeObservers&) = delete;
  SystemChangeObservers& operator=(const SystemChangeObservers&) = delete;

  void setupSessionObserver();
  void setupNetworkObserver();
  void setUpPowerSourceObserver();
  void setUpEventStoreObserver();
  void setUpContactsObserver();
  void setUpSystemIconStyleObserver();
  // Only with the launch switch on: copies each line of WebKit's subsystem
  // ("com.apple.WebKit", this process) into "macos-webkit" at debug level,
  // except while a window of the application is key; newest-1 buffer, so
  // a flood loses lines rather than memory. A log that cannot be read logs
  // "Unable to create OSLogStream for WebKit logs" and the task ends.
  void setUpWebKitLogging();

  // True between a will-sleep and the next did-wake notification.
  bool isSystemAsleep() const { return isSystemAsleep_; }
  // The icon cache version sent last: 0 until the first change of style.
  std::int64_t iconsCacheVersion() const { return iconsCacheVersion_; }

  const std::optional<Task<void>>& sessionObserver() const { return sessionObserver_; }
  const std::optional<Task<void>>& networkObserver() const { return networkObserver_; }
  const std::optional<Task<void>>& powerSourceObserver() const { return powerSourceObserver_; }
  const std::optional<Task<void>>& eventStoreObserver() const { return eventStoreObserver_; }
  const std::optional<Task<void>>& contactsObserver() const { return contactsObserver_; }
  const std::optional<Task<void>>& systemIconStyleObserver() const { return systemIconStyleObserver_; }
  const std::optional<Task<void>>& webKitLogsObserver() const { return webKitLogsObserver_; }

 private:
  explicit SystemChangeObservers(Environment environment);

  static Async<void> observeSessions(std::weak_ptr<SystemChangeObservers> weak,
                                     AsyncStream<Foundation::Notification> notifications);
  static Async<void> observeNetwork(std::weak_ptr<SystemChangeObservers> weak);
  static Async<void> observePowerSource(std::weak_ptr<SystemChangeObservers> weak);
  static Async<void> observeEventStore(std::weak_ptr<SystemChangeObservers> weak,
                                       AsyncStream<Foundation::Notification> notifications);
  static Async<void> observeContacts(std::weak_ptr<SystemChangeObservers> weak,
                                     AsyncStream<Foundation::Notification> notifications);
  static Async<void> observeIconStyles(std::weak_ptr<SystemChangeObservers> weak, AsyncStream<std::string> styles);
  static Async<void> observeWebKitLogs(std::weak_ptr<SystemChangeObservers> weak);
  // Removes the contact image cache, never following a link.
  void clearContactImageCache() const;

  Environment environment_;
  bool isSystemAsleep_ = false;
  std::int64_t iconsCacheVersion_ = 0;
  std::optional<Task<void>> sessionObserver_;
  std::optional<Task<void>> networkObserver_;
  std::optional<Task<void>> powerSourceObserver_;
  std::optional<Task<void>> eventStoreObserver_;
  std::optional<Task<void>> contactsObserver_;
  std::optional<Task<void>> systemIconStyleObserver_;
  std::optional<Task<void>> webKitLogsObserver_;
};

}  // namespace tolvane
