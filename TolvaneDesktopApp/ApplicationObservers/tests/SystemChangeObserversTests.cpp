// The system change observers on the simulated desktop: one task per
// set-up, sleep and wake, the network while asleep, the power source, the
// stores and the icon style.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "IOKit/IOPowerSources.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using SimulatedDesktop::World;
using Status = SystemSessionStatusUpdateRequestInput::Status;

// Power changes the test tells, outside any lock.
class TestPowerSources final : public IOKit::PowerSourceNotificationService {
 public:
  // The handler is wrapped in a shared pointer because std::function objects cannot be compared
  // with each other; the pointer gives the observation an identity by which to remove its own
  // entry later.
  std::unique_ptr<IOKit::PowerSourceObservation> observe(std::function<void()> changed) const override {
    auto handler = std::make_shared<std::function<void()>>(std::move(changed));
    std::lock_guard lock(shared_->mutex);
    shared_->handlers.push_back(handler);
    return std::make_unique<Observation>(shared_, handler);
  }
  // Calls the handlers from a copy of the list, after the lock is released. A handler that started
  // or ended an observation would otherwise lock the same mutex again and hang. The copied
  // pointers also keep a handler alive if its observation ends during the loop.
  void change() const {
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
      std::lock_guard lock(shared_->mutex);
      handlers = shared_->handlers;
    }
    for (const auto& handler : handlers) (*handler)();
  }
  std::size_t observations() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->handlers.size();
  }

 private:
  // Owned by the service and by each observation together, so an observation can still remove its
  // handler after the service object is gone.
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
  };
  class Observation final : public IOKit::PowerSourceObservation {
   public:
    Observation(std::shared_ptr<Shared> shared, std::shared_ptr<std::function<void()>> handler)
        : shared_(std::move(shared)), handler_(std::move(handler)) {}
    ~Observation() override {
      std::lock_guard lock(shared_->mutex);
      // Compares pointers, so just this observation's handler goes, even if another one does the
      // same work.
      std::erase(shared_->handlers, handler_);
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::function<void()>> handler_;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class SystemChangeObserversTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The order matters: the world is seeded and the simulated services are installed before the
  // observers are made, so that they find them in place. No observer is set up here; each test
  // starts the ones it needs.
  SystemChangeObserversTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    auto worldSeed = SimulatedDesktop::decodeWorldSeed(R"({"network": {"status": "satisfied"}})", "(test)");
    SimulatedDesktop::SelfProcess self{selfPid(), ReverseDNS::current().rawValue(), std::nullopt};
    query("seed", [&worldSeed, &self](World& world) { SimulatedDesktop::applySeed(world, worldSeed, self); });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    IOKit::installPowerSourceNotificationService(power_);
    runUntilIdle();

    SystemChangeObservers::Environment environment;
    // Workspace notifications go through a centre of the fixture's own, which post() uses, while
    // the default centre is the process-wide one.
    environment.workspaceCenter = workspaceCenter_;
    environment.defaultCenter = Foundation::NotificationCenter::defaultCenter();
    environment.cancelMainWindowStateReset = [this] { ++resetsCancelled_; };
    // This and the closures around it read the fixture's fields when called, so a test can change
    // the battery, the power source or the failure flag after the observers were made.
    environment.hasBattery = [this] { return hasBattery_; };
    environment.isOnBatteryPower = [this] { return onBattery_; };
    environment.cachesBundleFolder = [this] { return caches_.path() / "com.tolvane.tests"; };
    environment.clearImageCaches = [this] { sent_.push_back("clearImageCaches"); };
    environment.iconStyles = [this] { return styles_; };
    // Every request fake notes the call before it throws. A failed request therefore still counts
    // in sent_, and the tests can tell "sent and failed" from "not sent".
    environment.sessionStatusUpdate = [this](SystemSessionStatusUpdateRequestInput input) -> Async<void> {
      sent_.push_back(input.status == Status::willSleep ? "willSleep" : "didWake");
      if (failing_) throw Foundation::NSError("test", 1);
      co_return;
    };
    environment.networkConfigurationChanged = record("system.networkConfigurationChanged");
    environment.powerSourceChanged = record("system.powerSourceChanged");
    environment.notifyEventsChanged = record("calendars.notifyEventsChanged");
    environment.notifyContactsChanged = [this]() -> Async<void> {
      // The cache is gone before the request goes.
      sent_.push_back(std::filesystem::exists(caches_.path() / "com.tolvane.tests" / "address-book")
                          ? "contacts (cache kept)"
                          : "contacts.notifyContactsChanged");
      if (failing_) throw Foundation::NSError("test", 2);
      co_return;
    };
    environment.updateIconsCacheVersion = [this](GeneralUpdateIconsCacheVersionRequestInput input) -> Async<void> {
      sent_.push_back("general.updateIconsCacheVersion " + std::to_string(input.version));
      if (failing_) throw Foundation::NSError("test", 3);
      co_return;
    };
    observers_ = SystemChangeObservers::make(std::move(environment));
  }
  // The observers go first, and running until idle lets their cancelled tasks end while the fields
  // their closures point to still exist. The power service is taken out last, since an ending task
  // still has to give up its observation.
  ~SystemChangeObserversTest() override {
    observers_.reset();
    runUntilIdle();
    IOKit::installPowerSourceNotificationService(nullptr);
  }

  // Makes a request fake that notes its name and then succeeds or fails by failing_. The coroutine
  // reads its captures from the function object, which must therefore outlive the call.
  std::function<Async<void>()> record(std::string method) {
    return [this, method]() -> Async<void> {
      sent_.push_back(method);
      if (failing_) throw Foundation::NSError("test", 4);
      co_return;
    };
  }
  // Matches whole entries: "general.updateIconsCacheVersion" alone would count nothing, because
  // the recorded entry ends with the version number.
  std::size_t count(const std::string& method) const { return std::count(sent_.begin(), sent_.end(), method); }
  // Counts lines that contain the text anywhere, and a line with the text twice counts once. A
  // short text such as "notify" thus covers several messages.
  std::size_t logged(const std::string& text) {
    std::size_t found = 0;
    for (const auto& line : logging_.systemLog().texts()) found += line.find(text) != std::string::npos ? 1 : 0;
    return found;
  }
  // Runs until idle before it returns, so what the notification causes is already in sent_ and in
  // the log at the next check.
  void post(std::string_view name) {
    workspaceCenter_->post(Foundation::Notification(std::string(name)));
    runUntilIdle();
  }
  // Changes the path in the simulated world rather than calling an observer, so the update takes
  // the same way as any other network change there.
  void setNetwork(const std::string& status) {
    query("network", [status](World& world) {
      world.systemChanges().setNetworkPath(SimulatedDesktop::NetworkPathRecord{status, {"wifi"}, false, false});
    });
    runUntilIdle();
  }

  LoggingScope logging_;
  std::shared_ptr<Foundation::NotificationCenter> workspaceCenter_ = std::make_shared<Foundation::NotificationCenter>();
  std::shared_ptr<TestPowerSources> power_ = std::make_shared<TestPowerSources>();
  TemporaryFolder caches_;
  std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation> made_ =
      AsyncStream<std::string>::makeStream();
  // Initialised from made_, so it must be declared after it. The tests yield styles through
  // made_.second.
  AsyncStream<std::string> styles_ = made_.first;
  std::vector<std::string> sent_;
  int resetsCancelled_ = 0;
  // True by default so that the power source observer starts; a test that wants none clears it
  // before the set-up.
  bool hasBattery_ = true;
  bool onBattery_ = false;
  bool failing_ = false;
  std::shared_ptr<SystemChangeObservers> observers_;
};

