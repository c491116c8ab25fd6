// The user-notification centre over a link to a world in another process:
// the authorization prompt answered later, an add with its user info, and
// the user's click reaching the process's delegate through its callback
// address.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/SimulatedUserNotifications.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldNotifications.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "UserNotifications/UNUserNotificationCenter.hpp"

namespace SimulatedDesktop {
namespace {

namespace UN = UserNotifications;

// Records what the centre hands its delegate; pool threads call it.
class RecordingCentreDelegate final : public UN::UNUserNotificationCenterDelegate {
 public:
  // A request's identifier is noted as it arrives here, before any answer is given, so a line
  // shows only that the delegate was called, not that the world has heard its choice.
  void userNotificationCenterWillPresentNotification(
      UN::UNUserNotificationCenter& /*center*/, const UN::UNNotification& notification,
      std::function<void(UN::UNNotificationPresentationOptions)> completion) override {
    {
      // The inner block ends the lock before the completion runs, so whatever the completion sets
      // off can take the mutex again without a deadlock.
      std::lock_guard lock(mutex_);
      lines_.push_back("willPresent " + notification.request.identifier);
    }
    // Banner is the option with the value 16, and the test later finds this same answer in the
    // world's journal as the text "16".
    completion(UN::UNNotificationPresentationOptionBanner);
  }
  void userNotificationCenterDidReceiveNotificationResponse(UN::UNUserNotificationCenter& /*center*/,
                                                            const UN::UNNotificationResponse& response,
                                                            std::function<void()> completion) override {
    const auto& userInfo = response.notification.request.content.userInfo;
    auto id = userInfo.find("id");
    const auto* text = id == userInfo.end() ? nullptr : id->second.get<std::string>();
    {
      std::lock_guard lock(mutex_);
      lines_.push_back("response " + response.actionIdentifier + " " + response.notification.request.identifier + " " +
                       (text ? *text : "<none>") + " " + response.notification.request.content.title);
    }
    completion();
  }
  // Returns a copy made under the lock, so the test can poll and sort it while pool threads are
  // still appending.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Puts both halves in one process: the server answers for the shared world at one end of a socket
// pair, and the centre talks to it through a RemoteWorldLink at the other. Tests act through the
// centre and look at the world directly with query.
class RemoteUserNotificationsTest : public testing::DesktopFixture {
 protected:
  RemoteUserNotificationsTest() {
    seed(R"({"applications": [{ "self": true, "name": "Tests" }], "frontmost": "self"})");
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server_.serve(ends[0]);
    remoteLink_ = std::make_shared<RemoteWorldLink>(ends[1]);
    // A request the server has put off, such as an open authorization prompt, is not counted as
    // work in flight, or the desktop could never become idle while one waits. With three requests
    // unanswered and one of them held, two are in flight. The two counts are read one after the
    // other, so held can briefly be the larger, and the comparison then gives 0 instead of a
    // wrapped difference.
    addQuiescenceSource("remote link", "reply in flight", [this] {
      auto sent = remoteLink_->unansweredRequests();
      auto held = server_.deferredWaiting();
      return sent > held ? sent - held : 0;
    });
    installUserNotifications(remoteLink_, ::getpid());
    UN::UNUserNotificationCenter::currentNotificationCenter().setDelegate(delegate_);
  }
  ~RemoteUserNotificationsTest() override {
    // The delegate is taken away first, so nothing that arrives during the rest of the teardown is
    // handed to this test's recorder.
    UN::UNUserNotificationCenter::currentNotificationCenter().setDelegate({});
    // The centre's address at the remote world ends before the link does.
    installUserNotifications(sharedLink(), ::getpid());
    UN::installUserNotificationsService(nullptr);
    // The destructor body runs before the members are destroyed, so the work left over finishes
    // while the server and the link still exist.
    runUntilIdle();
  }

