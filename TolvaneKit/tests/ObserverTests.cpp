/*
 * Checks that a cancellation handle runs its action a single time, whether cancel() is called by
 * hand, raced from two threads or left to the destructor, and that observers forward values and
 * pass themselves to their cancel action. The racing tests line two threads up on a barrier before
 * both call cancel() on one shared object. The last tests cover boxes that compare and hash
 * through their content, and a weak box that loses its object once the last owner is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "TolvaneKit/Concurrency/Disposable.hpp"
#include "TolvaneKit/Concurrency/StreamObserver.hpp"
#include "TolvaneKit/Values/UnsafeSendable.hpp"

using namespace tolvane;

namespace {

TEST(DisposableTest, CancelRunsTheActionOnceAndDroppingACancelledOneDoesNothing) {
  int calls = 0;
  {
    auto disposable = std::make_shared<Disposable>([&] { ++calls; });
    EXPECT_FALSE(disposable->isCancelled());
    disposable->cancel();
    disposable->cancel();
    EXPECT_TRUE(disposable->isCancelled());
  }
  EXPECT_EQ(calls, 1);
  {
    // Nobody cancels this one by hand, so leaving the scope is what runs its action and takes
    // calls from 1 to 2.
    Disposable dropped([&] { ++calls; });
  }
  EXPECT_EQ(calls, 2);
}

TEST(DisposableTest, ActionMayReadTheHandleWithoutDeadlock) {
  std::optional<bool> seen;
  // The action needs the address of a handle that does not exist yet, so it captures this pointer
  // by reference and the pointer is filled in after construction. A handle that held a plain mutex
  // while running its action would block in isCancelled().
  Disposable* self = nullptr;
  Disposable reading([&] { seen = self->isCancelled(); });
  self = &reading;
  reading.cancel();
  EXPECT_EQ(seen, true);
}

TEST(DisposableTest, TwoThreadsCancellingAtOnceRunTheActionExactlyOnce) {
  // A single race may miss the overlap, so it is repeated, with a fresh handle and counter in each
  // round.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> calls{0};
    auto disposable = std::make_shared<Disposable>([&] { ++calls; });
    std::barrier start(2);
    auto cancel = [&] {
      start.arrive_and_wait();
      disposable->cancel();
    };
    std::thread first(cancel), second(cancel);
    first.join();
    second.join();
    ASSERT_EQ(calls.load(), 1);
  }
}

TEST(DisposableTest, ComparesByIdentity) {
  auto action = [] {};
  Disposable a(action), b(action);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a);
  // Taken before cancel() and compared after it: a handle kept in a hashed container would be lost
  // if its hash moved with its state.
  auto hash = a.hashValue();
  a.cancel();
  EXPECT_EQ(a.hashValue(), hash);
}

TEST(StreamObserverTest, ForwardsIntoTheStreamAndHandsItselfToItsActionOnce) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  std::atomic<int> calls{0};
  // Holds the address of the argument, so comparing it with observer.get() shows that the action
  // got the observer itself and not a copy.
  const StreamObserver<int>* received = nullptr;
  auto observer = std::make_shared<StreamObserver<int>>(continuation, [&](StreamObserver<int>& self) {
    ++calls;
    received = &self;
  });
  observer->forward(1);
  std::barrier start(2);
  auto cancel = [&] {
    start.arrive_and_wait();
    observer->cancel();
  };
  std::thread first(cancel), second(cancel);
  first.join();
  second.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(received, observer.get());
}

TEST(StreamObserverTest, ForwardAfterTheStreamEndedIsSilentAndDoesNotCancel) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  int calls = 0;
  StreamObserver<int> observer(continuation, [&](StreamObserver<int>&) { ++calls; });
  stream = AsyncStream<int>::makeStream().first;  // the consumer went away
  // The value has nowhere to go now. forward() has to accept that quietly, without treating it as
  // a cancellation.
  observer.forward(1);
  EXPECT_FALSE(observer.isCancelled());
  EXPECT_EQ(calls, 0);
}

TEST(SynchronousObserverTest, StillDeliversAfterCancellation) {
  std::vector<int> values;
  SynchronousObserver<int> observer([&](int value) { values.push_back(value); }, [](SynchronousObserver<int>&) {});
  observer.forward(1);
  observer.cancel();
  // cancel() sets the flag but does not cut off delivery, so 2 still reaches the vector.
  observer.forward(2);
  EXPECT_EQ(values, (std::vector<int>{1, 2}));
  EXPECT_TRUE(observer.isCancelled());
}

struct Point {
  int x;
  bool operator==(const Point&) const = default;
};

TEST(UnsafeSendableTest, BoxesCompareAndHashLikeTheirValues) {
  UnsafeSendable<std::string> a("x"), b("x");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<UnsafeSendable<std::string>>{}(a), std::hash<std::string>{}("x"));
  UnsafeSendable<Point> point(Point{3});
  EXPECT_EQ(point->x, 3);
}

TEST(UnsafeSendableTest, WeakBoxForgetsADestroyedObject) {
  auto object = std::make_shared<Point>(Point{1});
  // gone is built from a temporary owner, so its object is destroyed by the end of this statement,
  // while object keeps the one behind weak alive.
  UnsafeSendable<Point>::Weak weak(object), gone(std::make_shared<Point>(Point{1}));
  EXPECT_EQ(weak.get(&Point::x), 1);
  EXPECT_FALSE(weak == gone);  // one gone, one alive
  object.reset();
  EXPECT_EQ(weak.unwrapped(), nullptr);
  EXPECT_EQ(weak.get(&Point::x), std::nullopt);
  // Two boxes whose objects are gone compare equal, even though they once referred to different
  // objects.
  EXPECT_TRUE(weak == gone);
}

}  // namespace
