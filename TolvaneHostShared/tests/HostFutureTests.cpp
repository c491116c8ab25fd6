// Awaiting the library's polled futures on the task runtime: repeated polls,
// resumption on the awaiting task's executor, and cancellation, which never
// ends a wait before the library does. A stand-in table plays the library.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "BindingTesting.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHostShared/Coordinator.hpp"

namespace {

using namespace binding_testing;
using namespace tolvane;

// The library's side of the futures: polls are answered during the poll call
// from a list of answers, or else left waiting for the test to answer them.
struct FutureLibrary {
  std::mutex mutex;
  std::deque<std::int8_t> answersDuringPoll;
  std::vector<std::uint64_t> pollHandles;
  std::optional<std::pair<HostFutureContinuation, std::uint64_t>> waiting;
  std::atomic<int> completions{0};
  std::atomic<int> frees{0};
  std::function<void()> onSend;  // runs inside the send entry

  static FutureLibrary& shared() {
    static FutureLibrary library;
    return library;
  }

  void reset() {
    std::lock_guard lock(mutex);
    answersDuringPoll.clear();
    pollHandles.clear();
    waiting.reset();
    onSend = nullptr;
    completions = 0;
    frees = 0;
  }

  bool hasWaitingPoll() {
    std::lock_guard lock(mutex);
    return waiting.has_value();
  }

  // Answers the waiting poll on the calling thread.
  void answer(std::int8_t pollResult) {
    std::optional<std::pair<HostFutureContinuation, std::uint64_t>> poll;
    {
      std::lock_guard lock(mutex);
      poll.swap(waiting);
    }
    ASSERT_TRUE(poll.has_value());
    poll->first(poll->second, pollResult);
  }
};

// The serial queue the tests' tasks run on. Never destroyed: a finished
// task's state may let go of its copy of the queue's executor on a pool
// thread after the test has ended, and ThreadSanitizer cannot see Asio's
// fence-based reference counting order that against a release here.
const Dispatch::DispatchQueue& testQueue() {
  static const Foundation::NoDestructor<Dispatch::DispatchQueue> queue("com.tolvane.tests.host-future");
  return *queue;
}

const Bytes kReply = coding(CoordinatorSendResponse{Foundation::Data{0x7B, 0x7D}, std::nullopt});

HostFunctions futureFunctions() {
  auto functions = libraryHostFunctions();
  functions.coordinatorClone = [](std::uint64_t handle, HostCallStatus*) { return handle; };
  functions.coordinatorFree = [](std::uint64_t, HostCallStatus*) {};
  functions.coordinatorSend = [](std::uint64_t, HostBuffer a, HostBuffer b, HostBuffer c, HostBuffer d, HostBuffer e) {
    for (auto buffer : {a, b, c, d, e}) takeBuffer(buffer);
    if (FutureLibrary::shared().onSend) FutureLibrary::shared().onSend();
    return HostFuture{21};
  };
  functions.futurePollBuffer = [](HostFuture, HostFutureContinuation continuation, std::uint64_t handle) {
    auto& library = FutureLibrary::shared();
    std::optional<std::int8_t> answer;
    {
      std::lock_guard lock(library.mutex);
      library.pollHandles.push_back(handle);
      if (!library.answersDuringPoll.empty()) {
        answer = library.answersDuringPoll.front();
        library.answersDuringPoll.pop_front();
      } else {
        library.waiting.emplace(continuation, handle);
      }
    }
    if (answer) continuation(handle, *answer);
  };
  functions.futureCompleteBuffer = [](HostFuture, HostCallStatus*) -> HostBuffer {
    ++FutureLibrary::shared().completions;
    return lowerBytes(kReply);
  };
  functions.futureFreeBuffer = [](HostFuture) { ++FutureLibrary::shared().frees; };
  return functions;
}

class HostFutureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureBindingContract();
    original_ = hostFunctions();
    setHostFunctionsForTesting(futureFunctions());
    FutureLibrary::shared().reset();
    coordinator_.emplace(7);
  }
  void TearDown() override {
    coordinator_.reset();
    setHostFunctionsForTesting(original_);
    EXPECT_EQ(pendingHostFutureWaits(), 0u);
  }

  static Async<CoordinatorSendResponse> send(Coordinator& coordinator) {
    return coordinator.send(std::nullopt, "m", {}, std::nullopt, std::nullopt);
  }

  HostFunctions original_{};
  std::optional<Coordinator> coordinator_;  // lives only while the stand-in table is in place
};