  // What the world sends the centre comes over the link's reading thread,
  // which the idle check does not see: a bounded real-time wait for it.
  bool waitFor(const std::function<bool()>& condition) {
    // The deadline uses the steady clock and not the simulated one, because the reading thread
    // runs in real time. It only bounds a failing test: a condition that holds ends the loop at
    // once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      std::this_thread::yield();
    }
    // Asked once more after the loop, so a condition that came true just as the deadline passed
    // still counts.
    return condition();
  }
  std::vector<std::string> presented() {
    return query("journal", [](World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (event.kind == "notificationPresented") found.push_back(event.fields.at("options"));
      }
      return found;
    });
  }

  // A line the server reports becomes a test failure. Members are destroyed in reverse order, so
  // the fixture lets go of its link before the server goes.
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; }};
  std::shared_ptr<RemoteWorldLink> remoteLink_;
  std::shared_ptr<RecordingCentreDelegate> delegate_ = std::make_shared<RecordingCentreDelegate>();
};

TEST_F(RemoteUserNotificationsTest, TheCentreAsksPostsAndHearsTheClickOverTheLink) {
  auto& centre = UN::UNUserNotificationCenter::currentNotificationCenter();
  // Here -1 means not answered yet, which keeps a refusal (0) apart from an answer that never
  // came.
  std::atomic<int> granted{-1};
  centre.requestAuthorizationWithOptions(UN::UNAuthorizationOptionAlert | UN::UNAuthorizationOptionSound,
                                         [&granted](bool answer, const Foundation::AnyError&) { granted = answer; });
  ASSERT_TRUE(runUntil([&granted] { return granted.load() != -1; }, std::chrono::seconds(1)));
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(query("status", [](World& world) { return world.notifications().authorization(::getpid()); }),
            kNotificationsAuthorized);

  std::atomic<int> added{-1};
  // The user info repeats the request's identifier, which is why "n1" appears twice in the
  // response line expected below.
  UN::UNNotificationContent content{"Title", "Body", UN::UNNotificationSound::defaultSound(), {{"id", "n1"}}};
  centre.addNotificationRequest(UN::UNNotificationRequest::requestWithIdentifier("n1", content),
                                [&added](const Foundation::AnyError& error) { added = error ? 0 : 1; });
  ASSERT_TRUE(runUntil([&added] { return added.load() != -1; }, std::chrono::seconds(1)));
  EXPECT_EQ(added.load(), 1);
  auto delivered = query("delivered", [](World& world) { return world.notifications().delivered(::getpid()); });
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].userInfo, (CoreFoundation::PropertyList::Dictionary{{"id", "n1"}}));

  query("click", [](World& world) { world.notifications().click("n1"); });
  // One line comes from the add, which asks how to present the notification, and one from the
  // click.
  ASSERT_TRUE(waitFor([this] { return delegate_->lines().size() == 2; }));
  // The two reach the delegate on pool threads, in either order.
  auto lines = delegate_->lines();
  // Sorting makes the order fixed: "response" comes before "willPresent".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "response com.apple.UNNotificationDefaultActionIdentifier n1 n1 Title",
                       "willPresent n1",
                   }));
  // The delegate notes its line before it calls the completion, so two recorded lines do not yet
  // mean that the world has the presentation options. They travel back over the link and need a
  // wait of their own.
  ASSERT_TRUE(waitFor([this] { return !presented().empty(); }));
  EXPECT_EQ(presented(), std::vector<std::string>{"16"});
}

TEST_F(RemoteUserNotificationsTest, ARefusedAddComesBackAsTheCentresError) {
  std::atomic<std::int64_t> code{-1};
  // No authorization is requested in this test, so the world refuses the add, and the refusal has
  // to come back through the completion.
  UN::UNUserNotificationCenter::currentNotificationCenter().addNotificationRequest(
      UN::UNNotificationRequest::requestWithIdentifier("n", {"T", "B", std::nullopt, {}}),
      [&code](const Foundation::AnyError& error) { code = error ? error->errorCode() : 0; });
  ASSERT_TRUE(runUntil([&code] { return code.load() != -1; }, std::chrono::seconds(1)));
  EXPECT_EQ(code.load(), kNotificationsNotAllowedCode);
}

}  // namespace
}  // namespace SimulatedDesktop
