// The power sources' run-loop source over a scripted service: changes reach
// the callback on the main run loop only while the source is added.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreFoundation/CFRunLoop.hpp"
#include "IOKit/IOPowerSources.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

// A service whose changes the test tells; it counts its live observations.
class ScriptedPowerSources final : public IOKit::PowerSourceNotificationService {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
  };

  std::unique_ptr<IOKit::PowerSourceObservation> observe(std::function<void()> changed) const override {
    auto handler = std::make_shared<std::function<void()>>(std::move(changed));
    std::lock_guard lock(shared_->mutex);
    shared_->handlers.push_back(handler);
    return std::make_unique<Observation>(shared_, handler);
  }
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
  class Observation final : public IOKit::PowerSourceObservation {
   public:
    Observation(std::shared_ptr<Shared> shared, std::shared_ptr<std::function<void()>> handler)
        : shared_(std::move(shared)), handler_(std::move(handler)) {}
    ~Observation() override {
      std::lock_guard lock(shared_->mutex);
      std::erase(shared_->handlers, handler_);
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::function<void()>> handler_;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class IOPowerSourcesTest : public ::testing::Test {
 protected:
  IOPowerSourcesTest() { IOKit::installPowerSourceNotificationService(service_); }
  ~IOPowerSourcesTest() override { IOKit::installPowerSourceNotificationService(nullptr); }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<ScriptedPowerSources> service_ = std::make_shared<ScriptedPowerSources>();
};

TEST_F(IOPowerSourcesTest, ChangesReachTheCallbackOnTheMainRunLoopWhileTheSourceIsAdded) {
  auto calls = std::make_shared<int>(0);
  auto source = IOKit::IOPSNotificationCreateRunLoopSource([calls] { ++*calls; });
  // Not added: nothing observes.
  EXPECT_EQ(service_->observations(), 0U);
  auto main = CoreFoundation::CFRunLoopGetMain();
  CoreFoundation::CFRunLoopAddSource(main, source, CoreFoundation::kCFRunLoopCommonModes);
  EXPECT_EQ(service_->observations(), 1U);
  service_->change();
  // Delivered through the main loop, not on the changing thread.
  EXPECT_EQ(*calls, 0);
  loop_.poll();
  EXPECT_EQ(*calls, 1);
  service_->change();
  service_->change();
  loop_.poll();
  EXPECT_EQ(*calls, 3);
  // A change on its way when the source is removed is dropped.
  service_->change();
  CoreFoundation::CFRunLoopRemoveSource(main, source, CoreFoundation::kCFRunLoopCommonModes);
  EXPECT_EQ(service_->observations(), 0U);
  loop_.poll();
  EXPECT_EQ(*calls, 3);
}

TEST_F(IOPowerSourcesTest, AnInvalidatedSourceCallsNothing) {
  auto calls = std::make_shared<int>(0);
  auto source = IOKit::IOPSNotificationCreateRunLoopSource([calls] { ++*calls; });
  auto main = CoreFoundation::CFRunLoopGetMain();
  CoreFoundation::CFRunLoopAddSource(main, source, CoreFoundation::kCFRunLoopCommonModes);
  CoreFoundation::CFRunLoopSourceInvalidate(source);
  service_->change();
  loop_.poll();
  EXPECT_EQ(*calls, 0);
  CoreFoundation::CFRunLoopRemoveSource(main, source, CoreFoundation::kCFRunLoopCommonModes);
}

}  // namespace
