/*
 * Checks a success-or-error result: telling the cases apart, running callbacks by case, turning
 * one case into the other in place, and capturing a thrown error. The tests for turning a result
 * call the same function again on the converted result, to show that the callback is then skipped
 * and the content kept. A small error type carries a text that the tests read back to see which
 * error arrived.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Values/Result.hpp"

using namespace tolvane;

namespace {

// The reason is returned as errorDescription(), and the tests read it back through
// localizedDescription() once the error is wrapped in an AnyError.
class TestError : public Foundation::ErrorBase<TestError> {
 public:
  explicit TestError(std::string reason = "broken") : reason_(std::move(reason)) {}
  std::string typeName() const override { return "TolvaneKitTests.TestError"; }
  std::optional<std::string> errorDescription() const override { return reason_; }

 private:
  std::string reason_;
};

TEST(ResultTest, TellsSuccessFromFailure) {
  auto success = Result<int>::success(3);
  auto failure = Result<int>::failure(TestError());
  EXPECT_TRUE(success.isSuccess());
  EXPECT_FALSE(success.isFailure());
  EXPECT_TRUE(failure.isFailure());
  EXPECT_EQ(success.get(), 3);
  // A success answers error() with null. On a failure, get() throws the stored error with its own
  // type, so a handler for TestError matches.
  EXPECT_EQ(success.error(), nullptr);
  EXPECT_THROW(failure.get(), TestError);
  EXPECT_TRUE(Result<void>::success().isSuccess());
}

TEST(ResultTest, OnSuccessAndOnFailureRunByCase) {
  std::vector<std::string> calls;
  auto success = Result<int>::success(3);
  // The handlers can be chained because onSuccess() gives back something that onFailure() can be
  // called on, and just the one that fits the case runs.
  success.onSuccess([&](int v) { calls.push_back("success " + std::to_string(v)); })
      .onFailure([&](const Foundation::AnyError&) { calls.push_back("failure"); });
  Result<int>::failure(TestError("x"))
      .onSuccess([&](int) { calls.push_back("success"); })
      .onFailure([&](const Foundation::AnyError& e) { calls.push_back("failure " + e->localizedDescription()); });
  // There is no value to pass with void, so the callback takes no argument.
  Result<void>::success().onSuccess([&] { calls.push_back("void"); });
  EXPECT_EQ(calls, (std::vector<std::string>{"success 3", "failure x", "void"}));
}

TEST(ResultTest, UnconditionallyFailTurnsOnlyASuccess) {
  auto result = Result<std::string>::success("value");
  // The callback receives the old value and builds the error from it: "value" becomes "from
  // value".
  result.unconditionallyFail([](std::string value) { return TestError("from " + value); });
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->localizedDescription(), "from value");
  // Kept for comparison after the second call, since a result that is already a failure must hold
  // on to the error it has.
  Foundation::AnyError before = result.error();
  bool ran = false;
  result.unconditionallyFail([&](std::string) {
    ran = true;
    return TestError();
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.error(), before);
}

TEST(ResultTest, UnconditionallySucceedTurnsOnlyAFailure) {
  auto result = Result<int>::failure(TestError());
  result.unconditionallySucceed([](const Foundation::AnyError&) { return 9; });
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.get(), 9);
  bool ran = false;
  result.unconditionallySucceed([&](const Foundation::AnyError&) {
    ran = true;
    return 0;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.get(), 9);
}

TEST(ResultTest, CatchingCapturesTheThrownError) {
  // The return type is written out because a lambda that just throws would otherwise be deduced as
  // returning void.
  auto failure = Result<int>::catching([]() -> int { throw TestError("caught"); });
  ASSERT_TRUE(failure.isFailure());
  // The cast succeeds only if the concrete type survived being caught and stored as an AnyError.
  EXPECT_NE(dynamic_cast<const TestError*>(failure.error().get()), nullptr);
  EXPECT_EQ(Result<int>::catching([] { return 4; }).get(), 4);
  EXPECT_TRUE(Result<void>::catching([] {}).isSuccess());
}

TEST(ResultDeathTest, AFailureWithoutAnErrorStopsTheProcess) {
  // A default-made AnyError holds no error. The process stops when such a result is made, not
  // later when someone reads the missing error.
  EXPECT_DEATH(Result<int>::failure(Foundation::AnyError()), "A failure result needs an error");
}

}  // namespace
