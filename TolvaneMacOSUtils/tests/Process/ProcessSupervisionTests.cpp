#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSTask.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Process/Process+Supervised.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
namespace kit = tolvane::testing;

namespace {

std::shared_ptr<Foundation::NSTask> shellTask(std::string script) {
  auto task = Foundation::NSTask::make();
  task->setExecutableURL(Foundation::URL::fileURL("/bin/sh"));
  task->setArguments({"-c", std::move(script)});
  return task;
}

// A factory whose answers a test scripts, call by call, and which records
// the reasons it was given and the processes it made. Its record is shared
// with the factory function, which a stopped supervisor may still call
// after the test has ended.
class ScriptedFactory {
 public:
  // Each answer is a shell script, or nothing for a failed start.
  explicit ScriptedFactory(std::vector<std::optional<std::string>> answers) : record_(std::make_shared<Record>()) {
    record_->answers = std::move(answers);
  }

  NSTask::Initializer initializer() const {
    return [record = record_](NSTask::InitializationReason reason) -> Async<std::shared_ptr<Foundation::NSTask>> {
      std::optional<std::string> answer;
      {
        std::lock_guard lock(record->mutex);
        record->reasons.push_back(reason);
        auto& answers = record->answers;
        if (!answers.empty()) {
          answer = answers.front();
          if (answers.size() > 1) answers.erase(answers.begin());
        }
      }
      if (!answer) throw Foundation::NSError("TestFactory", 1);
      auto task = shellTask(*answer);
      std::lock_guard lock(record->mutex);
      record->processes.push_back(task);
      co_return task;
    };
  }

  std::vector<NSTask::InitializationReason> reasons() const {
    std::lock_guard lock(record_->mutex);
    return record_->reasons;
  }
  std::size_t calls() const { return reasons().size(); }
  std::shared_ptr<Foundation::NSTask> process(std::size_t index) const {
    std::lock_guard lock(record_->mutex);
    return index < record_->processes.size() ? record_->processes[index] : nullptr;
  }

 private:
  struct Record {
    std::mutex mutex;
    std::vector<std::optional<std::string>> answers;
    std::vector<NSTask::InitializationReason> reasons;
    std::vector<std::shared_ptr<Foundation::NSTask>> processes;
  };
  std::shared_ptr<Record> record_;
};

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  void TearDown() override { NSTask::cancelSupervision(id_); }

