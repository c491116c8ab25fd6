#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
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

// Its work, and the work of queues that target it, runs on one thread that
// is neither the caller's nor a pool thread, each queue's in order.
TEST(DispatchQueueTest, AQueueWithAThreadOfItsOwnRunsItsWorkAndItsTargetsThere) {
  auto own = DispatchQueue::withThreadOfItsOwn("own thread");
  EXPECT_EQ(own.label(), "own thread");
  EXPECT_TRUE(own.isSerial());
  DispatchQueue first("first", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::inherit, own);
  DispatchQueue second("second", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::inherit, own);
  DispatchQueue pooled("pooled");
  const auto pool = pooled.sync([] { return std::this_thread::get_id(); });

  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<int> firstOrder;
  std::vector<int> secondOrder;
  bool everyJobOnOwn = true;
  for (int i = 0; i < 100; ++i) {
    auto& queue = i % 2 == 0 ? first : second;
    auto& order = i % 2 == 0 ? firstOrder : secondOrder;
    queue.async([&, i] {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      everyJobOnOwn = everyJobOnOwn && own.isCurrent();
      order.push_back(i);
    });
  }
  first.sync([] {});
  second.sync([] {});
  std::lock_guard lock(mutex);
  ASSERT_EQ(threads.size(), 1U);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_NE(*threads.begin(), pool);
  EXPECT_TRUE(everyJobOnOwn);
  EXPECT_FALSE(own.isCurrent());
  ASSERT_EQ(firstOrder.size(), 50U);
  ASSERT_EQ(secondOrder.size(), 50U);
  EXPECT_TRUE(std::is_sorted(firstOrder.begin(), firstOrder.end()));
  EXPECT_TRUE(std::is_sorted(secondOrder.begin(), secondOrder.end()));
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
