/*
 * Exercises dispatch queues through their public calls: order, knowing the current queue, targets,
 * a thread of its own, the main loop and the fatal misuses. Work goes in by `async`, and a final
 * `sync` on the same serial queue serves as the barrier after which the test reads what the items
 * wrote. The death tests run their misuse in a child process.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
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
  // Counts the items inside their body at the same moment; an item that finds it above 0 on entry
  // has overlapped another.
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  // Queued behind the 200 items, so its return means they have all run; `order` needs no lock
  // because the serial queue runs them one after another.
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
  // Covers the `async` path as well, where the caller does not wait and the promise brings the
  // answer back.
  queue.async([&] { asyncOnQueue.set_value(queue.isCurrent()); });
  EXPECT_TRUE(asyncOnQueue.get_future().get());
}

TEST(DispatchQueueTest, QueueTargetingAnotherCountsAsRunningOnBoth) {
  DispatchQueue target("target");
  DispatchQueue child("child", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::workItem, target);
  EXPECT_TRUE(child.sync([&] { return child.isCurrent() && target.isCurrent(); }));
  // The relation goes one way: work put straight on the target does not count as running on its
  // child.
  EXPECT_FALSE(target.sync([&] { return child.isCurrent(); }));
}

TEST(DispatchQueueTest, AQueueWithAThreadOfItsOwnRunsAllItsWorkOnThatThreadInOrder) {
  auto queue = DispatchQueue::withThreadOfItsOwn("own-thread", DispatchQoS::userInteractive);
  EXPECT_EQ(queue.label(), "own-thread");
  EXPECT_EQ(queue.qos(), DispatchQoS::userInteractive);
  EXPECT_TRUE(queue.isSerial());
  EXPECT_FALSE(queue.isCurrent());
  // Two queues that target it share its one thread, which is neither the
  // caller's nor a pool thread, and each keeps its own order.
  DispatchQueue first("first", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::inherit, queue);
  DispatchQueue second("second", DispatchQoS::default_, {}, DispatchQueue::AutoreleaseFrequency::inherit, queue);
  // Guards `threads`, which items of both queues append to, so that a failure to share one thread
  // would show up in the ids and not as a data race.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<int> firstOrder, secondOrder;
  for (int i = 0; i < 100; ++i) {
    first.async([&, i] {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      firstOrder.push_back(i);
    });
    second.async([&, i] {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      secondOrder.push_back(i);
    });
  }
  // Returns after the 100 items of `first`, and takes the thread's id from inside the queue for
  // the comparisons below.
  auto [id, onQueue, onFirst, onPool] = first.sync([&] {
    return std::tuple{std::this_thread::get_id(), queue.isCurrent(), first.isCurrent(),
                      DispatchQueue("pool").isCurrent()};
  });
  // A barrier of its own: the `sync` on `first` gives no promise about the items of `second`.
  second.sync([] {});
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(onQueue);
  EXPECT_TRUE(onFirst);
  EXPECT_FALSE(onPool);
  // 100 items from each of the two queues.
  ASSERT_EQ(threads.size(), 200u);
  EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [id = id](auto thread) { return thread == id; }));
  EXPECT_TRUE(std::is_sorted(firstOrder.begin(), firstOrder.end()));
  EXPECT_TRUE(std::is_sorted(secondOrder.begin(), secondOrder.end()));
  EXPECT_EQ(firstOrder.size(), 100u);
  EXPECT_EQ(secondOrder.size(), 100u);
  // Its own work, too, runs there; an error reaches the caller of sync.
  EXPECT_EQ(queue.sync([] { return std::this_thread::get_id(); }), id);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(DispatchQueueTest, SyncReturnsTheValueOrRethrows) {
  DispatchQueue queue("sync");
  EXPECT_EQ(queue.sync([] { return 41 + 1; }), 42);
  // The throw happens on a pool thread and must surface in the thread that called `sync`.
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(DispatchQueueTest, MainQueueIsTheBoundLoop) {
  boost::asio::io_context context;
  DispatchQueue::bindMain(context);
  EXPECT_TRUE(DispatchQueue::isMainThread());
  auto main = DispatchQueue::main();
  bool onMain = false;
  // Only queued here; it runs inside `context.run()` below, on this same thread.
  main.async([&] { onMain = main.isCurrent() && DispatchQueue::isMainThread(); });
  // False although this is the main thread, because the loop is not running yet.
  EXPECT_FALSE(main.isCurrent());
  // Returns by itself once the queued item is done, as nothing else keeps the loop busy.
  context.run();
  EXPECT_TRUE(onMain);
  // The binding is process-wide and `context` is local, so it must not be left behind for later
  // tests.
  DispatchQueue::unbindMain();
  EXPECT_FALSE(DispatchQueue::hasMain());
}

TEST(DispatchQueueDeathTest, SyncOntoTheCurrentSerialQueueStopsTheProcess) {
  // Runs the child as a fresh start of the test program. A plain fork copies only the calling
  // thread, so a pool created by an earlier test would have no threads in the child and the outer
  // `sync` would hang.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested = [] {
    DispatchQueue queue("nested");
    // The outer call marks the queue on the pool thread; the inner one finds that mark and stops
    // instead of waiting for itself.
    queue.sync([&] { queue.sync([] {}); });
  };
  EXPECT_DEATH(nested(), "dispatch_sync called on queue already owned by current thread");
}

TEST(DispatchQueueDeathTest, SyncOntoTheQueueWithAThreadOfItsOwnFromItselfStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested = [] {
    auto queue = DispatchQueue::withThreadOfItsOwn("nested-own");
    // Same misuse without a strand: here the item runs on the queue's own loop, and the check must
    // still recognise it.
    queue.sync([&] { queue.sync([] {}); });
  };
  EXPECT_DEATH(nested(), "dispatch_sync called on queue already owned by current thread");
}

TEST(DispatchQueueDeathTest, PreconditionOffTheQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, hence the escaped brackets around the label.
  EXPECT_DEATH(DispatchQueue("com.tolvane-m.q").preconditionOnQueue(),
               "Block was expected to execute on queue \\[com.tolvane-m.q\\]");
}

}  // namespace
