/*
 * Checks which blocks a post reaches, chosen by name and sender, and what happens when a sender
 * dies or a registration is removed. Posting calls the matching blocks on the posting thread, in
 * the order they were added, before it returns. The tests therefore compare their recordings
 * directly after the post.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NotificationCenter.hpp"

using namespace Foundation;

namespace {

struct Sender {
  int id = 0;
};

TEST(NotificationCenterTest, DeliversByNameAndSender) {
  NotificationCenter center;
  auto window = std::make_shared<Sender>(Sender{1});
  auto other = std::make_shared<Sender>(Sender{2});
  std::vector<std::string> received;
  center.addObserver("didMove", nullptr,
                     [&](const Notification& n) { received.push_back("any:" + n.name().rawValue); });
  center.addObserver("didMove", window, [&](const Notification& n) {
    received.push_back("window:" + std::to_string(n.objectAs<Sender>()->id));
  });
  center.addObserver(std::nullopt, nullptr,
                     [&](const Notification& n) { received.push_back("all:" + n.name().rawValue); });

  // The first post matches all three registrations. The second has another sender and skips the
  // window's block, and the third has another name and reaches only the block registered without
  // one.
  center.post("didMove", window);
  center.post("didMove", other);
  center.post("didResize");
  EXPECT_EQ(received, (std::vector<std::string>{"any:didMove", "window:1", "all:didMove", "any:didMove", "all:didMove",
                                                "all:didResize"}));
}

TEST(NotificationCenterTest, ObjectIsTypedByWhatWasPosted) {
  Notification notification("n", std::make_shared<Sender>(Sender{7}), {{"key", std::string("value")}});
  EXPECT_EQ(notification.objectAs<Sender>()->id, 7);
  // Asking for a type other than the posted one gives null, as does a notification without an
  // object.
  EXPECT_EQ(notification.objectAs<std::string>(), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(notification.userInfo().at("key")), "value");
  EXPECT_EQ(Notification("n").objectAs<Sender>(), nullptr);
}

TEST(NotificationCenterTest, ASenderThatIsGoneMatchesNothing) {
  NotificationCenter center;
  int calls = 0;
  auto sender = std::make_shared<Sender>();
  center.addObserver("n", sender, [&](const Notification&) { ++calls; });
  sender.reset();
  // A new sender may take the old one's address; it is still another sender.
  auto next = std::make_shared<Sender>();
  center.post("n", next);
  // A registration for a dead sender must not turn into one for any sender, so a post without a
  // sender misses it too.
  center.post("n");
  EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, RemovedRegistrationsStopAtOnceEvenDuringAPost) {
  NotificationCenter center;
  std::vector<int> calls;
  // Filled only after the first block has been created, as that block needs the token of the
  // registration added after it.
  std::optional<NotificationCenter::ObserverToken> second;
  auto first = center.addObserver("n", nullptr, [&](const Notification&) {
    calls.push_back(1);
    center.removeObserver(*second);
  });
  second = center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back(2); });
  center.post("n");
  EXPECT_EQ(calls, std::vector<int>{1});
  center.removeObserver(first);
  // Removing a token twice does nothing the second time.
  center.removeObserver(first);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterTest, BlocksRunOnThePostingThread) {
  NotificationCenter center;
  std::thread::id ranOn;
  center.addObserver("n", nullptr, [&](const Notification&) { ranOn = std::this_thread::get_id(); });
  std::thread poster([&] { center.post("n"); });
  // The id has to be taken before the join, after which the thread object no longer has one.
  auto posterId = poster.get_id();
  poster.join();
  EXPECT_EQ(ranOn, posterId);
}

}  // namespace