  // Whether a log line holding `text` has been written.
  bool logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const auto& line) { return line.find(text) != std::string::npos; });
  }
  std::size_t count(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const auto& line) { return line.find(text) != std::string::npos; }));
  }
  // Passes the back-off sleep of `seconds`, checking that it is not shorter.
  void passBackoff(double seconds) {
    ASSERT_TRUE(clock_->waitForSleepers(1));
    auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    clock_->advance(delay - 1ms);
    EXPECT_EQ(clock_->sleeperCount(), 1U) << "the delay was shorter than " << seconds << " s";
    clock_->advance(1ms);
  }

  kit::LoggingScope logging_;
  std::shared_ptr<kit::ManualClock> clock_ = std::make_shared<kit::ManualClock>();
  // A name of each test's own, so that lines a stopped supervisor of an
  // earlier test logs late never count here.
  NSTask::Identifier id_{std::string("supervised-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const std::string& name() const { return id_.rawValue; }
};

TEST_F(SupervisionTest, AFactoryThatAlwaysFailsBacksOffThenGivesUp) {
  ScriptedFactory factory({std::nullopt});
  auto gaveUp = std::make_shared<kit::Event>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  NSTask::CrashLoopHandler onCrashLoop = [gaveUp, calls]() -> Async<void> {
    calls->fetch_add(1);
    gaveUp->notify();
    co_return;
  };
  NSTask::supervise(id_, factory.initializer(), onCrashLoop, clock_);
  for (double delay : {1.0, 2.0, 4.0, 8.0}) passBackoff(delay);
  ASSERT_TRUE(gaveUp->wait());
  EXPECT_EQ(calls->load(), 1);
  std::vector<NSTask::InitializationReason> expected{NSTask::Initial{}, NSTask::Restart{0}, NSTask::Restart{0},
                                                     NSTask::Restart{0}, NSTask::Restart{0}};
  EXPECT_EQ(factory.reasons(), expected);
  EXPECT_EQ(count("Failed to start or run process " + name()), 5U);
  EXPECT_TRUE(logged("Process " + name() + " crashed quickly (attempt 1). Applying backoff delay of 1 seconds"));
  EXPECT_TRUE(logged("Process " + name() + " crashed quickly (attempt 4). Applying backoff delay of 8 seconds"));
  EXPECT_TRUE(logged("Process " + name() + " crash-looped 5 times; giving up"));
  EXPECT_EQ(count("Restarting process " + name()), 4U);
  EXPECT_TRUE(NSTask::isSupervised(id_));
}

TEST_F(SupervisionTest, ALongRunStartsTheCountAgain) {
  // A failed start, a long run that the test ends after 6 s, then failures.
  ScriptedFactory factory({std::nullopt, "exec sleep 100", std::nullopt});
  NSTask::supervise(id_, factory.initializer(), std::nullopt, clock_);
  passBackoff(1.0);
  ASSERT_TRUE(kit::waitUntil([&] {
    auto process = factory.process(0);
    return process && process->isRunning() && logged("Started process " + name());
  }));
  clock_->advance(6s);
  factory.process(0)->terminate();
  // Restarted at once after the long run, then the back-off begins at 1 s.
  passBackoff(1.0);
  passBackoff(2.0);
  ASSERT_TRUE(kit::waitUntil([&] { return factory.calls() >= 5; }));
  auto reasons = factory.reasons();
  EXPECT_EQ(reasons[2], (NSTask::InitializationReason{NSTask::Restart{6}}));
  EXPECT_TRUE(logged("Process " + name() + " terminated with status: 15 after running for 6 seconds"));
}

TEST_F(SupervisionTest, StatusZeroEndsSupervision) {
  ScriptedFactory factory({"exit 0"});
  NSTask::supervise(id_, factory.initializer(), std::nullopt, clock_);
  ASSERT_TRUE(kit::waitUntil([&] { return logged("Process " + name() + " terminated normally after running for"); }));
  EXPECT_EQ(factory.calls(), 1U);
  EXPECT_EQ(clock_->sleeperCount(), 0U);
  EXPECT_FALSE(logged("Restarting process " + name()));
  EXPECT_TRUE(NSTask::isSupervised(id_));
}

TEST_F(SupervisionTest, AProcessThatEndsAtOnceIsAQuickCrash) {
  ScriptedFactory factory({"exit 1"});
  NSTask::supervise(id_, factory.initializer(), std::nullopt, clock_);
  passBackoff(1.0);
  ASSERT_TRUE(kit::waitUntil([&] { return factory.calls() >= 2; }));
  EXPECT_TRUE(logged("Process " + name() + " terminated with status: 1 after running for 0 seconds"));
}

TEST_F(SupervisionTest, SupervisingTheSameNameAgainStopsTheFirst) {
  ScriptedFactory first({"exec sleep 100"});
  NSTask::supervise(id_, first.initializer(), std::nullopt, clock_);
  ASSERT_TRUE(kit::waitUntil([&] {
    auto process = first.process(0);
    return process && process->isRunning() && logged("Started process " + name());
  }));
  ScriptedFactory second({"exit 0"});
  NSTask::supervise(id_, second.initializer(), std::nullopt, clock_);
  ASSERT_TRUE(kit::waitUntil([&] { return !first.process(0)->isRunning(); }));
  ASSERT_TRUE(kit::waitUntil([&] { return logged("Process " + name() + " terminated with status: 15"); }));
  ASSERT_TRUE(kit::waitUntil([&] { return logged("Process " + name() + " terminated normally"); }));
  EXPECT_EQ(first.calls(), 1U);
  EXPECT_EQ(second.calls(), 1U);
  EXPECT_EQ(clock_->sleeperCount(), 0U);
  EXPECT_TRUE(NSTask::isSupervised(id_));
}

TEST_F(SupervisionTest, CancellingDuringABackoffStartsNothingMore) {
  ScriptedFactory factory({std::nullopt});
  NSTask::supervise(id_, factory.initializer(), std::nullopt, clock_);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  NSTask::cancelSupervision(id_);
  EXPECT_FALSE(NSTask::isSupervised(id_));
  ASSERT_TRUE(kit::waitUntil([&] { return logged("Restarting process " + name()); }));
  EXPECT_EQ(factory.calls(), 1U);
  // Cancelling a name that is not supervised does nothing.
  NSTask::cancelSupervision(NSTask::Identifier("not-supervised"));
}

TEST(NSTaskTest, TheTerminationHandlerSeesHowTheChildEnded) {
  auto task = shellTask("exit 7");
  auto ended = std::make_shared<kit::Event>();
  auto status = std::make_shared<std::atomic<int>>(-1);
  task->setTerminationHandler([ended, status](const std::shared_ptr<Foundation::NSTask>& child) {
    status->store(child->terminationStatus());
    ended->notify();
  });
  task->launch();
  EXPECT_GT(task->processIdentifier(), 0);
  ASSERT_TRUE(ended->wait());
  EXPECT_EQ(status->load(), 7);
  EXPECT_FALSE(task->isRunning());
  EXPECT_EQ(task->terminationReason(), Foundation::NSTask::TerminationReason::exit);
}

// Children that end while others start: every end must still be heard,
// however the kernel hands out descriptor numbers between them.
TEST(NSTaskTest, EachOfManyShortChildrenIsSeenToEnd) {
  constexpr int kThreads = 4;
  constexpr int kChildrenPerThread = 150;
  std::atomic<int> unheard{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&unheard] {
      for (int child = 0; child < kChildrenPerThread; ++child) {
        auto task = shellTask("exit 0");
        auto ended = std::make_shared<kit::Event>();
        task->setTerminationHandler([ended](const std::shared_ptr<Foundation::NSTask>&) { ended->notify(); });
        task->launch();
        if (!ended->wait()) {
          unheard.fetch_add(1);
          task->terminate();
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unheard.load(), 0);
}

}  // namespace
