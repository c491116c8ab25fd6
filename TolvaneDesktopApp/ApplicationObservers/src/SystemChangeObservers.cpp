#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <variant>

#include "AppKit/NSWorkspace.hpp"
#include "Contacts/CNContactStore.hpp"
#include "CoreFoundation/CFRunLoop.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "EventKit/EKEventStore.hpp"
#include "Foundation/SystemFacts.hpp"
#include "IOKit/IOPowerSources.hpp"
#include "Network/NWPathMonitor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RemoveTree.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"
#include "TolvaneMacOSUtils/Wrappers/SystemIconStyle.hpp"

namespace tolvane {
namespace {

constexpr std::string_view kWillSleep = "NSWorkspaceWillSleepNotification";
constexpr std::string_view kDidWake = "NSWorkspaceDidWakeNotification";

// A descriptor closed when it goes.
struct ObserverFolder {
  int fd = -1;
  explicit ObserverFolder(int descriptor) : fd(descriptor) {}
  ObserverFolder(const ObserverFolder&) = delete;
  ObserverFolder& operator=(const ObserverFolder&) = delete;
  ~ObserverFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// The power source's bridge into the stream: the stream's continuation and
// the run-loop source that feeds it. The stream's end removes the source
// from the main run loop; the source's callback holds the box shared.
struct PowerSourceObserverBox {
  explicit PowerSourceObserverBox(AsyncStream<std::monostate>::Continuation continuation)
      : continuation(std::move(continuation)) {}
  AsyncStream<std::monostate>::Continuation continuation;
  CoreFoundation::CFRunLoopSourceRef runLoopSource;
};

}  // namespace

std::shared_ptr<SystemChangeObservers> SystemChangeObservers::make() { return make(Environment{}); }

std::shared_ptr<SystemChangeObservers> SystemChangeObservers::make(Environment environment) {
  return std::shared_ptr<SystemChangeObservers>(new SystemChangeObservers(std::move(environment)));
}

SystemChangeObservers::SystemChangeObservers(Environment environment) : environment_(std::move(environment)) {
  auto& e = environment_;
  if (!e.hasBattery) e.hasBattery = [] { return SystemInfo::hasBattery(); };
  if (!e.isOnBatteryPower) e.isOnBatteryPower = [] { return SystemInfo::isOnBatteryPower(); };
  if (!e.cachesBundleFolder) {
    e.cachesBundleFolder = [] {
      return std::filesystem::path(Foundation::cachesDirectory().path()) / ReverseDNS::current().rawValue();
    };
  }
  if (!e.clearImageCaches) {
    e.clearImageCaches = [] {
      typeIconCache().removeAllObjects();
      appIconCache().removeAllObjects();
    };
  }
  if (!e.sessionStatusUpdate) {
    e.sessionStatusUpdate = [](SystemSessionStatusUpdateRequestInput input) -> Async<void> {
      auto sending = IPCClient{}.backend.system.sessionStatusUpdate(input);
      co_await std::move(sending);
    };
  }
  if (!e.networkConfigurationChanged) {
    e.networkConfigurationChanged = []() -> Async<void> {
      auto sending = IPCClient{}.backend.system.networkConfigurationChanged();
      co_await std::move(sending);
    };
  }
  if (!e.powerSourceChanged) {
    e.powerSourceChanged = []() -> Async<void> {
      auto sending = IPCClient{}.backend.system.powerSourceChanged();
      co_await std::move(sending);
    };
  }
  if (!e.notifyEventsChanged) {
    e.notifyEventsChanged = []() -> Async<void> {
      auto sending = IPCClient{}.backend.calendars.notifyEventsChanged();
      co_await std::move(sending);
    };
  }
  if (!e.notifyContactsChanged) {
    e.notifyContactsChanged = []() -> Async<void> {
      auto sending = IPCClient{}.backend.contacts.notifyContactsChanged();
      co_await std::move(sending);
    };
  }
  if (!e.updateIconsCacheVersion) {
    e.updateIconsCacheVersion = [](GeneralUpdateIconsCacheVersionRequestInput input) -> Async<void> {
      auto sending =
          IPCClient{}.frontend.general.updateIconsCacheVersion(IPCComponent::frontend(FrontendIdentifier::main), input);
      co_await std::move(sending);
    };
  }
}

SystemChangeObservers::~SystemChangeObservers() {
  // The process's observers live as long as the process; a test's end here.
  for (const auto* task : {&sessionObserver_, &networkObserver_, &powerSourceObserver_, &eventStoreObserver_,
                           &contactsObserver_, &systemIconStyleObserver_, &webKitLogsObserver_}) {
    if (*task) (*task)->cancel();
  }
}

// --- Sleep and wake -----------------------------------------------------------

void SystemChangeObservers::setupSessionObserver() {
  MainActor::preconditionIsolated();
  auto center =
      environment_.workspaceCenter ? environment_.workspaceCenter : AppKit::NSWorkspace::shared().notificationCenter();
  // Made before the check, as the system does, and dropped when a task runs.
  auto stream =
      notifications(center, {Foundation::Notification::Name(kWillSleep), Foundation::Notification::Name(kDidWake)});
  if (sessionObserver_) return;
  sessionObserver_ = MainActor::startTask(
      [weak = weak_from_this(), stream]() -> Async<void> {
        auto observing = observeSessions(weak, stream);
        co_await std::move(observing);
      },
      "Session Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observeSessions(std::weak_ptr<SystemChangeObservers> weak,
                                                   AsyncStream<Foundation::Notification> notifications) {
  using Status = SystemSessionStatusUpdateRequestInput::Status;
  while (auto notification = co_await notifications.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    Status status;
    if (notification->name().rawValue == kWillSleep) {
      self->isSystemAsleep_ = true;
      if (self->environment_.cancelMainWindowStateReset) self->environment_.cancelMainWindowStateReset();
      status = Status::willSleep;
    } else if (notification->name().rawValue == kDidWake) {
      self->isSystemAsleep_ = false;
      status = Status::didWake;
    } else {
      continue;
    }
    const std::string text = status == Status::willSleep ? "willSleep" : "didWake";
    Log::logger::info(Log::Domains::App{}, "Updating session status", nullptr, false,
                      [&text](Log::MessageEvent& event) { event.metadata().set("Status", text); });
    try {
      auto sending = self->environment_.sessionStatusUpdate(SystemSessionStatusUpdateRequestInput{status});
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error& error) {
      Log::logger::warning(Log::Domains::App{}, "Unable to update session status", error.clone());
    }
  }
}

// --- The network path ---------------------------------------------------------

void SystemChangeObservers::setupNetworkObserver() {
  MainActor::preconditionIsolated();
  if (networkObserver_) return;
  networkObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto observing = observeNetwork(weak);
        co_await std::move(observing);
      },
      "Network Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observeNetwork(std::weak_ptr<SystemChangeObservers> weak) {
  auto monitor = std::make_shared<Network::NWPathMonitor>();
  Dispatch::DispatchQueue queue{std::string(kNetworkQueueLabel)};
  auto [paths, continuation] = AsyncStream<Network::NWPath>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  monitor->setPathUpdateHandler(
      [continuation = continuation](const Network::NWPath& path) { continuation.yield(path); });
  monitor->start(queue);
  continuation.setOnTermination([monitor](AsyncStreamTermination) { monitor->cancel(); });
  while (auto path = co_await paths.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    // Asleep: dropped for good, not sent at the wake.
    if (self->isSystemAsleep_) continue;
    try {
      auto sending = self->environment_.networkConfigurationChanged();
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error& error) {
      Log::logger::warning(Log::Domains::App{}, "Unable to notify network configuration change", error.clone());
    }
  }
}

// --- The power source ---------------------------------------------------------

void SystemChangeObservers::setUpPowerSourceObserver() {
  MainActor::preconditionIsolated();
  if (powerSourceObserver_) return;
  if (!environment_.hasBattery()) return;
  powerSourceObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto observing = observePowerSource(weak);
        co_await std::move(observing);
      },
      "Power Source Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observePowerSource(std::weak_ptr<SystemChangeObservers> weak) {
  auto [changes, continuation] =
      AsyncStream<std::monostate>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  auto box = std::make_shared<PowerSourceObserverBox>(continuation);
  box->runLoopSource = IOKit::IOPSNotificationCreateRunLoopSource([box] { box->continuation.yield(std::monostate{}); });
  auto main = CoreFoundation::CFRunLoopGetMain();
  CoreFoundation::CFRunLoopAddSource(main, box->runLoopSource, CoreFoundation::kCFRunLoopCommonModes);
  continuation.setOnTermination([box, main](AsyncStreamTermination) {
    CoreFoundation::CFRunLoopRemoveSource(main, box->runLoopSource, CoreFoundation::kCFRunLoopCommonModes);
  });
  bool onBattery = false;
  {
    auto self = weak.lock();
    if (!self) co_return;
    onBattery = self->environment_.isOnBatteryPower();
  }
  while (co_await changes.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    const bool now = self->environment_.isOnBatteryPower();
    if (now == onBattery) continue;
    // Recorded before the send: a failed notification is not repeated.
    onBattery = now;
    try {
      auto sending = self->environment_.powerSourceChanged();
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error& error) {
      Log::logger::warning(Log::Domains::App{}, "Unable to notify power source change", error.clone());
    }
  }
}

// --- The stores ---------------------------------------------------------------

void SystemChangeObservers::setUpEventStoreObserver() {
  MainActor::preconditionIsolated();
  if (eventStoreObserver_) return;
  auto center =
      environment_.defaultCenter ? environment_.defaultCenter : Foundation::NotificationCenter::defaultCenter();
  auto stream = notifications(center, {Foundation::Notification::Name(EventKit::EKEventStoreChangedNotification)});
  eventStoreObserver_ = MainActor::startTask(
      [weak = weak_from_this(), stream]() -> Async<void> {
        auto observing = observeEventStore(weak, stream);
        co_await std::move(observing);
      },
      "Event Store Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observeEventStore(std::weak_ptr<SystemChangeObservers> weak,
                                                     AsyncStream<Foundation::Notification> notifications) {
  while (co_await notifications.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    try {
      auto sending = self->environment_.notifyEventsChanged();
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error&) {
      // Dropped without a record: the next change tells again.
    }
  }
}

void SystemChangeObservers::setUpContactsObserver() {
  MainActor::preconditionIsolated();
  if (contactsObserver_) return;
  auto center =
      environment_.defaultCenter ? environment_.defaultCenter : Foundation::NotificationCenter::defaultCenter();
  auto stream = notifications(center, {Foundation::Notification::Name(Contacts::CNContactStoreDidChangeNotification)});
  contactsObserver_ = MainActor::startTask(
      [weak = weak_from_this(), stream]() -> Async<void> {
        auto observing = observeContacts(weak, stream);
        co_await std::move(observing);
      },
      "Contacts Observer", TaskPriority::low);
}

void SystemChangeObservers::clearContactImageCache() const {
  const auto folder = environment_.cachesBundleFolder();
  ObserverFolder parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) return;
  ObserverFolder bundle(
      ::openat(parent.fd, folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (bundle.fd < 0) return;
  // A failure (nothing there, most often) is ignored; a link is removed,
  // never what it names.
  FileSystem::removeTreeAt(bundle.fd, std::string(contactThumbnailCacheFolder()));
}

Async<void> SystemChangeObservers::observeContacts(std::weak_ptr<SystemChangeObservers> weak,
                                                   AsyncStream<Foundation::Notification> notifications) {
  while (co_await notifications.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    self->clearContactImageCache();
    try {
      auto sending = self->environment_.notifyContactsChanged();
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error&) {
      // Dropped without a record.
    }
  }
}

// --- The icon style -----------------------------------------------------------

void SystemChangeObservers::setUpSystemIconStyleObserver() {
  MainActor::preconditionIsolated();
  if (systemIconStyleObserver_) return;
  auto styles = [this] {
    if (environment_.iconStyles) return environment_.iconStyles();
    auto [descriptions, continuation] = AsyncStream<std::string>::makeStream();
    auto themes = SystemIconStyle::shared().makeAsyncIterator();
    auto mapping = MainActor::startTask([themes, continuation = continuation]() -> Async<void> {
      while (auto theme = co_await themes.next()) continuation.yield(theme->description());
      continuation.finish();
    });
    continuation.setOnTermination([mapping](AsyncStreamTermination) { mapping.cancel(); });
    return descriptions;
  }();
  systemIconStyleObserver_ = MainActor::startTask(
      [weak = weak_from_this(), styles]() -> Async<void> {
        auto observing = observeIconStyles(weak, styles);
        co_await std::move(observing);
      },
      "System Icon Style Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observeIconStyles(std::weak_ptr<SystemChangeObservers> weak,
                                                     AsyncStream<std::string> styles) {
  // The style in force when the task subscribes is no change.
  if (!co_await styles.next()) co_return;
  while (auto theme = co_await styles.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    Log::logger::info(Log::Domains::App{}, "System icon style changed", nullptr, false,
                      [&theme](Log::MessageEvent& event) { event.metadata().set("Theme", *theme); });
    self->environment_.clearImageCaches();
    self->iconsCacheVersion_ += 1;
    try {
      auto sending = self->environment_.updateIconsCacheVersion(
          GeneralUpdateIconsCacheVersionRequestInput{static_cast<long>(self->iconsCacheVersion_)});
      co_await std::move(sending);
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (const Foundation::Error& error) {
      Log::logger::error(Log::Domains::App{}, "Failed to reset icons cache.", error.clone());
    }
  }
}

}  // namespace tolvane
