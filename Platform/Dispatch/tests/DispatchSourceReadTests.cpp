/*
 * Drives read sources with an eventfd on a main loop that the test polls by hand, so handlers run
 * on the test's own thread and only inside `poll`. Each test signals, polls and then compares the
 * number of runs. Cancellation is checked both for silence and for leaving the descriptor open.
 */
#include "Dispatch/DispatchSourceRead.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>

#include "Dispatch/DispatchQueue.hpp"

namespace {

using Dispatch::DispatchQueue;
using Dispatch::DispatchSourceRead;

// An eventfd the test owns, and the main loop its sources run on.
class DispatchSourceReadTest : public ::testing::Test {
 protected:
  DispatchSourceReadTest() { DispatchQueue::bindMain(context_); }
  ~DispatchSourceReadTest() override {
    // Lets the aborted wait of a cancelled source run while the main queue is still bound; its
    // callback holds the source until then.
    context_.poll();
    DispatchQueue::unbindMain();
    ::close(descriptor_);
  }
  void signal() {
    std::uint64_t one = 1;
    ASSERT_EQ(::write(descriptor_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  // One read takes the whole count and resets it to 0, so the descriptor stops being readable
  // however many signals came before. On an empty counter the non-blocking read fails at once
  // instead of hanging.
  void drain() {
    std::uint64_t count = 0;
    static_cast<void>(::read(descriptor_, &count, sizeof count));
  }
  void poll() {
    // A loop that ran out of work is stopped, and polling it again would do nothing without the
    // restart.
    context_.restart();
    context_.poll();
  }

  boost::asio::io_context context_;
  int descriptor_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

TEST_F(DispatchSourceReadTest, TheHandlerRunsOnItsQueueWhileTheDescriptorIsReadable) {
  auto source = DispatchSourceRead::make(descriptor_, DispatchQueue::main());
  int runs = 0;
  source->setEventHandler([&] {
    ++runs;
    EXPECT_TRUE(DispatchQueue::isMainThread());
    drain();
  });
  // Made suspended: nothing runs before `resume`.
  signal();
  poll();
  EXPECT_EQ(runs, 0);
  source->resume();
  // A repeated call must not start a second wait beside the first.
  source->resume();
  poll();
  EXPECT_EQ(runs, 1);
  // Drained: nothing until the next readiness.
  poll();
  EXPECT_EQ(runs, 1);
  signal();
  poll();
  EXPECT_EQ(runs, 2);
  // Ends the wait that was armed again after the last run; it would otherwise keep the source,
  // whose handler refers to locals of this test.
  source->cancel();
}

TEST_F(DispatchSourceReadTest, ACancelledSourceRunsNothingAndLeavesTheDescriptorOpen) {
  auto source = DispatchSourceRead::make(descriptor_, DispatchQueue::main());
  int runs = 0;
  source->setEventHandler([&] { ++runs; });
  source->resume();
  source->cancel();
  EXPECT_TRUE(source->isCancelled());
  signal();
  // Runs the aborted wait, whose callback returns on the error before it reaches a handler.
  poll();
  EXPECT_EQ(runs, 0);
  source->resume();
  poll();
  EXPECT_EQ(runs, 0);
  // The last reference, since the poll above has ended the wait's hold; the destructor therefore
  // runs before the descriptor is checked.
  source.reset();
  // The descriptor is still the test's.
  EXPECT_NE(::fcntl(descriptor_, F_GETFD), -1);
  drain();
}

TEST_F(DispatchSourceReadTest, TheHandlerMayCancelItsOwnSource) {
  auto source = DispatchSourceRead::make(descriptor_, DispatchQueue::main());
  int runs = 0;
  source->setEventHandler([&] {
    ++runs;
    // Clears the stored handler while it is running. The eventfd is deliberately not drained: it
    // stays readable, so a source that armed itself again would run a second time in the polls
    // below.
    source->cancel();
  });
  source->resume();
  signal();
  poll();
  poll();
  EXPECT_EQ(runs, 1);
  EXPECT_NE(::fcntl(descriptor_, F_GETFD), -1);
}

}  // namespace
