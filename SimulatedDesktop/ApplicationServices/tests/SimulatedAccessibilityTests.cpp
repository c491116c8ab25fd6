/*
 * Checks that accessibility calls, made through the platform functions or straight on the service,
 * are answered by the simulated world. The fixture seeds an editor with one window and one text
 * field, installs the service for the platform functions to use, and gives the tests a reference
 * to the field. Tests change or inspect the world through query closures and compare that with
 * what the calls report. Where callbacks are involved, the run loop has to go idle before the
 * results are checked.
 */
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

// The tests rely on the order here: the editor is the second application, its window is element 1
// and the text field is element 2. Moving or inserting an entry means changing those numbers too.
// The field has no frame, which matters to the hit test.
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

// Names the text field only together with the editor's pid, as an element reference is the pair of
// both.
constexpr std::uint64_t kField = 2;

class SimulatedAccessibilityTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Seeding comes first because the editor has no pid before it. Index 1 is the editor, since the
  // test process itself is the first application in the seed.
  SimulatedAccessibilityTest() {
    seed(kSeed);
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
    installAccessibilityService(service_);
  }
  // The installed service is reached through free functions and not through the fixture, so it is
  // taken out before the fixture's members go away.
  ~SimulatedAccessibilityTest() override { installAccessibilityService(nullptr); }

  // Reads the field through the platform call. A failed read is reported but does not stop the
  // test, and the result may then be empty.
  std::optional<PropertyList> value() {
    std::optional<PropertyList> value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(field(), "AXValue", value), kAXErrorSuccess);
    return value;
  }
  AXUIElementRef field() const { return {editor_, kField}; }

  // Built by its initializer, so it exists before the constructor body seeds the world and
  // installs it.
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
  // The point (300, 300) lies inside the window's frame, which spans 100 to 700 across and 100 to
  // 500 down. The hit is therefore the window, element 1, and not the field inside it.
  EXPECT_EQ(AXUIElementCopyElementAtPosition(AXUIElementCreateSystemWide(), 300, 300, hit), kAXErrorSuccess);
  EXPECT_EQ(hit, (AXUIElementRef{editor_, 1}));

  // The private window call is the world's switch.
  EXPECT_NE(weakAXUIElementGetWindow(), nullptr);
  query("switch off", [](World& world) { world.accessibility().setPrivateWindowCall(false); });
  EXPECT_EQ(weakAXUIElementGetWindow(), nullptr);
}

// The batched forms answer in one world request exactly what the single
// calls answer one by one (and what the seam's looping forms, a real
// backend's, give), for every kind of element: a window, a field, an
// unknown element, a process that is not there, an injected failure and an
// application that does not answer.
TEST_F(SimulatedAccessibilityTest, BatchedFormsAnswerAsTheSingleCalls) {
  // The failure is tied to one attribute of one element, so the other names and elements keep
  // their ordinary answers.
  query("inject", [editor = editor_](World& world) {
    world.accessibility().injectAttributeError({editor, kField}, "AXSize", kAXErrorCannotComplete);
  });
  const std::vector<std::string> names{"AXValue", "AXPosition", "AXSize", "AXTitle", "AXMain", "AXNoSuchThing"};
  const std::vector<AXUIElementRef> elements{{editor_, 1}, field(), {editor_, 99}, {999999, 1}, {editor_, 0}};
  // Compares error and value position by position. The size check must come first, because a
  // shorter batch would otherwise be indexed past its end; when it fails, it leaves only this
  // lambda and the other comparisons still run.
  auto same = [](const auto& batched, const auto& single, const std::string& what) {
    ASSERT_EQ(batched.size(), single.size()) << what;
    for (std::size_t index = 0; index < single.size(); ++index) {
      EXPECT_EQ(batched[index].error, single[index].error) << what << " #" << index;
      EXPECT_EQ(batched[index].value, single[index].value) << what << " #" << index;
    }
  };
  // Collects the expected single answers afresh on each call, so that they and the batched ones
  // describe the same state of the world.
  auto compare = [&](const std::string& when) {
    for (const auto& element : elements) {
      std::vector<AXAnswer<bool>> settable;
      for (const auto& name : names) settable.push_back(service_->isAttributeSettable(element, name));
      auto what = when + " element " + std::to_string(element.pid) + "/" + std::to_string(element.element);
      same(service_->areAttributesSettable(element, names), settable, what + " settable");
      // Naming the base class in the call bypasses the override, so the looping form runs on the
      // same service object and can be held against the same expected answers.
      same(service_->AccessibilityService::areAttributesSettable(element, names), settable, what + " looped");
    }
    std::vector<AXAnswer<std::uint32_t>> windows;
    // Without the private call the single form is not asked at all: the expected answer for each
    // element is then "not implemented" with no value.
    bool present = service_->hasPrivateWindowCall();
    for (const auto& element : elements) {
      windows.push_back(present ? service_->getWindow(element)
                                : AXAnswer<std::uint32_t>{kAXErrorNotImplemented, std::nullopt});
    }
    same(service_->getWindows(elements), windows, when + " windows");
    same(service_->AccessibilityService::getWindows(elements), windows, when + " looped windows");
    // The platform's forms: as the private call gives each number.
    std::vector<AXWindowResult> numbers;
    AXUIElementGetWindows(elements, numbers);
    ASSERT_EQ(numbers.size(), elements.size());
    auto call = weakAXUIElementGetWindow();
    for (std::size_t index = 0; index < elements.size(); ++index) {
      std::uint32_t number = 0;
      // The function pointer may be null, and then the number stays 0. The batched result must
      // likewise carry window 0 beside its error.
      auto error = call ? call(elements[index], &number) : kAXErrorNotImplemented;
      EXPECT_EQ(numbers[index].error, error) << when << " #" << index;
      EXPECT_EQ(numbers[index].window, number) << when << " #" << index;
    }
  };
  compare("answering");
  query("silence", [editor = editor_](World& world) { world.accessibility().setNotAnswering(editor, true); });
  compare("not answering");
  // The editor is made to answer again first, so the missing private call is the only thing that
  // differs from the first round.
  query("switch off", [editor = editor_](World& world) {
    world.accessibility().setNotAnswering(editor, false);
    world.accessibility().setPrivateWindowCall(false);
  });
  compare("without the private call");
}

