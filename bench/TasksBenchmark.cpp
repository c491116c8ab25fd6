// The task runtime's costs beside the plain Asio equivalents, in one run:
// spawning and awaiting a task, one stream element from a producer thread to
// a consuming task, and a time-out around an operation that ends at once and
// around one that suspends once. Both sides run on the shared thread pool
// (the runtime's drivers are runtime tasks, the plain ones `co_spawn`s on the
// pool's executor). The time-outs measure the CPU time of the whole process,
// pool included. The ratios to the baselines come last.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Ratios.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

namespace asio = boost::asio;
using namespace tolvane;

namespace {

constexpr int kBatch = 1000;

asio::any_io_executor pool() { return Dispatch::sharedThreadPool().get_executor(); }

// Runs `driver` as a runtime task and waits for it.
template <class F>
void runTask(F driver) {
  std::promise<void> done;
  auto task = startTask(std::move(driver));
  task.state()->whenFinished([&done] { done.set_value(); });
  done.get_future().wait();
}

// Runs `driver` with plain `co_spawn` and waits for it.
template <class F>
void runPlain(F driver) {
  asio::co_spawn(pool(), driver(), asio::use_future).get();
}

Async<int> immediateValue() { co_return 1; }

void BM_TaskSpawnAndAwait(benchmark::State& state) {
  for (auto _ : state) {
    runTask([]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        auto task = startTask(immediateValue);
        benchmark::DoNotOptimize(co_await task.value());
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TaskSpawnAndAwait)->UseRealTime();

void BM_AsioCoSpawnAndAwait(benchmark::State& state) {
  for (auto _ : state) {
    runPlain([]() -> Async<void> {
      auto executor = co_await asio::this_coro::executor;
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(co_await asio::co_spawn(executor, immediateValue(), asio::use_awaitable));
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioCoSpawnAndAwait)->UseRealTime();

// Plain Asio with the start posted, as the runtime's starts are (the
// child's code runs in a later job, never inside `co_spawn`). Requiring
// `blocking.never` of the spawn executor is not enough for that: the
// entry's `dispatch` prefers `blocking.possibly` again and runs inline. So
// the child's first step is the posted hop.
Async<int> postedImmediateValue() {
  co_await asio::post(asio::use_awaitable);
  co_return 1;
}

void BM_AsioPostedCoSpawnAndAwait(benchmark::State& state) {
  for (auto _ : state) {
    runPlain([]() -> Async<void> {
      auto executor = co_await asio::this_coro::executor;
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(co_await asio::co_spawn(executor, postedImmediateValue(), asio::use_awaitable));
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioPostedCoSpawnAndAwait)->UseRealTime();

void BM_StreamElementAcrossThreads(benchmark::State& state) {
  for (auto _ : state) {
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    std::thread producer([continuation = continuation] {
      for (int i = 0; i < kBatch; ++i) continuation.yield(i);
      continuation.finish();
    });
    runTask([stream = stream]() -> Async<void> {
      while (auto element = co_await stream.next()) benchmark::DoNotOptimize(*element);
    });
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StreamElementAcrossThreads)->UseRealTime();

void BM_AsioConcurrentChannelAcrossThreads(benchmark::State& state) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, int)>;
  for (auto _ : state) {
    auto channel = std::make_shared<Channel>(pool(), kBatch);
    std::thread producer([channel] {
      for (int i = 0; i < kBatch; ++i) {
        while (!channel->try_send(boost::system::error_code(), i)) std::this_thread::yield();
      }
    });
    runPlain([channel]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(co_await channel->async_receive(asio::use_awaitable));
    });
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioConcurrentChannelAcrossThreads)->UseRealTime();

void BM_TaskTimeoutAroundImmediateOperation(benchmark::State& state) {
  auto clock = continuousClock();
  for (auto _ : state) {
    runTask([clock]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(
            co_await withTaskTimeout(std::chrono::seconds(10), std::nullopt, clock, immediateValue));
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TaskTimeoutAroundImmediateOperation)->MeasureProcessCPUTime()->UseRealTime();

// The plain race: the operation and a timer in one parallel group.
void BM_AsioParallelGroupTimeout(benchmark::State& state) {
  for (auto _ : state) {
    runPlain([]() -> Async<void> {
      auto executor = co_await asio::this_coro::executor;
      for (int i = 0; i < kBatch; ++i) {
        asio::steady_timer timer(executor, std::chrono::seconds(10));
        auto group = asio::experimental::make_parallel_group(asio::co_spawn(executor, immediateValue(), asio::deferred),
                                                             timer.async_wait(asio::deferred));
        auto [order, error, value, timerError] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        benchmark::DoNotOptimize(value);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioParallelGroupTimeout)->MeasureProcessCPUTime()->UseRealTime();

// An operation that suspends once (a posted hop) before its value: the
// runtime's timer child is then armed and cancelled, as in the plain group.
Async<int> suspendingValue() {
  co_await asio::post(asio::use_awaitable);
  co_return 1;
}

void BM_TaskTimeoutAroundSuspendingOperation(benchmark::State& state) {
  auto clock = continuousClock();
  for (auto _ : state) {
    runTask([clock]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(
            co_await withTaskTimeout(std::chrono::seconds(10), std::nullopt, clock, suspendingValue));
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TaskTimeoutAroundSuspendingOperation)->MeasureProcessCPUTime()->UseRealTime();

void BM_AsioParallelGroupTimeoutSuspending(benchmark::State& state) {
  for (auto _ : state) {
    runPlain([]() -> Async<void> {
      auto executor = co_await asio::this_coro::executor;
      for (int i = 0; i < kBatch; ++i) {
        asio::steady_timer timer(executor, std::chrono::seconds(10));
        auto group = asio::experimental::make_parallel_group(
            asio::co_spawn(executor, suspendingValue(), asio::deferred), timer.async_wait(asio::deferred));
        auto [order, error, value, timerError] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        benchmark::DoNotOptimize(value);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioParallelGroupTimeoutSuspending)->MeasureProcessCPUTime()->UseRealTime();

// A batch of work items on a serial queue, the last one telling the waiter;
// beside the same posts to a plain strand on the pool. The queue's items
// carry the runtime's bookkeeping (the queue marker and the count of
// posted-but-unfinished work).
void BM_DispatchQueueAsync(benchmark::State& state) {
  Dispatch::DispatchQueue queue("com.tolvane.bench.tasks");
  for (auto _ : state) {
    std::promise<void> done;
    int counter = 0;
    for (int i = 0; i < kBatch; ++i) {
      queue.async([&counter, &done] {
        if (++counter == kBatch) done.set_value();
      });
    }
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DispatchQueueAsync)->UseRealTime();

void BM_AsioStrandPost(benchmark::State& state) {
  auto strand = asio::make_strand(pool());
  for (auto _ : state) {
    std::promise<void> done;
    int counter = 0;
    for (int i = 0; i < kBatch; ++i) {
      asio::post(strand, [&counter, &done] {
        if (++counter == kBatch) done.set_value();
      });
    }
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioStrandPost)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"spawn and await, beside a posted co_spawn", "BM_TaskSpawnAndAwait/real_time",
           "BM_AsioPostedCoSpawnAndAwait/real_time"},
          {"serial queue work item, beside a post to a strand", "BM_DispatchQueueAsync/real_time",
           "BM_AsioStrandPost/real_time"},
          {"stream element across threads, beside a concurrent channel", "BM_StreamElementAcrossThreads/real_time",
           "BM_AsioConcurrentChannelAcrossThreads/real_time"},
          {"withTaskTimeout, operation that ends at once",
           "BM_TaskTimeoutAroundImmediateOperation/process_time/real_time",
           "BM_AsioParallelGroupTimeout/process_time/real_time"},
          {"withTaskTimeout, operation that suspends once",
           "BM_TaskTimeoutAroundSuspendingOperation/process_time/real_time",
           "BM_AsioParallelGroupTimeoutSuspending/process_time/real_time", 1.3},
      });
}
