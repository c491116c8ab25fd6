/*
 * Checks the main-thread guard in its three cases: on the binding thread, on another thread and
 * with no loop bound.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"

using Dispatch::DispatchQueue;

TEST(MainThreadPreconditionTest, PassesOnTheThreadThatBoundTheMainLoop) {
  boost::asio::io_context context;
  DispatchQueue::bindMain(context);
  Dispatch::preconditionMainThread("NSWindow");
  // Leaves no binding to the now ending `context`, and keeps the unbound case below true in the
  // same process.
  DispatchQueue::unbindMain();
}

TEST(MainThreadPreconditionDeathTest, StopsOnAnotherThreadNamingWhatWasMisused) {
  EXPECT_DEATH(
      {
        boost::asio::io_context context;
        DispatchQueue::bindMain(context);
        std::thread([] { Dispatch::preconditionMainThread("NSWindow"); }).join();
      },
      "NSWindow must be used from the main thread only");
}

// Even the thread that started the process is refused, because only `bindMain` makes a thread the
// main one.
TEST(MainThreadPreconditionDeathTest, StopsWhenNoMainLoopIsBound) {
  EXPECT_DEATH(Dispatch::preconditionMainThread("The status item"),
               "The status item must be used from the main thread only");
}
