// The Hyper key's diagnostics stream: state events kept for the next
// subscriber, every event to every subscriber in order, the end of a
// stream unregistering it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

using namespace tolvane;
using HyperKey::Diagnostics;
using Event = HyperKey::DiagnosticsEvent;

namespace {

// Takes the next `count` events of a stream (waiting with a bound).
std::vector<std::size_t> nextKinds(const AsyncStream<Event>& stream, std::size_t count) {
  return tolvane::testing::runBlocking([stream, count]() -> Async<std::vector<std::size_t>> {
    std::vector<std::size_t> kinds;
    while (kinds.size() < count) {
      auto event = co_await stream.next();
      if (!event) break;
      kinds.push_back(event->eventType.index());
    }
    co_return kinds;
  });
}

class HyperKeyDiagnosticsTest : public ::testing::Test {
 protected:
  HyperKeyDiagnosticsTest() { Diagnostics::resetForTesting(); }
  ~HyperKeyDiagnosticsTest() override { Diagnostics::resetForTesting(); }
};

TEST_F(HyperKeyDiagnosticsTest, OnlyStateEventsWaitForTheNextSubscriberWhoTakesThemAll) {
  ASSERT_EQ(Diagnostics::subscriberCount(), 0U);
  const Event::EventType kept[] = {Event::KeysRemapped{},          Event::KeyMapReset{},
                                   Event::HyperKeyEnabled{},       Event::ConfigurationChanged{},
                                   Event::FailedToRemapKeys{},     Event::FailedToResetKeyMap{},
                                   Event::FailedToStartHyperKey{}, Event::HyperKeyDisabled{}};
  const Event::EventType dropped[] = {
      Event::HyperKeyNotMatched{},    Event::EventFlagsNotMatched{}, Event::HyperKeyDown{},
      Event::HyperKeyModifiedEvent{}, Event::HyperKeyUp{},           Event::FailedToToggleCapsLock{},
      Event::CapsLockToggled{},       Event::EscTriggered{},         Event::FailedToTriggerEsc{}};
  for (const auto& type : dropped) Diagnostics::record(type);
  for (const auto& type : kept) Diagnostics::record(type);
  EXPECT_EQ(Diagnostics::keptEventCount(), 8U);
  auto stream = Diagnostics::events();
  EXPECT_EQ(Diagnostics::keptEventCount(), 0U);
  Diagnostics::record(Event::EscTriggered{});
  std::vector<std::size_t> expected;
  for (const auto& type : kept) expected.push_back(type.index());
  expected.push_back(Event::EventType(Event::EscTriggered{}).index());
  EXPECT_EQ(nextKinds(stream, 9), expected);
  // A second subscriber finds nothing kept.
  auto second = Diagnostics::events();
  Diagnostics::record(Event::CapsLockToggled{});
  auto toggled = Event::EventType(Event::CapsLockToggled{}).index();
  EXPECT_EQ(nextKinds(second, 1), std::vector<std::size_t>{toggled});
  EXPECT_EQ(nextKinds(stream, 1), std::vector<std::size_t>{toggled});
}

TEST_F(HyperKeyDiagnosticsTest, EndingAStreamUnregistersItAndStateEventsAreKeptAgain) {
  {
    auto stream = Diagnostics::events();
    EXPECT_EQ(Diagnostics::subscriberCount(), 1U);
  }
  EXPECT_EQ(Diagnostics::subscriberCount(), 0U);
  Diagnostics::record(Event::HyperKeyDisabled{});
  EXPECT_EQ(Diagnostics::keptEventCount(), 1U);
}

TEST_F(HyperKeyDiagnosticsTest, WithNoImplementationInstalledTheHealthIsInactiveAndAbsent) {
  // The controller tests cover the accessors while a key runs.
  EXPECT_FALSE(Diagnostics::isHyperKeyActive());
  EXPECT_EQ(Diagnostics::activePhysicalKey(), std::nullopt);
  EXPECT_EQ(Diagnostics::keyEventHandlerActive(), std::nullopt);
  EXPECT_EQ(Diagnostics::eventTapActive(), std::nullopt);
  EXPECT_EQ(Diagnostics::runLoopSourceValid(), std::nullopt);
  EXPECT_EQ(Diagnostics::keyEventListenerMask(), std::nullopt);
}

}  // namespace
