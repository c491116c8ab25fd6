#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"

using namespace Dispatch;

namespace {

TEST(DispatchQueueTest, RecordsItsLabelAndQualityOfService) {
  DispatchQueue queue("com.tolvane-m.test", DispatchQoS::utility);
  EXPECT_EQ(queue.label(), "com.tolvane-m.test");
  EXPECT_EQ(queue.qos(), DispatchQoS::utility);
  EXPECT_TRUE(queue.isSerial());
  EXPECT_FALSE(DispatchQueue("c", DispatchQoS::default_, DispatchQueue::Attributes::concurrentQueue()).isSerial());
}

TEST(DispatchQueueTest, SerialQueueRunsItsWorkOneAtATimeInOrder) {
  DispatchQueue queue("serial");
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(DispatchQueueTest, KnowsWhetherTheCallerRunsOnIt) {
  DispatchQueue queue("here"), other("there");
  EXPECT_FALSE(queue.isCurrent());
  auto [onQueue, onOther] = queue.sync([&] { return std::pair{queue.isCurrent(), other.isCurrent()}; });
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(onOther);
  std::promise<bool> asyncOnQueue;
  queue.async([&] { asyncOnQueue.set_value(queue.isCurrent()); });
  EXPECT_TRUE(asyncOnQueue.get_future().get());
}

TEST(DispatchQueueTest, QueueTargetingAnotherCountsAsRunningOnBoth) {
  DispatchQueue target("target");
  DispatchQueue child("child", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::workItem, target);
  EXPECT_TRUE(child.sync([&] { return child.isCurrent() && target.isCurrent(); }));
  EXPECT_FALSE(target.sync([&] { return child.isCurrent(); }));
}

TEST(DispatchQueueTest, SyncReturnsTheValueOrRethrows) {
  DispatchQueue queue("sync");
  EXPECT_EQ(queue.sync([] { return 41 + 1; }), 42);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(DispatchQueueTest, MainQueueIsTheBoundLoop) {
  boost::asio::io_context context;
  DispatchQueue::bindMain(context);
  EXPECT_TRUE(DispatchQueue::isMainThread());
  auto main = DispatchQueue::main();
  bool onMain = false;
  main.async([&] { onMain = main.isCurrent() && DispatchQueue::isMainThread(); });
  EXPECT_FALSE(main.isCurrent());
  context.run();
  EXPECT_TRUE(onMain);
  DispatchQueue::unbindMain();
  EXPECT_FALSE(DispatchQueue::hasMain());
}

TEST(DispatchQueueDeathTest, SyncOntoTheCurrentSerialQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested = [] {
    DispatchQueue queue("nested");
    queue.sync([&] { queue.sync([] {}); });
  };
  EXPECT_DEATH(nested(), "dispatch_sync called on queue already owned by current thread");
}

TEST(DispatchQueueDeathTest, PreconditionOffTheQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DispatchQueue("com.tolvane-m.q").preconditionOnQueue(),
               "Block was expected to execute on queue \\[com.tolvane-m.q\\]");
}

}  // namespace