// Any poll result but 0 means "not ready": poll again, with a new handle.
TEST_F(HostFutureTest, PollsUntilTheLibraryReportsReady) {
  const std::vector<std::deque<std::int8_t>> cases = {{0}, {1, 0}, {1, 1, 0}, {5, -1, 0}};
  for (const auto& answers : cases) {
    auto& library = FutureLibrary::shared();
    library.reset();
    library.answersDuringPoll = answers;
    EXPECT_EQ(run(send(*coordinator_)).data, (Foundation::Data{0x7B, 0x7D}));
    EXPECT_EQ(library.pollHandles.size(), answers.size());
    EXPECT_EQ(std::set<std::uint64_t>(library.pollHandles.begin(), library.pollHandles.end()).size(), answers.size());
    EXPECT_EQ(library.completions, 1);
    EXPECT_EQ(library.frees, 1);
  }
}

// The library answers on a thread of its own; the task goes on on its own
// executor (here a serial queue), not on the library's thread.
TEST_F(HostFutureTest, AnAnswerFromALibraryThreadResumesOnTheTasksExecutor) {
  const auto& queue = testQueue();
  auto coordinator = &*coordinator_;
  auto task = startTask(
      [coordinator, queue]() -> Async<std::thread::id> {
        co_await send(*coordinator);
        EXPECT_TRUE(queue.isCurrent());
        co_return std::this_thread::get_id();
      },
      TaskOptions{std::nullopt, std::nullopt, queue.executor()});
  ASSERT_TRUE(tolvane::testing::waitUntil([] { return FutureLibrary::shared().hasWaitingPoll(); }));
  std::thread libraryThread([] { FutureLibrary::shared().answer(0); });
  auto libraryThreadId = libraryThread.get_id();
  libraryThread.join();
  EXPECT_NE(tolvane::testing::waitForValue(task), libraryThreadId);
  EXPECT_EQ(FutureLibrary::shared().frees, 1);
}

// The driver waits for the library whatever the task's cancellation says,
// then completes and frees the future; the task ends with the reply.
TEST_F(HostFutureTest, CancellingTheAwaitingTaskDoesNotEndTheWait) {
  const auto& queue = testQueue();
  auto coordinator = &*coordinator_;
  auto task = startTask([coordinator]() -> Async<CoordinatorSendResponse> { co_return co_await send(*coordinator); },
                        TaskOptions{std::nullopt, std::nullopt, queue.executor()});
  auto& library = FutureLibrary::shared();
  ASSERT_TRUE(tolvane::testing::waitUntil([&] { return library.hasWaitingPoll(); }));
  task.cancel();
  queue.sync([] {});  // whatever the cancellation posted to the task has run
  EXPECT_FALSE(task.isFinished());
  EXPECT_EQ(library.frees, 0);
  EXPECT_EQ(pendingHostFutureWaits(), 1u);

  // Not ready yet: the cancelled task polls again.
  library.answer(1);
  ASSERT_TRUE(tolvane::testing::waitUntil([&] { return library.hasWaitingPoll(); }));
  library.answer(0);
  EXPECT_EQ(tolvane::testing::waitForValue(task).data, (Foundation::Data{0x7B, 0x7D}));
  EXPECT_TRUE(task.isCancelled());
  EXPECT_EQ(library.completions, 1);
  EXPECT_EQ(library.frees, 1);
}

// A coroutine outside the runtime, cancelled through Asio with
// throw-on-cancel on (Asio's default), is shielded while it waits.
TEST_F(HostFutureTest, AnAsioCancellationDoesNotEndTheWait) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  auto reply = boost::asio::co_spawn(io, send(*coordinator_),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  io.poll();
  auto& library = FutureLibrary::shared();
  ASSERT_TRUE(library.hasWaitingPoll());
  signal.emit(boost::asio::cancellation_type::all);
  io.poll();
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(library.frees, 0);

  library.answer(1);
  io.poll();
  ASSERT_TRUE(library.hasWaitingPoll());
  library.answer(0);
  io.run();
  EXPECT_EQ(reply.get().data, (Foundation::Data{0x7B, 0x7D}));
  EXPECT_EQ(library.frees, 1);
}

// A coroutine that Asio cancels between the library call and its first wait
// stops there, without polling, and the future it holds is still freed once.
TEST_F(HostFutureTest, AFutureIsFreedWhenItsCoroutineStopsBeforeTheFirstPoll) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  FutureLibrary::shared().onSend = [&signal] { signal.emit(boost::asio::cancellation_type::all); };
  auto coordinator = &*coordinator_;
  auto operation = [coordinator]() -> Async<CoordinatorSendResponse> {
    // One suspension first: Asio's own spawn code would otherwise throw the
    // cancellation past the handler when the coroutine never suspended.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    co_return co_await send(*coordinator);
  };
  auto reply = boost::asio::co_spawn(io, std::move(operation),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  io.run();
  EXPECT_THROW(reply.get(), boost::system::system_error);
  EXPECT_TRUE(FutureLibrary::shared().pollHandles.empty());
  EXPECT_EQ(FutureLibrary::shared().frees, 1);
}

}  // namespace
