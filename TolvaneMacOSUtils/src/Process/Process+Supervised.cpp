#include "TolvaneMacOSUtils/Process/Process+Supervised.hpp"

#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::NSTask {

namespace {

constexpr double kCrashThreshold = 5.0;
constexpr int kMaxConsecutiveQuickCrashes = 5;

const Log::Domains::DesktopUtils kSupervisedDomain;

Log::Message text(std::string_view literal) { return Log::Message(literal); }

// One supervisor. Its run loop is one task on a strand of its own, so the
// factory, the waits and `onCrashLoop` run one at a time; only `stop()`
// comes from other threads, and it touches the task handle and the latest
// process under `mutex_`.
class Supervised : public std::enable_shared_from_this<Supervised> {
 public:
  Supervised(Identifier identifier, Initializer initializer, std::optional<CrashLoopHandler> onCrashLoop,
             std::shared_ptr<const Clock> clock)
      : identifier_(std::move(identifier)),
        initializer_(std::move(initializer)),
        onCrashLoop_(std::move(onCrashLoop)),
        clock_(std::move(clock)),
        strand_(boost::asio::make_strand(globalExecutor())) {}

  void start() {
    std::lock_guard lock(mutex_);
    if (task_) return;
    std::weak_ptr<Supervised> weak = weak_from_this();
    task_ = startTask(
        [weak]() -> Async<void> {
          auto self = weak.lock();
          if (self) co_await self->supervise();
        },
        TaskOptions{"supervise " + identifier_.rawValue, std::nullopt, strand_});
  }

  void stop() {
    std::optional<Task<void>> task;
    std::shared_ptr<Foundation::NSTask> process;
    {
      std::lock_guard lock(mutex_);
      task = task_;
      process = process_;
    }
    if (task) task->cancel();
    if (process) process->terminate();
  }

 private:
  Async<void> supervise() {
    InitializationReason reason = Initial{};
    for (;;) {
      auto failure = co_await runOnce(reason);
      if (!failure) co_return;
      if (CurrentTask::isCancelled()) co_return;
      double duration = *failure;
      if (duration >= kCrashThreshold) {
        consecutiveQuickCrashes_ = 0;
        backoffDelay_ = 1.0;
        Log::logger::info(kSupervisedDomain, text("Restarting process ") += identifier_.rawValue);
        reason = Restart{duration};
        continue;
      }
      ++consecutiveQuickCrashes_;
      if (consecutiveQuickCrashes_ >= kMaxConsecutiveQuickCrashes) {
        auto message = text("Process ") += identifier_.rawValue;
        message += " crash-looped ";
        message += Log::Message::from(static_cast<std::int64_t>(consecutiveQuickCrashes_));
        message += " times; giving up";
        Log::logger::error(kSupervisedDomain, std::move(message));
        if (onCrashLoop_) co_await (*onCrashLoop_)();
        co_return;
      }
      auto message = text("Process ") += identifier_.rawValue;
      message += " crashed quickly (attempt ";
      message += Log::Message::from(static_cast<std::int64_t>(consecutiveQuickCrashes_));
      message += "). Applying backoff delay of ";
      message += Log::Message::from(backoffDelay_);
      message += " seconds";
      Log::logger::info(kSupervisedDomain, std::move(message));
      try {
        co_await clock_->sleep(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(backoffDelay_)));
      } catch (const Foundation::CancellationError&) {
        // An interrupted sleep is not an error: the next run stops at once.
      }
      backoffDelay_ *= 2;
      Log::logger::info(kSupervisedDomain, text("Restarting process ") += identifier_.rawValue);
      reason = Restart{duration};
    }
  }