// The one-way forms make the same write and the same setting as the single
// calls, in the caller's order, and the caller's next question sees them.
TEST_F(SimulatedAccessibilityTest, OneWayFormsWriteAsTheSingleCalls) {
  struct Case {
    std::string attribute;
    PropertyList value;
  };
  // An ordinary write, a write of empty text, and an attribute the field does not have. For the
  // last one the two forms must agree on leaving the field's value as it is.
  const std::vector<Case> cases{
      {"AXValue", PropertyList("one-way")}, {"AXValue", PropertyList("")}, {"AXNoSuchThing", PropertyList(true)}};
  for (const auto& each : cases) {
    auto before = value();
    auto expected = AXUIElementSetAttributeValue(field(), each.attribute, each.value);
    auto single = value();
    // Puts the old value back between the two writes. In the first case the single call turns
    // "draft" into "one-way"; without going back to "draft", a one-way form that did nothing would
    // still pass.
    EXPECT_EQ(AXUIElementSetAttributeValue(field(), "AXValue", *before), kAXErrorSuccess);
    AXUIElementSetAttributeValueOneWay(field(), each.attribute, each.value);
    // The one-way form returns no error, so its effect is judged by reading the field. The single
    // call's error appears only in the failure message.
    EXPECT_EQ(value(), single) << each.attribute << " (single: " << static_cast<int>(expected) << ")";
  }
  for (float seconds : {2.0F, 0.0F, 0.5F}) {
    EXPECT_EQ(AXUIElementSetMessagingTimeout(field(), seconds), kAXErrorSuccess);
    auto single =
        query("timeout", [element = field()](World& world) { return world.accessibility().messagingTimeout(element); });
    // 7 differs from all three tested time-outs, so a one-way call that changed nothing would
    // leave 7 behind and fail the comparison.
    EXPECT_EQ(AXUIElementSetMessagingTimeout(field(), 7.0F), kAXErrorSuccess);
    AXUIElementSetMessagingTimeoutOneWay(field(), seconds);
    EXPECT_EQ(
        query("timeout", [element = field()](World& world) { return world.accessibility().messagingTimeout(element); }),
        single)
        << seconds;
  }
  // A time-out the platform refuses is not sent.
  AXUIElementSetMessagingTimeoutOneWay(field(), -1.0F);
  // 0.5 is left from the last round of the loop, which shows that the refused -1 changed nothing.
  EXPECT_EQ(
      query("timeout", [element = field()](World& world) { return world.accessibility().messagingTimeout(element); }),
      0.5F);
}

// Asks twice, once before and once after trust is granted. The count of 1 shows that the second
// call, which returned true, added no prompt.
TEST_F(SimulatedAccessibilityTest, ThePromptIsRecordedOnlyWhileTrustIsNotGranted) {
  EXPECT_FALSE(service_->isProcessTrustedWithPrompt());
  query("grant", [](World& world) { world.setTrusted(::getpid(), true); });
  EXPECT_TRUE(service_->isProcessTrustedWithPrompt());
  EXPECT_EQ(query("prompts", [](World& world) { return world.accessibility().trustPromptCount(::getpid()); }), 1);
}

