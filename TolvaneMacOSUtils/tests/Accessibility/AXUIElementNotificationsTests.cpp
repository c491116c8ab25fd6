#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accessibility/AccessibilityWorldTest.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notifications.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

using namespace tolvane;
using namespace ApplicationServices;
using CoreFoundation::PropertyList;
using Notification = AXUIElement::Notification;
using Case = AXUIElement::Error::Case;

namespace {

using SimulatedDesktop::ElementDescription;
using SimulatedDesktop::WorldAccessibility;

// Each test observes a text field of an editor on a world of its own; the
// test thread is the main thread, so the stream is made there directly.
class AXUIElementNotificationsTest : public AccessibilityWorldTest {
 protected:
  AXUIElementNotificationsTest() {
    ElementDescription field;
    field.behaviour = SimulatedDesktop::ElementBehaviour::textField;
    field.unsupportedNotifications = {"AXMoved"};
    ElementDescription root;
    root.children = {field};
    editor_ = launch({.bundleIdentifier = "com.example.editor", .tree = root});
    field_ = {editor_, 1};
  }

  template <class Payload>
  AsyncStream<Payload> stream(std::vector<Notification> names) {
    return AXUIElement(field_).notifications<Payload>(names);
  }

  template <class Payload>
  std::optional<Payload> next(const AsyncStream<Payload>& stream) {
    return onMainUntilDone([stream]() -> Async<std::optional<Payload>> { co_return co_await stream.next(); });
  }

  Case failure(std::vector<Notification> names) {
    try {
      stream<Notification::SimplePayload>(std::move(names));
    } catch (const AXUIElement::Error& error) {
      return error.value();
    }
    ADD_FAILURE() << "no failure";
    return Case::unexpectedError;
  }

  void post(const std::string& name, PropertyList info = {}) {
    query("post", [&](SimulatedDesktop::World& world) { world.accessibility().post(field_, name, info); });
  }

  // The observer's release is posted to the main loop and then to the
  // world; both have run once the desktop is idle.
  bool released() {
    runUntilIdle();
    return ax([](WorldAccessibility& ax) { return ax.observerCount() == 0 && ax.registrationCount() == 0; });
  }

  // The notification names of the journal's events of `kind`, in order.
  std::vector<std::string> journaled(const std::string& kind) {
    std::vector<std::string> names;
    for (const auto& event : query("journal", [](SimulatedDesktop::World& world) { return world.journal(); })) {
      if (event.kind == kind) names.push_back(event.fields.at("notification"));
    }
    return names;
  }
  // The names observers tried to register.
  std::vector<std::string> attempts() { return journaled("axAddNotification"); }
  // The names removed one by one (releasing an observer removes the rest
  // at once, without these events).
  std::vector<std::string> removals() { return journaled("axRemoveNotification"); }

  pid_t editor_ = 0;
  AXUIElementRef field_;
};

}  // namespace

TEST_F(AXUIElementNotificationsTest, NotificationsArriveInOrderWithTheirInformation) {
  auto notes = stream<Notification::InfoPayload>({Notification::elementValueChanged(), Notification::titleChanged()});
  post("AXValueChanged", PropertyList::Dictionary{{"AXTextChangeValues", "x"}});
  post("AXSelectedTextChanged");  // not registered
  post("AXTitleChanged");
  auto first = next(notes);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, Notification::elementValueChanged());
  EXPECT_EQ(first->element, AXUIElement(field_));
  EXPECT_EQ(first->userInfo, (PropertyList::Dictionary{{"AXTextChangeValues", "x"}}));
  auto second = next(notes);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, Notification::titleChanged());
  EXPECT_TRUE(second->userInfo.empty());

  // The text field's own writes are heard too.
  AXUIElement(field_).setAttribute(AXUIElement::Attribute<>::value<std::string>(), std::string("typed"));
  auto third = next(notes);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->name, Notification::elementValueChanged());
}

TEST_F(AXUIElementNotificationsTest, AFailedRegistrationRemovesTheEarlierOnesAndLeavesNothing) {
  EXPECT_EQ(failure({Notification::titleChanged(), Notification::elementResized(), Notification::titleChanged()}),
            Case::notificationAlreadyRegistered);
  EXPECT_EQ(removals(), (std::vector<std::string>{"AXTitleChanged", "AXResized"}));
  EXPECT_TRUE(released());

  auto before = attempts().size();
  EXPECT_EQ(failure({Notification::titleChanged(), Notification::elementMoved(), Notification::elementResized()}),
            Case::unsupportedNotification);
  auto after = attempts();
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
            (std::vector<std::string>{"AXTitleChanged", "AXMoved"}));
  EXPECT_EQ(removals(), (std::vector<std::string>{"AXTitleChanged", "AXResized", "AXTitleChanged"}));
  EXPECT_TRUE(released());
}

TEST_F(AXUIElementNotificationsTest, CancellingTheConsumerRemovesTheSourceAndReleasesTheObserver) {
  auto notes = stream<Notification::SimplePayload>({Notification::titleChanged()});
  EXPECT_EQ(ax([](WorldAccessibility& ax) { return ax.registrationCount(); }), 1u);
  auto waiting = MainActor::startTask(
      [notes]() -> Async<std::optional<Notification::SimplePayload>> { co_return co_await notes.next(); });
  runUntilIdle();
  waiting.cancel();
  EXPECT_FALSE(runUntilDone(waiting));
  // Released by the cancellation, while the test still holds the stream.
  EXPECT_TRUE(released());
  notes = AsyncStream<Notification::SimplePayload>::makeStream().first;
  // Later changes reach nobody.
  post("AXTitleChanged");
  auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
  EXPECT_EQ(journal.back().kind, "axNotification");
  EXPECT_EQ(journal.back().fields.at("observers"), "0");
}

TEST_F(AXUIElementNotificationsTest, TheApplicationEndingEndsTheStream) {
  auto notes = stream<Notification::SimplePayload>({Notification::titleChanged()});
  query("quit", [this](SimulatedDesktop::World& world) { world.terminate(editor_); });
  EXPECT_FALSE(next(notes));
  EXPECT_TRUE(released());
}

// The element of an ended application still names its pid, so the stream
// fails where the platform does: no observer is made for an ended process.
TEST_F(AXUIElementNotificationsTest, AStreamOnAnEndedApplicationFailsAsAnIllegalArgument) {
  query("quit", [this](SimulatedDesktop::World& world) { world.terminate(editor_); });
  EXPECT_EQ(failure({Notification::titleChanged()}), Case::illegalArgument);
  EXPECT_EQ(ax([](WorldAccessibility& ax) { return ax.observerCount(); }), 0u);
}

TEST_F(AXUIElementNotificationsTest, AnUnreadablePidFailsBeforeAnyObserverExists) {
  ax([this](WorldAccessibility& ax) {
    ax.injectError(field_, kAXErrorCannotComplete);
    return 0;
  });
  EXPECT_EQ(failure({Notification::titleChanged()}), Case::messageFailed);
  EXPECT_EQ(ax([](WorldAccessibility& ax) { return ax.observerCount(); }), 0u);
}
