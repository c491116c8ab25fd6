#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ApplicationServices/AXObserver.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "CoreFoundation/CFRunLoop.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace ApplicationServices;
using CoreFoundation::PropertyList;

namespace {

constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "Notes", "frame": { "x": 100, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "children": [
        { "behaviour": "textField", "attributes": { "AXValue": "draft" } } ] } ] } }
  ]
})";

constexpr std::uint64_t kField = 2;

class SimulatedAccessibilityTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedAccessibilityTest() {
    seed(kSeed);
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
    installAccessibilityService(service_);
  }
  ~SimulatedAccessibilityTest() override { installAccessibilityService(nullptr); }

  std::optional<PropertyList> value() {
    std::optional<PropertyList> value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(field(), "AXValue", value), kAXErrorSuccess);
    return value;
  }
  AXUIElementRef field() const { return {editor_, kField}; }

  std::shared_ptr<SimulatedAccessibility> service_ = std::make_shared<SimulatedAccessibility>(sharedLink(), ::getpid());
  pid_t editor_ = 0;
};

TEST_F(SimulatedAccessibilityTest, ThePlatformCallsAreAnsweredByTheWorld) {
  EXPECT_EQ(value(), PropertyList("draft"));
  EXPECT_EQ(AXUIElementSetAttributeValue(field(), "AXValue", "final"), kAXErrorSuccess);
  EXPECT_EQ(value(), PropertyList("final"));
  pid_t pid = 0;
  EXPECT_EQ(AXUIElementGetPid(field(), pid), kAXErrorSuccess);
  EXPECT_EQ(pid, editor_);
  std::optional<AXUIElementRef> hit;
  EXPECT_EQ(AXUIElementCopyElementAtPosition(AXUIElementCreateSystemWide(), 300, 300, hit), kAXErrorSuccess);
  EXPECT_EQ(hit, (AXUIElementRef{editor_, 1}));

  // The private window call is the world's switch.
  EXPECT_NE(weakAXUIElementGetWindow(), nullptr);
  query("switch off", [](World& world) { world.accessibility().setPrivateWindowCall(false); });
  EXPECT_EQ(weakAXUIElementGetWindow(), nullptr);
}

TEST_F(SimulatedAccessibilityTest, ThePromptIsRecordedOnlyWhileTrustIsNotGranted) {
  EXPECT_FALSE(service_->isProcessTrustedWithPrompt());
  query("grant", [](World& world) { world.setTrusted(::getpid(), true); });
  EXPECT_TRUE(service_->isProcessTrustedWithPrompt());
  EXPECT_EQ(query("prompts", [](World& world) { return world.accessibility().trustPromptCount(::getpid()); }), 1);
}

TEST_F(SimulatedAccessibilityTest, ObserverCallbacksRunOnTheMainRunLoopAndMayAskTheWorldAgain) {
  std::vector<std::pair<std::string, std::optional<PropertyList>>> heard;
  AXObserverRef observer;
  ASSERT_EQ(AXObserverCreate(
                editor_,
                [&](const AXObserverRef&, const AXUIElementRef& element, const std::string& name,
                    const std::weak_ptr<void>&) {
                  // A synchronous query from inside the callback.
                  std::optional<PropertyList> now;
                  AXUIElementCopyAttributeValue(element, "AXValue", now);
                  heard.emplace_back(name, now);
                },
                observer),
            kAXErrorSuccess);
  auto context = std::make_shared<int>(0);
  ASSERT_EQ(AXObserverAddNotification(observer, field(), "AXValueChanged", context), kAXErrorSuccess);
  EXPECT_EQ(AXObserverAddNotification(observer, field(), "AXValueChanged", context),
            kAXErrorNotificationAlreadyRegistered);
  CoreFoundation::CFRunLoopAddSource(CoreFoundation::CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer),
                                     CoreFoundation::kCFRunLoopDefaultMode);
  runUntilIdle();

  ASSERT_EQ(AXUIElementSetAttributeValue(field(), "AXValue", "typed"), kAXErrorSuccess);
  runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, "AXValueChanged");
  EXPECT_EQ(heard[0].second, PropertyList("typed"));

  // Off the run loop nothing is delivered; released, the world forgets it.
  CoreFoundation::CFRunLoopRemoveSource(CoreFoundation::CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer),
                                        CoreFoundation::kCFRunLoopDefaultMode);
  ASSERT_EQ(AXUIElementSetAttributeValue(field(), "AXValue", "again"), kAXErrorSuccess);
  runUntilIdle();
  EXPECT_EQ(heard.size(), 1u);
  observer.reset();
  runUntilIdle();
  EXPECT_EQ(query("observers", [](World& world) { return world.accessibility().observerCount(); }), 0u);
}

TEST_F(SimulatedAccessibilityTest, SinksRunOffTheWorldsQueueAndHearTheProcessEnd) {
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
    bool onWorldQueue = false;
  };
  auto heard = std::make_shared<Heard>();
  auto world = link().world();
  auto observer = service_->createObserver(editor_);
  ASSERT_EQ(observer.error, kAXErrorSuccess);
  AXObserverSink sink;
  sink.notify = [heard, world, service = service_](const AXUIElementRef& element, const std::string& name,
                                                   const PropertyList&) {
    // Straight back into the seam: a synchronous world query.
    auto role = service->copyAttributeValue(element, "AXRole");
    std::lock_guard lock(heard->mutex);
    heard->onWorldQueue = heard->onWorldQueue || world->queue().isCurrent();
    heard->events.push_back(name + " " + *role.value->get<std::string>());
  };
  sink.processEnded = [heard, world] {
    std::lock_guard lock(heard->mutex);
    heard->onWorldQueue = heard->onWorldQueue || world->queue().isCurrent();
    heard->events.emplace_back("ended");
  };
  service_->setObserverSink(*observer.value, sink);
  ASSERT_EQ(service_->addNotification(*observer.value, field(), "AXSelectedTextChanged"), kAXErrorSuccess);
  Foundation::CFRange all{0, 5};
  ASSERT_EQ(service_->setAttributeValue(field(), "AXSelectedTextRange", *AXValueCreate(kAXValueTypeCFRange, &all)),
            kAXErrorSuccess);
  runUntilIdle();
  query("quit", [this](World& world) { world.terminate(editor_); });
  runUntilIdle();
  std::lock_guard lock(heard->mutex);
  EXPECT_EQ(heard->events, (std::vector<std::string>{"AXSelectedTextChanged AXTextField", "ended"}));
  EXPECT_FALSE(heard->onWorldQueue);
  EXPECT_EQ(service_->createObserver(editor_).error, kAXErrorIllegalArgument);
  // The sink holds the service: releasing the observer lets it go.
  service_->releaseObserver(*observer.value);
}

}  // namespace
