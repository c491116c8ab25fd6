// The path monitor over a scripted service: the current path first, each
// change on the monitor's queue, nothing after cancel; the machine's own
// service tells a first path at once.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Network/NWPathMonitor.hpp"
#include "Network/NetworkPathService.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using Network::NWInterfaceType;
using Network::NWPath;
using Network::NWPathStatus;
using tolvane::testing::waitUntil;

NWPath wifi() { return NWPath{NWPathStatus::satisfied, {NWInterfaceType::wifi}, false, false}; }
NWPath offline() { return NWPath{NWPathStatus::unsatisfied, {}, false, false}; }

// A service whose paths the test tells; it counts its live observations.
class ScriptedPathService final : public Network::NetworkPathService {
 public:
  // Both the service and each observation hold this by shared pointer, so an observation destroyed
  // after its service still finds the mutex and the list.
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Handler>> handlers;
    NWPath current;
  };

  // Registers the handler and reads the current path under one lock, then calls the handler on the
  // caller's thread before returning. The lock is released first, so the handler may call back
  // into this service.
  std::unique_ptr<Network::NetworkPathObservation> observe(Handler handler) const override {
    // The shared pointer gives the handler an identity: its observation later removes this entry
    // by pointer, as std::function has no equality to search by.
    auto kept = std::make_shared<Handler>(std::move(handler));
    NWPath path;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->handlers.push_back(kept);
      path = shared_->current;
    }
    (*kept)(path);
    return std::make_unique<Observation>(shared_, kept);
  }

  void tell(const NWPath& path) const {
    // The copy lets the handlers run without the lock, so one that ends an observation does not
    // deadlock on the mutex, and it keeps each handler alive through the loop.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->current = path;
      handlers = shared_->handlers;
    }
    for (const auto& handler : handlers) (*handler)(path);
  }
  std::size_t observations() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->handlers.size();
  }
  void setCurrent(const NWPath& path) const {
    std::lock_guard lock(shared_->mutex);
    shared_->current = path;
  }

 private:
  class Observation final : public Network::NetworkPathObservation {
   public:
    Observation(std::shared_ptr<Shared> shared, std::shared_ptr<Handler> handler)
        : shared_(std::move(shared)), handler_(std::move(handler)) {}
    ~Observation() override {
      std::lock_guard lock(shared_->mutex);
      std::erase(shared_->handlers, handler_);
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Handler> handler_;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The paths a monitor delivered and whether each came on its queue.
struct PathLog {
  std::mutex mutex;
  std::vector<NWPath> paths;
  bool offQueue = false;
  // Takes the mutex itself, so a caller that already holds it must read `paths` directly.
  std::size_t size() {
    std::lock_guard lock(mutex);
    return paths.size();
  }
};

class NWPathMonitorTest : public ::testing::Test {
 protected:
  NWPathMonitorTest() { Network::installNetworkPathService(service_); }
  ~NWPathMonitorTest() override { Network::installNetworkPathService(nullptr); }

  void startLogging(Network::NWPathMonitor& monitor) {
    // Set before start so that the first path finds a handler. The lambda captures the shared log
    // and the queue rather than the fixture.
    monitor.setPathUpdateHandler([log = log_, queue = queue_](const NWPath& path) {
      std::lock_guard lock(log->mutex);
      if (!queue.isCurrent()) log->offQueue = true;
      log->paths.push_back(path);
    });
    monitor.start(queue_);
  }

  std::shared_ptr<ScriptedPathService> service_ = std::make_shared<ScriptedPathService>();
  Dispatch::DispatchQueue queue_{"com.tolvane.network-monitor"};
  std::shared_ptr<PathLog> log_ = std::make_shared<PathLog>();
};

TEST_F(NWPathMonitorTest, DeliversTheCurrentPathThenEachChangeOnItsQueue) {
  service_->setCurrent(wifi());
  Network::NWPathMonitor monitor;
  startLogging(monitor);
  ASSERT_TRUE(waitUntil([this] { return log_->size() == 1; }));
  service_->tell(offline());
  service_->tell(wifi());
  ASSERT_TRUE(waitUntil([this] { return log_->size() == 3; }));
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->paths, (std::vector<NWPath>{wifi(), offline(), wifi()}));
  EXPECT_FALSE(log_->offQueue);
  EXPECT_EQ(monitor.currentPath(), wifi());
}

TEST_F(NWPathMonitorTest, StartsOnceAndNeverAfterCancel) {
  Network::NWPathMonitor monitor;
  startLogging(monitor);
  monitor.start(queue_);
  EXPECT_EQ(service_->observations(), 1U);
  // The second start has added no observation. Waiting here puts the one expected delivery before
  // the cancel, so any later one would raise the size to 2.
  ASSERT_TRUE(waitUntil([this] { return log_->size() == 1; }));
  monitor.cancel();
  EXPECT_EQ(service_->observations(), 0U);
  service_->tell(wifi());
  // A start after the cancel does nothing either.
  monitor.start(queue_);
  EXPECT_EQ(service_->observations(), 0U);
  // The empty block waits behind everything queued earlier, so a stray delivery would be in the
  // log before its size is read.
  queue_.sync([] {});
  EXPECT_EQ(log_->size(), 1U);
}

TEST_F(NWPathMonitorTest, ADestroyedMonitorEndsItsObservationAndDropsQueuedDeliveries) {
  auto monitor = std::make_unique<Network::NWPathMonitor>();
  // Hold the queue so that the first delivery waits behind the end.
  auto gate = std::make_shared<tolvane::testing::Event>();
  queue_.async([gate] { gate->wait(); });
  startLogging(*monitor);
  // The gate is still shut here, so the destructor must return without waiting for the queue; if
  // it waited, the notify below would never be reached.
  monitor.reset();
  EXPECT_EQ(service_->observations(), 0U);
  gate->notify();
  queue_.sync([] {});
  EXPECT_EQ(log_->size(), 0U);
}

TEST(RouteNetlinkPathServiceTest, TellsAFirstPathAtOnceWhoseStatusFollowsItsInterfaces) {
  // Shared: a later change may reach the handler on the watcher's thread.
  auto log = std::make_shared<PathLog>();
  auto observation = Network::routeNetlinkPathService()->observe([log](const NWPath& path) {
    std::lock_guard lock(log->mutex);
    log->paths.push_back(path);
  });
  NWPath path;
  {
    std::lock_guard lock(log->mutex);
    // No wait comes first: the handler must have been called before `observe` returned.
    ASSERT_FALSE(log->paths.empty());
    path = log->paths.front();
  }
  bool other = false;
  for (auto type : path.availableInterfaceTypes) other = other || type != NWInterfaceType::loopback;
  // With {wifi, loopback} `other` is true and the path must be satisfied; with loopback alone, or
  // no interface, it must not be.
  EXPECT_EQ(path.status == NWPathStatus::satisfied, other);
  // The loopback, when listed, comes last.
  for (std::size_t index = 0; index + 1 < path.availableInterfaceTypes.size(); ++index) {
    // The loop adds one to the index rather than taking one from the unsigned size, so an empty
    // list gives no pass.
    EXPECT_NE(path.availableInterfaceTypes[index], NWInterfaceType::loopback);
  }
}

}  // namespace