  // Runs one process; returns the duration of a failed run (0 for a failed
  // start), nothing when supervision ends (status 0 or cancelled).
  Async<std::optional<double>> runOnce(InitializationReason reason) {
    if (CurrentTask::isCancelled()) co_return std::nullopt;
    std::shared_ptr<Foundation::NSTask> process;
    Foundation::AnyError failure;
    try {
      process = co_await initializer_(reason);
    } catch (...) {
      failure = Foundation::currentError();
    }
    if (!failure && !process) failure = std::make_shared<Foundation::CancellationError>();
    if (failure) {
      logFailedStart(failure);
      co_return 0.0;
    }
    {
      std::lock_guard lock(mutex_);
      process_ = process;
    }
    auto start = clock_->now();
    try {
      process->launch();
    } catch (...) {
      logFailedStart(Foundation::currentError());
      co_return 0.0;
    }
    Log::logger::info(kSupervisedDomain, text("Started process ") += identifier_.rawValue);
    auto status = co_await terminationStatus(process);
    double duration = std::chrono::duration<double>(clock_->now() - start).count();
    if (status != 0) {
      auto message = text("Process ") += identifier_.rawValue;
      message += " terminated with status: ";
      message += Log::Message::from(static_cast<std::int64_t>(status));
      message += " after running for ";
      message += Log::Message::from(duration);
      message += " seconds";
      Log::logger::error(kSupervisedDomain, std::move(message));
      co_return duration;
    }
    auto message = text("Process ") += identifier_.rawValue;
    message += " terminated normally after running for ";
    message += Log::Message::from(duration);
    message += " seconds";
    Log::logger::info(kSupervisedDomain, std::move(message));
    co_return std::nullopt;
  }

  void logFailedStart(Foundation::AnyError error) {
    Log::logger::error(kSupervisedDomain, text("Failed to start or run process ") += identifier_.rawValue,
                       std::move(error));
  }

  // Waits for the process's status, keeping a termination handler the
  // factory installed (it is called first). A process that has already
  // ended completes the wait at once. Cancellation asks it to terminate,
  // once. No time limit: a supervised process may run for as long as it
  // likes.
  static Async<std::int32_t> terminationStatus(std::shared_ptr<Foundation::NSTask> process) {
    auto wait = [process]() -> Async<std::int32_t> {
      co_return co_await withCheckedContinuation<std::int32_t>(
          "terminationStatus()", [&process](Continuation<std::int32_t> continuation) {
            auto task = process;
            auto completed = std::make_shared<std::atomic<bool>>(false);
            auto previous = task->terminationHandler();
            task->setTerminationHandler(
                [previous, continuation, completed](const std::shared_ptr<Foundation::NSTask>& ended) {
                  if (previous) previous(ended);
                  if (!completed->exchange(true)) continuation.resume(ended->terminationStatus());
                });
            if (!task->isRunning() && !completed->exchange(true)) continuation.resume(task->terminationStatus());
          });
    };
    auto onCancel = [process] { process->terminate(); };
    co_return co_await withTaskCancellationHandler(std::move(wait), std::move(onCancel));
  }

  Identifier identifier_;
  Initializer initializer_;
  std::optional<CrashLoopHandler> onCrashLoop_;
  std::shared_ptr<const Clock> clock_;
  boost::asio::any_io_executor strand_;
  std::mutex mutex_;
  std::optional<Task<void>> task_;
  std::shared_ptr<Foundation::NSTask> process_;
  // On the supervisor's task only.
  double backoffDelay_ = 1.0;
  int consecutiveQuickCrashes_ = 0;
};

// The process-wide table; never destroyed, as supervisors may still run
// while statics are torn down.
struct Table {
  std::mutex mutex;
  std::unordered_map<Identifier, std::shared_ptr<Supervised>> supervisors;
};

Table& table() {
  static Foundation::NoDestructor<Table> shared;
  return *shared;
}

}  // namespace

void supervise(Identifier id, Initializer initializer, std::optional<CrashLoopHandler> onCrashLoop,
               std::shared_ptr<const Clock> clock) {
  if (!clock) clock = continuousClock();
  auto supervisor = std::make_shared<Supervised>(id, std::move(initializer), std::move(onCrashLoop), std::move(clock));
  std::shared_ptr<Supervised> replaced;
  {
    std::lock_guard lock(table().mutex);
    auto& entry = table().supervisors[id];
    replaced = std::exchange(entry, supervisor);
  }
  if (replaced) replaced->stop();
  std::weak_ptr<Supervised> weak = supervisor;
  // Stopped by nobody: it only starts the supervisor, which `stop()` ends.
  startTask([weak]() -> Async<void> {
    if (auto supervisor = weak.lock()) supervisor->start();
    co_return;
  });
}

void cancelSupervision(const Identifier& id) {
  std::shared_ptr<Supervised> removed;
  {
    std::lock_guard lock(table().mutex);
    auto found = table().supervisors.find(id);
    if (found == table().supervisors.end()) return;
    removed = std::move(found->second);
    table().supervisors.erase(found);
  }
  removed->stop();
}

bool isSupervised(const Identifier& id) {
  std::lock_guard lock(table().mutex);
  return table().supervisors.contains(id);
}

}  // namespace tolvane::NSTask