TEST_F(SystemChangeObserversTest, EverySetUpTwiceStartsOneTask) {
  onMain([this] {
    observers_->setupSessionObserver();
    return 0;
  });
  onMain([this] {
    observers_->setupNetworkObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpPowerSourceObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpEventStoreObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpContactsObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpSystemIconStyleObserver();
    return 0;
  });
  // The order fixes the indexes used below: 0 is the session, 1 the network, 2 the power source, 3
  // the event store, 4 the contacts and 5 the icon style.
  const auto first = std::vector{*observers_->sessionObserver(),     *observers_->networkObserver(),
                                 *observers_->powerSourceObserver(), *observers_->eventStoreObserver(),
                                 *observers_->contactsObserver(),    *observers_->systemIconStyleObserver()};
  onMain([this] {
    observers_->setupSessionObserver();
    return 0;
  });
  onMain([this] {
    observers_->setupNetworkObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpPowerSourceObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpEventStoreObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpContactsObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpSystemIconStyleObserver();
    return 0;
  });
  runUntilIdle();
  const auto second = std::vector{*observers_->sessionObserver(),     *observers_->networkObserver(),
                                  *observers_->powerSourceObserver(), *observers_->eventStoreObserver(),
                                  *observers_->contactsObserver(),    *observers_->systemIconStyleObserver()};
  // Equal handles show that the second round of set-ups kept the running tasks instead of
  // replacing them.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0].name(), std::optional<std::string>("Session Observer"));
  EXPECT_EQ(first[1].name(), std::optional<std::string>("Network Observer"));
  EXPECT_EQ(first[5].name(), std::optional<std::string>("System Icon Style Observer"));
  // A second registration would mean that one power change is handled twice.
  EXPECT_EQ(power_->observations(), 1U);
  // The first path at start is one update.
  EXPECT_EQ(count("system.networkConfigurationChanged"), 1U);
}

