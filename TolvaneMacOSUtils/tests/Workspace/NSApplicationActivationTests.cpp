#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "Workspace/ActivationTestSupport.hpp"

namespace {

using activation_testing::ActivationServer;
using activation_testing::ActivationTest;
using tolvane::Async;
using tolvane::Duration;
using tolvane::Task;
using namespace std::chrono_literals;

enum class Operation { activate, activateWaitingDidBecomeActive };

std::string operationName(Operation operation) {
  return operation == Operation::activate ? "Activate" : "ActivateWaitingDidBecomeActive";
}

class ActivationOperationTest : public ActivationTest {
 protected:
  // Starts `operation` as a task of `executor` (the main actor when empty)
  // over the virtual continuous clock.
  Task<void> start(Operation operation, Duration timeout, std::optional<Duration> tolerance = 100ms,
                   boost::asio::any_io_executor executor = {}) {
    auto clock = time().continuous();
    auto body = [operation, timeout, tolerance, clock]() -> Async<void> {
      if (operation == Operation::activate) {
        co_await tolvane::NSApplication::activate(timeout, tolerance, clock);
      } else {
        co_await tolvane::NSApplication::activateWaitingDidBecomeActive(timeout, tolerance, clock);
      }
    };
    if (!executor) executor = tolvane::MainActor::executor();
    return tolvane::startTask(std::move(body), tolvane::TaskOptions{std::nullopt, std::nullopt, executor});
  }

  void becomeActive(ActivationServer& server) { server.deliver(AppKit::ApplicationActivationChanged{true}); }

  const tolvane::testing::ManualClock& manualClock() {
    return dynamic_cast<const tolvane::testing::ManualClock&>(*time().continuous());
  }
};

const std::vector<std::string> kFullRequest{"ActivateApplication", "YieldActivation", "ActivateApplication"};
const std::vector<std::string> kOneRequest{"ActivateApplication"};

struct OperationCase {
  Operation operation;
  // The requests made while already active, and before an answer.
  std::vector<std::string> whenActive;
  std::vector<std::string> beforeAnswer;
};

void PrintTo(const OperationCase& row, std::ostream* stream) { *stream << operationName(row.operation); }

class ActivationOperationsTest : public ActivationOperationTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(ActivationOperationsTest, AnActiveApplicationReturnsAtOnce) {
  becomeActive(*server_);
  auto task = start(GetParam().operation, 1s);
  runUntilDone(task);
  EXPECT_EQ(server_->names(), GetParam().whenActive);
  EXPECT_EQ(now(), 0s);
}

TEST_P(ActivationOperationsTest, ATimeOutThatIsNotPositiveFailsAfterTheFirstRequest) {
  for (auto timeout : {Duration(0), Duration(-1ms)}) {
    server_->clear();
    auto task = start(GetParam().operation, timeout);
    EXPECT_THROW(runUntilDone(task), tolvane::TimeoutError);
    EXPECT_EQ(server_->names(), kOneRequest);
  }
}

TEST_P(ActivationOperationsTest, TheDidBecomeActiveNotificationEndsTheWait) {
  auto task = start(GetParam().operation, 1s);
  runUntilIdle();
  ASSERT_FALSE(task.isFinished());
  EXPECT_EQ(server_->names(), GetParam().beforeAnswer);
  // The wait's tolerance is the caller's.
  EXPECT_EQ(manualClock().lastTolerance(), std::optional<Duration>(100ms));
  becomeActive(*server_);
  runUntilDone(task);
  EXPECT_EQ(now(), 0s);
  EXPECT_EQ(server_->names(), GetParam().beforeAnswer);
}

TEST_P(ActivationOperationsTest, AWindowServerThatAnswersTheRequestEndsTheWaitWithoutTime) {
  server_->answerActivation();
  auto task = start(GetParam().operation, 1s);
  runUntilDone(task);
  EXPECT_EQ(now(), 0s);
  EXPECT_TRUE(application()->isActive());
}

TEST_P(ActivationOperationsTest, NoActivationFailsWhenTheTimeOutElapses) {
  auto task = start(GetParam().operation, 1s);
  runFor(999ms);
  EXPECT_FALSE(task.isFinished());
  runFor(1ms);
  ASSERT_TRUE(task.isFinished());
  EXPECT_THROW(runUntilDone(task), tolvane::TimeoutError);
  EXPECT_EQ(server_->names(), GetParam().beforeAnswer);
}

TEST_P(ActivationOperationsTest, CancellingTheCallerEndsTheWaitWithCancellation) {
  auto task = start(GetParam().operation, 1s);
  runUntilIdle();
  task.cancel();
  EXPECT_THROW(runUntilDone(task), Foundation::CancellationError);
  EXPECT_EQ(now(), 0s);
}

TEST_P(ActivationOperationsTest, ACallerOffTheMainActorIsCarriedThere) {
  auto task = start(GetParam().operation, 1s, 100ms, tolvane::globalExecutor());
  ASSERT_TRUE(runUntil([&] { return server_->names() == GetParam().beforeAnswer; }, 0s));
  becomeActive(*server_);
  runUntilDone(task);
}

INSTANTIATE_TEST_SUITE_P(Operations, ActivationOperationsTest,
                         ::testing::Values(OperationCase{Operation::activate, kOneRequest, kFullRequest},
                                           OperationCase{Operation::activateWaitingDidBecomeActive, {}, kOneRequest}),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           return operationName(info.param.operation);
                         });

TEST_F(ActivationOperationTest, ActivateYieldsToTheCurrentProcess) {
  auto task = start(Operation::activate, 1s);
  runUntilIdle();
  auto activations = server_->sentOf<AppKit::ActivateApplication>();
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_TRUE(activations[0].second.ignoringOtherApps);
  EXPECT_TRUE(activations[1].second.ignoringOtherApps);
  auto yields = server_->sentOf<AppKit::YieldActivation>();
  ASSERT_EQ(yields.size(), 1u);
  EXPECT_EQ(yields[0].second.pid, ::getpid());
  task.cancel();
  EXPECT_THROW(runUntilDone(task), Foundation::CancellationError);
}

TEST_F(ActivationOperationTest, ActivateKeepsOnlyAWeakReferenceToTheApplicationWhileItWaits) {
  // The application is replaced right after the first request: the old one
  // goes away, so the wait asks it nothing more and the new one's
  // activation ends the wait.
  auto replacement = std::make_shared<ActivationServer>(time().continuous());
  bool replaced = false;
  server_->setOnSend([&](const AppKit::WindowServerMessage&) {
    if (std::exchange(replaced, true)) return;
    AppKit::NSApplication::install(replacement);
  });
  std::weak_ptr<AppKit::NSApplication> original = application();
  auto task = start(Operation::activate, 1s);
  runUntilIdle();
  ASSERT_FALSE(task.isFinished());
  EXPECT_TRUE(original.expired());
  EXPECT_EQ(server_->names(), kOneRequest);
  EXPECT_TRUE(replacement->names().empty());
  becomeActive(*replacement);
  runUntilDone(task);
  EXPECT_EQ(now(), 0s);
  server_->setOnSend(nullptr);
}

}  // namespace
