/*
 * Checks that the typed client and `IPCClientMetadata::notify` find their way through the
 * process's current `ApplicationContext`. The fixture installs a context with a scripted
 * coordinator as the backend and a recorder as the pages, then clears it after each test. What
 * arrives at those two ends shows where a call was routed and how its input was encoded.
 */
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane {
namespace {

using tolvane::testing::runBlocking;
using tolvane::testing::ScriptedCoordinator;

// Hands out an already existing coordinator, so a send never waits for a backend to start.
class ReadyBackend final : public BackendHandle {
 public:
  explicit ReadyBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return coordinator_; }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
};

// Records the notifications handed to the pages.
class NotificationRecorder final : public WebViewDispatcher {
 public:
  struct Notification {
    std::string method;
    std::string data;
    std::vector<FrontendIdentifier> pages;
  };
  // Each page request gets the text "true", which the window-close request in the first test
  // decodes as its boolean reply.
  Async<PageScriptResult> forwardRequest(std::string, std::optional<std::string>, FrontendIdentifier) override {
    co_return PageScriptResult(std::string("true"));
  }
  Async<void> forwardNotification(std::string method, Foundation::Data data,
                                  std::vector<FrontendIdentifier> destinations) override {
    std::scoped_lock lock(mutex_);
    notifications_.push_back(Notification{std::move(method), data.toString(), std::move(destinations)});
    co_return;
  }
  std::vector<Notification> notifications() const {
    std::scoped_lock lock(mutex_);
    return notifications_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> notifications_;
};

class IPCClientMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context needs its backend before it becomes the current one, because the client calls in
    // the tests reach both through it. `runBlocking` makes sure the backend is set before
    // `setCurrent` runs.
    context_ = std::make_shared<ApplicationContext>(nullptr, pages_);
    runBlocking([context = context_, backend = std::make_shared<ReadyBackend>(coordinator_)] {
      return context->backend().set(backend);
    });
    ApplicationContext::setCurrent(context_);
  }
  // The current context is process-wide state; clearing it keeps one test's doubles from serving
  // the next.
  void TearDown() override { ApplicationContext::setCurrent(nullptr); }

  std::shared_ptr<ScriptedCoordinator> coordinator_ = std::make_shared<ScriptedCoordinator>();
  std::shared_ptr<NotificationRecorder> pages_ = std::make_shared<NotificationRecorder>();
  std::shared_ptr<ApplicationContext> context_;
};

TEST_F(IPCClientMetadataTest, TheCatalogueSendsThroughTheProcesssContext) {
  coordinator_->setReply("auth.getUser", Foundation::Data::fromString(R"({"id":"u","email":"e"})"));
  coordinator_->setReply("settings.getInternalExtensionSettings", Foundation::Data::fromString(R"({"enabled":true})"));
  // This method has no output, so its reply must not be decoded. The text is deliberately invalid
  // JSON: if the sender tried to parse it, the call below would fail.
  coordinator_->setReply("calendars.notifyEventsChanged", Foundation::Data::fromString("not even JSON"));
  IPCClient client;
  auto user = runBlocking([client] { return client.backend.auth.getUser(); });
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->id, "u");
  auto settings = runBlocking([client] {
    return client.backend.settings.getInternalExtensionSettings(
        SettingsGetInternalExtensionSettingsRequestInput{"e:t:clipboard-history"});
  });
  EXPECT_TRUE(settings.enabled);
  runBlocking([client] { return client.backend.calendars.notifyEventsChanged(); });
  // Goes to a page, so it must not add to the coordinator's sends; that is why three are expected
  // below although four calls were made.
  auto shouldClose = runBlocking([client] {
    return client.frontend.general.shouldCloseWindow(IPCComponent::frontend(FrontendIdentifier::notes),
                                                     GeneralShouldCloseWindowRequestInput{});
  });
  EXPECT_TRUE(shouldClose);

  auto sends = coordinator_->sends();
  ASSERT_EQ(sends.size(), 3u);
  // A method without input still sends a body, the JSON literal null.
  EXPECT_EQ(sends[0].data.toString(), "null");
  EXPECT_EQ(sends[1].data.toString(), R"({"extensionId":"e:t:clipboard-history"})");
  EXPECT_EQ(sends[2].method, "calendars.notifyEventsChanged");
}

TEST_F(IPCClientMetadataTest, NotificationsReachOnlyTheListedPagesAndNeverTheBackend) {
  // With the backend as the only target no page is left, so the pages must not be called at all,
  // not even with an empty list.
  runBlocking([] {
    return IPCClientMetadata::notify(std::vector<IPCComponent>{IPCComponent::backend()}, "media.inputDevicesChanged",
                                     AbsentArgument());
  });
  EXPECT_TRUE(pages_->notifications().empty());

  runBlocking([] {
    return IPCClientMetadata::notify(
        std::vector<IPCComponent>{IPCComponent::backend(), IPCComponent::frontend(FrontendIdentifier::main)},
        "media.inputDevicesChanged", AbsentArgument());
  });
  // An input that cannot be encoded still goes out, without data.
  runBlocking([] {
    // JSON has no infinity, which is what makes the encoding fail.
    return IPCClientMetadata::notify(std::vector<IPCComponent>{IPCComponent::frontend(FrontendIdentifier::notes)},
                                     "media.inputDevicesChanged", std::numeric_limits<double>::infinity());
  });
  IPCClient client;
  runBlocking([client] { return client.notifications.media.inputDevicesChanged(); });

  auto notifications = pages_->notifications();
  // Three of the four calls count, as the backend-only one left no record. Index 0 is therefore
  // the call that listed both the backend and the main page.
  ASSERT_EQ(notifications.size(), 3u);
  EXPECT_EQ(notifications[0].pages, std::vector<FrontendIdentifier>{FrontendIdentifier::main});
  // An absent argument is encoded as null, whereas a failed encoding gives the empty data checked
  // below; the two must stay distinct.
  EXPECT_EQ(notifications[0].data, "null");
  EXPECT_EQ(notifications[1].pages, std::vector<FrontendIdentifier>{FrontendIdentifier::notes});
  EXPECT_EQ(notifications[1].data, "");
  // The catalogue's own sender picks its pages itself, ten of them for this notification.
  EXPECT_EQ(notifications[2].pages.size(), 10u);
  EXPECT_TRUE(coordinator_->sends().empty());
}

}  // namespace
}  // namespace tolvane