TEST_F(SystemChangeObserversTest, WillSleepCancelsThePendingResetAndSendsWillSleepAndWakeSendsDidWake) {
  onMain([this] {
    observers_->setupSessionObserver();
    return 0;
  });
  // Lets the new task begin to listen. A notification reaches the observers registered when it is
  // posted and is not kept for later ones.
  runUntilIdle();
  post("NSWorkspaceWillSleepNotification");
  EXPECT_TRUE(observers_->isSystemAsleep());
  EXPECT_EQ(resetsCancelled_, 1);
  // The sleep of the screens alone sends nothing: sent_ holds just the two entries for the
  // system's sleep and wake.
  post("NSWorkspaceScreensDidSleepNotification");
  post("NSWorkspaceDidWakeNotification");
  EXPECT_FALSE(observers_->isSystemAsleep());
  EXPECT_EQ(sent_, (std::vector<std::string>{"willSleep", "didWake"}));
  EXPECT_EQ(logged("Updating session status"), 2U);
  // A failed update is a warning; the flag has changed all the same.
  failing_ = true;
  post("NSWorkspaceWillSleepNotification");
  EXPECT_TRUE(observers_->isSystemAsleep());
  // Each failed update leaves one line of its own; the two earlier updates succeeded and left
  // none.
  EXPECT_EQ(logged("Unable to update session status"), 1U);
}

TEST_F(SystemChangeObserversTest, ANetworkChangeWhileAsleepIsNeverSent) {
  onMain([this] {
    observers_->setupSessionObserver();
    return 0;
  });
  onMain([this] {
    observers_->setupNetworkObserver();
    return 0;
  });
  runUntilIdle();
  // The seeded path, "satisfied", is reported once when the observer starts, so the counts below
  // begin at 1 and not at 0.
  EXPECT_EQ(count("system.networkConfigurationChanged"), 1U);
  setNetwork("unsatisfied");
  EXPECT_EQ(count("system.networkConfigurationChanged"), 2U);
  post("NSWorkspaceWillSleepNotification");
  // Two real changes during sleep, ending on the status held before it. The count must stay at 2
  // through both, and after the wake as well.
  setNetwork("satisfied");
  setNetwork("unsatisfied");
  post("NSWorkspaceDidWakeNotification");
  // Gives an update that was merely delayed ten seconds of simulated time to show itself, so the
  // unchanged count means dropped and not late.
  runFor(std::chrono::seconds(10));
  EXPECT_EQ(count("system.networkConfigurationChanged"), 2U);
  // Awake again: the next change is sent; a failure is a warning.
  failing_ = true;
  // The last status was "unsatisfied", so this is a real change. The failing request is noted
  // before it throws, which takes the count from 2 to 3.
  setNetwork("satisfied");
  EXPECT_EQ(count("system.networkConfigurationChanged"), 3U);
  EXPECT_EQ(logged("Unable to notify network configuration change"), 1U);
}

TEST_F(SystemChangeObserversTest, WithoutABatteryNoPowerObserverStarts) {
  // Must come before the set-up, which asks for the battery when it decides whether to start a
  // task.
  hasBattery_ = false;
  onMain([this] {
    observers_->setUpPowerSourceObserver();
    return 0;
  });
  runUntilIdle();
  EXPECT_FALSE(observers_->powerSourceObserver());
  EXPECT_EQ(power_->observations(), 0U);
}

TEST_F(SystemChangeObserversTest, OnlyASwitchOfThePowerSourceIsSentAndAFailedSendIsNotRepeated) {
  onMain([this] {
    observers_->setUpPowerSourceObserver();
    return 0;
  });
  runUntilIdle();
  // Both signals arrive with the power source unchanged, so neither is sent: a signal says that
  // something changed, not that the source did.
  power_->change();
  power_->change();
  runUntilIdle();
  EXPECT_EQ(count("system.powerSourceChanged"), 0U);
  onBattery_ = true;
  power_->change();
  runUntilIdle();
  EXPECT_EQ(count("system.powerSourceChanged"), 1U);
  // Back to mains power with a failing request: the attempt raises the count from 1 to 2 and
  // leaves one warning.
  onBattery_ = false;
  failing_ = true;
  power_->change();
  runUntilIdle();
  EXPECT_EQ(count("system.powerSourceChanged"), 2U);
  EXPECT_EQ(logged("Unable to notify power source change"), 1U);
  // The source is the same as at the failed attempt. The count stays at 2 because the observer
  // remembers the new source even when sending it failed, so a signal is no retry.
  power_->change();
  runUntilIdle();
  EXPECT_EQ(count("system.powerSourceChanged"), 2U);
  // The task's end removes the run-loop source.
  observers_.reset();
  runUntilIdle();
  EXPECT_EQ(power_->observations(), 0U);
}

