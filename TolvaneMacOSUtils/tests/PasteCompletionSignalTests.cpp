#include "TolvaneMacOSUtils/PasteCompletionSignal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace tolvane {
namespace {

class PasteCompletionSignalTest : public ::testing::Test {
 protected:
  // Starts a wait on the main actor; it has run as far as it can once this
  // returns.
  Task<bool> startWaiting(const std::shared_ptr<PasteCompletionSignal>& signal) {
    auto task = MainActor::startTask([signal]() -> Async<bool> { co_return co_await signal->wait(); });
    loop_.poll();
    return task;
  }

  testing::DrivenMainLoop loop_;
};

TEST_F(PasteCompletionSignalTest, ASignalBeforeTheWaitIsKeptAndTheWaitReturnsAtOnce) {
  auto signal = std::make_shared<PasteCompletionSignal>();
  signal->signal();
  auto waiting = startWaiting(signal);
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_EQ(waiting.state()->storedValue(), true);
}

TEST_F(PasteCompletionSignalTest, ReadsOnManyThreadsAtOnceFireItOnceAndEndTheWait) {
  auto signal = std::make_shared<PasteCompletionSignal>();
  auto waiting = startWaiting(signal);
  EXPECT_FALSE(waiting.isFinished());
  EXPECT_FALSE(signal->didSignalPasteCompletion());

  std::atomic<bool> go{false};
  std::vector<std::thread> readers;
  for (int index = 0; index < 8; ++index) {
    readers.emplace_back([signal, &go] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      signal->signal();
    });
  }
  go.store(true, std::memory_order_release);
  for (auto& reader : readers) reader.join();

  loop_.poll();
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_EQ(waiting.state()->storedValue(), true);
  // The stream ended after its one value: a later wait finds the flag.
  auto again = startWaiting(signal);
  ASSERT_TRUE(again.isFinished());
  EXPECT_EQ(again.state()->storedValue(), true);
}

}  // namespace
}  // namespace tolvane
