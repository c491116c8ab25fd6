#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notifications.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

using namespace tolvane;
using namespace ApplicationServices;
using ApplicationServices::testing::FakeAccessibilityService;
using CoreFoundation::PropertyList;
using Notification = AXUIElement::Notification;
using Case = AXUIElement::Error::Case;

namespace {

constexpr pid_t kEditor = 5000002;

class AXUIElementNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installAccessibilityService(service_);
    field_ = service_->addElement(kEditor);
  }
  void TearDown() override { installAccessibilityService(nullptr); }

  template <class Payload>
  AsyncStream<Payload> stream(std::vector<Notification> names) {
    return tolvane::testing::runBlocking(
        [this, names]() -> Async<AsyncStream<Payload>> { co_return AXUIElement(field_).notifications<Payload>(names); },
        loop_.executor());
  }

  template <class Payload>
  std::optional<Payload> next(const AsyncStream<Payload>& stream) {
    return tolvane::testing::runBlocking(
        [stream]() -> Async<std::optional<Payload>> { co_return co_await stream.next(); });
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

  // The observer's release is posted to the main loop; waits for it.
  bool released() {
    return tolvane::testing::waitUntil(
        [this] { return service_->liveObserverCount() == 0 && service_->registrationCount() == 0; });
  }

  std::shared_ptr<FakeAccessibilityService> service_ = std::make_shared<FakeAccessibilityService>();
  tolvane::testing::MainActorLoop loop_;
  AXUIElementRef field_;
};

}  // namespace

TEST_F(AXUIElementNotificationsTest, NotificationsArriveInOrderWithTheirInformation) {
  auto notes = stream<Notification::InfoPayload>({Notification::elementValueChanged(), Notification::titleChanged()});
  service_->post(field_, "AXValueChanged", PropertyList::Dictionary{{"AXTextChangeValues", "x"}});
  service_->post(field_, "AXMoved");  // not registered
  service_->post(field_, "AXTitleChanged");
  auto first = next(notes);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, Notification::elementValueChanged());
  EXPECT_EQ(first->element, AXUIElement(field_));
  EXPECT_EQ(first->userInfo, (PropertyList::Dictionary{{"AXTextChangeValues", "x"}}));
  auto second = next(notes);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, Notification::titleChanged());
  EXPECT_TRUE(second->userInfo.empty());
}

TEST_F(AXUIElementNotificationsTest, AFailedRegistrationRemovesTheEarlierOnesAndLeavesNothing) {
  EXPECT_EQ(failure({Notification::titleChanged(), Notification::elementMoved(), Notification::titleChanged()}),
            Case::notificationAlreadyRegistered);
  EXPECT_TRUE(released());

  service_->setUnsupportedNotification(field_, "AXMoved");
  auto before = service_->registrationAttempts().size();
  EXPECT_EQ(failure({Notification::titleChanged(), Notification::elementMoved(), Notification::elementResized()}),
            Case::unsupportedNotification);
  auto attempts = service_->registrationAttempts();
  EXPECT_EQ(std::vector<std::string>(attempts.begin() + static_cast<std::ptrdiff_t>(before), attempts.end()),
            (std::vector<std::string>{"AXTitleChanged", "AXMoved"}));
  EXPECT_TRUE(released());
}

TEST_F(AXUIElementNotificationsTest, CancellingTheConsumerRemovesTheSourceAndReleasesTheObserver) {
  auto notes = stream<Notification::SimplePayload>({Notification::titleChanged()});
  EXPECT_TRUE(service_->hasDeliveringObserver());
  auto waiting =
      startTask([notes]() -> Async<std::optional<Notification::SimplePayload>> { co_return co_await notes.next(); });
  waiting.cancel();
  EXPECT_FALSE(tolvane::testing::waitForValue(waiting));
  notes = AsyncStream<Notification::SimplePayload>::makeStream().first;
  EXPECT_TRUE(released());
  EXPECT_FALSE(service_->hasDeliveringObserver());
  // Later changes reach nobody.
  service_->post(field_, "AXTitleChanged");
}

TEST_F(AXUIElementNotificationsTest, TheApplicationEndingEndsTheStream) {
  auto notes = stream<Notification::SimplePayload>({Notification::titleChanged()});
  service_->terminate(kEditor);
  EXPECT_FALSE(next(notes));
  EXPECT_TRUE(released());
}

TEST_F(AXUIElementNotificationsTest, AnUnreadablePidFailsBeforeAnyObserverExists) {
  service_->failElement(field_, kAXErrorCannotComplete);
  EXPECT_EQ(failure({Notification::titleChanged()}), Case::messageFailed);
  EXPECT_EQ(service_->liveObserverCount(), 0u);
}