TEST_F(SystemChangeObserversTest, TheStoresChangesAreSentAndTheContactCacheIsClearedEvenWhenTheRequestFails) {
  onMain([this] {
    observers_->setUpEventStoreObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpContactsObserver();
    return 0;
  });
  runUntilIdle();
  std::filesystem::create_directories(caches_.path() / "com.tolvane.tests" / "address-book");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the contacts change.
  std::ofstream(caches_.path() / "com.tolvane.tests" / "address-book" / "a.png") << "png";
  failing_ = true;
  query("contacts", [](World& world) { world.systemChanges().changeContacts(); });
  runUntilIdle();
  // The fake notes this name only if the cache folder is already gone when the request runs. The
  // count thus checks the order, clearing first and sending second, and not just the sending.
  EXPECT_EQ(count("contacts.notifyContactsChanged"), 1U);
  EXPECT_FALSE(std::filesystem::exists(caches_.path() / "com.tolvane.tests" / "address-book"));
  // The failure flag is still set, so this request throws too and still counts as sent.
  query("calendars", [](World& world) { world.systemChanges().changeCalendars(); });
  runUntilIdle();
  EXPECT_EQ(count("calendars.notifyEventsChanged"), 1U);
  // Failures of the stores' notifications leave no record.
  EXPECT_EQ(logged("notify"), 0U);
}

TEST_F(SystemChangeObserversTest, AContactCacheThatIsALinkIsRemovedNeverItsTarget) {
  onMain([this] {
    observers_->setUpContactsObserver();
    return 0;
  });
  runUntilIdle();
  // Lies beside the bundle's cache folder, so if its file vanished, the removal would have
  // followed the link.
  const auto target = caches_.path() / "elsewhere";
  std::filesystem::create_directories(target);
  std::ofstream(target / "keep.txt") << "keep";
  // Creates just the parent: the link's own path has to be free for the link to be made.
  std::filesystem::create_directories(caches_.path() / "com.tolvane.tests");
  std::filesystem::create_directory_symlink(target, caches_.path() / "com.tolvane.tests" / "address-book");
  query("contacts", [](World& world) { world.systemChanges().changeContacts(); });
  runUntilIdle();
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(std::filesystem::is_symlink(caches_.path() / "com.tolvane.tests" / "address-book"));
  EXPECT_TRUE(std::filesystem::exists(target / "keep.txt"));
}

TEST_F(SystemChangeObserversTest, TheStartStyleIsSkippedThenEachChangeRaisesTheVersion) {
  onMain([this] {
    observers_->setUpSystemIconStyleObserver();
    return 0;
  });
  // The first style the stream gives is taken as the one in use at the start, so there is no
  // change to report yet.
  made_.second.yield("Default");
  runUntilIdle();
  EXPECT_TRUE(sent_.empty());
  made_.second.yield("Dark (Always)");
  runUntilIdle();
  made_.second.yield("Tinted (Auto)");
  runUntilIdle();
  // Each change clears the image caches before it sends the new version. The versions count up
  // from the first change: "Dark (Always)" gives 1 and "Tinted (Auto)" gives 2.
  EXPECT_EQ(sent_, (std::vector<std::string>{"clearImageCaches", "general.updateIconsCacheVersion 1",
                                             "clearImageCaches", "general.updateIconsCacheVersion 2"}));
  EXPECT_EQ(logged("System icon style changed"), 2U);
  failing_ = true;
  // Returning to the starting style is a change like any other, since it is compared with the
  // previous style, "Tinted (Auto)".
  made_.second.yield("Default");
  runUntilIdle();
  // The version goes from 2 to 3 although the request failed, so a failed number is not used
  // again.
  EXPECT_EQ(observers_->iconsCacheVersion(), 3);
  EXPECT_EQ(logged("Failed to reset icons cache."), 1U);
}

}  // namespace
}  // namespace tolvane::testing