TEST_F(SimulatedAccessibilityTest, ObserverCallbacksRunOnTheMainRunLoopAndMayAskTheWorldAgain) {
  // Declared before the observer, whose callback refers to it, so it is destroyed after the
  // observer.
  std::vector<std::pair<std::string, std::optional<PropertyList>>> heard;
  AXObserverRef observer;
  ASSERT_EQ(AXObserverCreate(
                editor_,
                [&](const AXObserverRef&, const AXUIElementRef& element, const std::string& name,
                    const std::weak_ptr<void>&) {
                  // A synchronous query from inside the callback.
                  std::optional<PropertyList> now;
                  // The callback reads the value back instead of being handed it. The test thus
                  // proves both that a nested query returns and that it sees the write that caused
                  // the notification.
                  AXUIElementCopyAttributeValue(element, "AXValue", now);
                  heard.emplace_back(name, now);
                },
                observer),
            kAXErrorSuccess);
  auto context = std::make_shared<int>(0);
  ASSERT_EQ(AXObserverAddNotification(observer, field(), "AXValueChanged", context), kAXErrorSuccess);
  // Repeating the same observer, element and name is refused, and the first registration stays in
  // force: the later write is heard exactly once.
  EXPECT_EQ(AXObserverAddNotification(observer, field(), "AXValueChanged", context),
            kAXErrorNotificationAlreadyRegistered);
  CoreFoundation::CFRunLoopAddSource(CoreFoundation::CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer),
                                     CoreFoundation::kCFRunLoopDefaultMode);
  // Settles the registration before the write, so that the write is the only thing left to be
  // heard.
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
  // Drops the test's reference to the observer. The world's count is read only after another idle
  // run, which gives the release time to arrive there.
  observer.reset();
  runUntilIdle();
  EXPECT_EQ(query("observers", [](World& world) { return world.accessibility().observerCount(); }), 0u);
}

TEST_F(SimulatedAccessibilityTest, SinksRunOffTheWorldsQueueAndHearTheProcessEnd) {
  // Shared with the sinks, which run away from the world's queue, so each access to the events and
  // the flag takes the mutex.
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
  // Captures the service itself, so that the sink can query it whenever it runs. The query is made
  // before the mutex is taken, so the lock is not held while waiting for the world.
  sink.notify = [heard, world, service = service_](const AXUIElementRef& element, const std::string& name,
                                                   const PropertyList&) {
    // Straight back into the seam: a synchronous world query.
    auto role = service->copyAttributeValue(element, "AXRole");
    std::lock_guard lock(heard->mutex);
    // The flag is accumulated, not overwritten: one delivery on the world's queue is enough to
    // keep it true until the final check.
    heard->onWorldQueue = heard->onWorldQueue || world->queue().isCurrent();
    heard->events.push_back(name + " " + *role.value->get<std::string>());
  };
  sink.processEnded = [heard, world] {
    std::lock_guard lock(heard->mutex);
    heard->onWorldQueue = heard->onWorldQueue || world->queue().isCurrent();
    heard->events.emplace_back("ended");
  };
  // The sink is in place before the first notification is registered, so no event can arrive
  // without a receiver.
  service_->setObserverSink(*observer.value, sink);
  ASSERT_EQ(service_->addNotification(*observer.value, field(), "AXSelectedTextChanged"), kAXErrorSuccess);
  // Location 0 and length 5 select the whole of "draft".
  Foundation::CFRange all{0, 5};
  ASSERT_EQ(service_->setAttributeValue(field(), "AXSelectedTextRange", *AXValueCreate(kAXValueTypeCFRange, &all)),
            kAXErrorSuccess);
  runUntilIdle();
  // The idle run before this lets the selection change be recorded first; the expected list
  // depends on that order.
  query("quit", [this](World& world) { world.terminate(editor_); });
  runUntilIdle();
  std::lock_guard lock(heard->mutex);
  EXPECT_EQ(heard->events, (std::vector<std::string>{"AXSelectedTextChanged AXTextField", "ended"}));
  EXPECT_FALSE(heard->onWorldQueue);
  // The pid no longer names a running process, so no new observer can be made for it.
  EXPECT_EQ(service_->createObserver(editor_).error, kAXErrorIllegalArgument);
  // The sink holds the service: releasing the observer lets it go.
  service_->releaseObserver(*observer.value);
}

}  // namespace
