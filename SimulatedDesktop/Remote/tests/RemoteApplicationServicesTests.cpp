/*
 * Checks spaces, symbolic hot keys, accessibility observers and event taps through a link to a
 * served world. The first test compares answers with the in-process link; the other two follow
 * callbacks, which start in the world and travel back over the link to a sink given by the caller.
 * Sinks append to a record guarded by a mutex, and the test polls that record with
 * runUntilDelivered() before it checks the contents. Both callback tests end by releasing what
 * they made and asking the world whether anything is left.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AXValue.hpp"
#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedSpaces.hpp"
#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {
namespace {

using namespace ApplicationServices;
using CoreFoundation::PropertyList;

// The first screen asks for two spaces and the second leaves the number out, so the space
// questions span more than one display. As the second application, the editor is found at index 1,
// and its text field is the element the observer test addresses as 2.
constexpr std::string_view kApplicationServicesSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 }, "spaces": 2 },
               { "frame": { "x": 1440, "y": 0, "width": 1920, "height": 1080 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "Notes", "frame": { "x": 100, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "children": [
        { "behaviour": "textField", "attributes": { "AXValue": "draft" } } ] } ] } }
  ],
  "trusted": ["self"]
})";

class RemoteApplicationServicesTest : public testing::ServedWorldTest {
 protected:
  // The hot key is stored in the same query that looks up the editor's pid, so hot key 60 is known
  // to the world before a test body starts.
  RemoteApplicationServicesTest() {
    seed(kApplicationServicesSeed);
    editor_ = query("editor", [](World& world) {
      world.symbolicHotKeys().set(60, SymbolicHotKeyEntry{true, 0xFFFF, 49, 0x40000});
      return world.runningApplications().at(1).pid;
    });
  }

  pid_t editor_ = 0;
};

// Spaces and symbolic hot keys answer the same over a link as in process.
TEST_F(RemoteApplicationServicesTest, SpacesAndSymbolicHotKeysMatchTheInProcessLink) {
  SimulatedSpaces localSpaces(sharedLink());
  SimulatedSpaces remoteSpaces(remoteLink());
  SimulatedSymbolicHotKeys localKeys(sharedLink());
  SimulatedSymbolicHotKeys remoteKeys(remoteLink());
  auto text = [](const auto& value) { return encodeWorldReply(value); };
  // The value starts as 1, 2, 3 so that a call which leaves it untouched shows up as 1/2/3 in the
  // text. Both links start from the same numbers, so a difference in what a failed call writes is
  // caught as well as a difference in its code.
  auto hotKeyText = [](const SymbolicHotKeyService& service, CGSSymbolicHotKey hotKey) {
    CGSSymbolicHotKeyValue value{1, 2, 3};
    auto error = service.value(hotKey, value);
    return std::to_string(error) + " " + std::to_string(value.keyEquivalent) + "/" +
           std::to_string(value.virtualKeyCode) + "/" + std::to_string(value.modifierFlags) + " " +
           std::to_string(service.isEnabled(hotKey));
  };
  using Call = std::function<std::string(const SimulatedSpaces&, const SimulatedSymbolicHotKeys&)>;
  // Rows pair a known identifier with an unknown one, such as space 3 with space 9 and hot key 60
  // with 9999, so refusals are compared as well as answers.
  std::vector<std::pair<std::string, Call>> calls{
      {"active space", [&](const auto& spaces, const auto&) { return text(spaces.activeSpace()); }},
      {"space type", [&](const auto& spaces, const auto&) { return text(spaces.spaceType(2)); }},
      {"display spaces", [&](const auto& spaces, const auto&) { return text(spaces.managedDisplaySpaces()); }},
      {"window spaces",
       [&](const auto& spaces, const auto&) {
         return text(spaces.spacesForWindows(7, {1, 99}));
       }},
      {"display of a space", [&](const auto& spaces, const auto&) { return text(spaces.managedDisplayForSpace(3)); }},
      {"no such space", [&](const auto& spaces, const auto&) { return text(spaces.managedDisplayForSpace(9)); }},
      {"display UUID", [&](const auto& spaces, const auto&) { return text(spaces.displayUUID(2)); }},
      {"no such display", [&](const auto& spaces, const auto&) { return text(spaces.displayUUID(7)); }},
      {"hot key", [&](const auto&, const auto& keys) { return hotKeyText(keys, 60); }},
      {"unknown hot key", [&](const auto&, const auto& keys) { return hotKeyText(keys, 9999); }},
  };
  // Changed before the loop runs the rows, so the space type row reads the new type although the
  // table was built earlier.
  spaces().setType(2, 4);
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(remoteSpaces, remoteKeys), call(localSpaces, localKeys)) << name;
  }
  // The comparison alone would pass if both links were wrong in the same way, so one answer is
  // also pinned to a fixed number.
  EXPECT_EQ(remoteSpaces.activeSpace(), 1u);
  // Disabled through the remote link and read through the local one, which shows that the two
  // share the world's entry.
  EXPECT_EQ(remoteKeys.setEnabled(60, false), kCGErrorSuccess);
  EXPECT_FALSE(localKeys.isEnabled(60));
  EXPECT_EQ(remoteKeys.setEnabled(9999, true), localKeys.setEnabled(9999, true));
}

// An observer made over the link hears its notifications and its
// application's end on the service's observer queue, through the caller's
// callback address; after its release the world holds none.
TEST_F(RemoteApplicationServicesTest, ObserverNotificationsComeBackOverTheLink) {
  SimulatedAccessibility remote(remoteLink(), ::getpid());
  // The sink runs on the observer queue while the test reads from its own thread, hence the mutex.
  // Shared ownership keeps the record alive for as long as a copy of the sink may still be called.
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
  };
  auto heard = std::make_shared<Heard>();
  AXUIElementRef field{editor_, 2};
  auto observer = remote.createObserver(editor_);
  // Fatal, because the observer's value is dereferenced from here on.
  ASSERT_EQ(observer.error, kAXErrorSuccess);
  AXObserverSink sink;
  sink.notify = [heard](const AXUIElementRef& element, const std::string& name, const PropertyList&) {
    std::lock_guard lock(heard->mutex);
    heard->events.push_back(name + " " + std::to_string(element.element));
  };
  sink.processEnded = [heard] {
    std::lock_guard lock(heard->mutex);
    heard->events.emplace_back("ended");
  };
  // The sink is set before the notification is added, so the first change already has somewhere to
  // go.
  remote.setObserverSink(*observer.value, sink);
  ASSERT_EQ(remote.addNotification(*observer.value, field, "AXValueChanged"), kAXErrorSuccess);
  ASSERT_EQ(remote.setAttributeValue(field, "AXValue", PropertyList("typed")), kAXErrorSuccess);
  auto count = [heard] {
    std::lock_guard lock(heard->mutex);
    return heard->events.size();
  };
  ASSERT_TRUE(runUntilDelivered([&] { return count() == 1; }));
  // Waiting for the value change before ending the application fixes the order of the two events,
  // which the exact comparison below relies on.
  query("quit", [this](World& world) { world.terminate(editor_); });
  ASSERT_TRUE(runUntilDelivered([&] { return count() == 2; }));
  {
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"AXValueChanged 2", "ended"}));
  }
  remote.releaseObserver(*observer.value);
  EXPECT_EQ(remote.isProcessTrusted(), true);  // answered after the release, which went first
  EXPECT_EQ(query("observers", [](World& world) { return world.accessibility().observerCount(); }), 0u);
}

// A tap made over the link is handed the key in flight through its callback
// address, with the sequence its verdict names; the verdict it sends back
// lets the key through, and a released tap's address closes.
TEST_F(RemoteApplicationServicesTest, TapDeliveriesComeBackOverTheLinkAndTheVerdictGoesOn) {
  // The key goes to this newly launched editor, so routed() filters on its pid and not on the
  // seeded editor_.
  auto editor = launchFrontmostEditor();
  // Counts journal entries for keys that reached the editor. Zero means that the key is still
  // held, and a higher count means that it was let through.
  auto routed = [this, editor] {
    return query("routed", [editor](World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) count += event.kind == "keyEventRouted" && event.pid == editor ? 1 : 0;
      return count;
    });
  };
  SimulatedEventSystem remote(remoteLink(), selfPid());
  struct Deliveries {
    std::mutex mutex;
    std::vector<EventTapDelivery> list;
  };
  auto deliveries = std::make_shared<Deliveries>();
  // The mask has the key-down bit alone, so a key-up would not be handed to this tap. The default
  // option makes the tap an active one, which may hold or change an event, and that is why a
  // verdict is needed.
  auto tap = remote.createTap(kCGHIDEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                              CGEventMaskBit(kCGEventKeyDown), [deliveries](EventTapDelivery delivery) {
                                std::lock_guard lock(deliveries->mutex);
                                deliveries->list.push_back(std::move(delivery));
                              });
  ASSERT_TRUE(tap.has_value());
  auto addresses = [this] {
    return query("addresses", [](World& world) { return world.callbacks()->openAddresses(); });
  };
  EXPECT_EQ(addresses(), 1u);
  keyboard().press(0);
  // Returns a copy taken under the lock, so the caller can go on using the delivery while the list
  // grows. An empty list gives no value, which is what the wait below polls for.
  auto first = [deliveries]() -> std::optional<EventTapDelivery> {
    std::lock_guard lock(deliveries->mutex);
    if (deliveries->list.empty()) return std::nullopt;
    return deliveries->list.front();
  };
  ASSERT_TRUE(runUntilDelivered([&] { return first().has_value(); }));
  EXPECT_NE(first()->sequence, 0u);
  EXPECT_EQ(first()->event.type(), kCGEventKeyDown);
  EXPECT_EQ(first()->event.getIntegerValueField(kCGKeyboardEventKeycode), 0);
  EXPECT_EQ(routed(), 0u) << "the key waits for the tap's verdict";
  // The delivered event is sent back unchanged under its own sequence, so the world can match the
  // verdict to the key it is holding and let that key go on.
  remote.answerTap(*tap, first()->sequence, first()->event);
  ASSERT_TRUE(runUntilDelivered([&] { return routed() > 0; }));
  remote.releaseTap(*tap);
  // Also serves as the question that follows the release on the link, so the address count below
  // is read after the release was handled.
  EXPECT_FALSE(remote.isTapEnabled(*tap));
  EXPECT_EQ(addresses(), 0u);
}

}  // namespace
}  // namespace SimulatedDesktop
