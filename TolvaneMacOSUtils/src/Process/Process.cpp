#include "TolvaneMacOSUtils/Process/Process.hpp"

#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSPipe.hpp"
#include "Foundation/POSIXError.hpp"
#include "QualityOfService.hpp"
#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::NSTask {

namespace {

// The three things a run waits for.
enum class Operation : std::uint8_t { handleTermination, readOutput, readError };

std::string_view text(Operation operation) {
  switch (operation) {
    case Operation::handleTermination:
      return "Termination";
    case Operation::readOutput:
      return "Output";
    case Operation::readError:
      return "Error";
  }
  return "";
}

// One run: the child, its serial queue and what it has collected. Every
// field below `queue` changes only on the queue, except the start marks made
// before anything is queued. The waiting run holds it strongly; handlers and
// queued work hold it weakly.
class State : public std::enable_shared_from_this<State> {
 public:
  explicit State(QualityOfServiceClass qos)
      : process(Foundation::NSTask::make()),
        queue(Log::currentBundleIdentifier() + ".subprocess.queue", dispatchQoS(qos),
              Dispatch::DispatchQueue::Attributes::serial(), Dispatch::DispatchQueue::AutoreleaseFrequency::workItem) {}

  std::shared_ptr<Foundation::NSTask> process;
  Dispatch::DispatchQueue queue;
  std::shared_ptr<Foundation::NSPipe> outputPipe;
  std::shared_ptr<Foundation::NSPipe> errorPipe;
  Foundation::Data outputData;
  Foundation::Data errorData;
  std::vector<Foundation::AnyError> recordedErrors;
  enum class Status : std::uint8_t { unstarted, running, finished } status = Status::unstarted;
  std::optional<Continuation<Outcome>> continuation;
  std::set<Operation> ongoingOperations;

  void unsafeStart(Operation operation) {
    if (!ongoingOperations.insert(operation).second) {
      Log::logger::warning(
          Log::Domains::Foundation{}, "Process started operation more than once", nullptr, false,
          [operation](Log::MessageEvent& event) { event.metadata().set("Operation", std::string(text(operation))); });
    }
  }

  // Stops `operation` on the queue: inline when already there, else queued.
  void stop(Operation operation) {
    if (queue.isCurrent()) {
      queue.preconditionOnQueue();
      unsafeStop({operation});
      return;
    }
    queue.async([weak = weak_from_this(), operation] {
      if (auto state = weak.lock()) state->unsafeStop({operation});
    });
  }

  void unsafeStop(std::initializer_list<Operation> operations,
                  Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
    for (auto operation : operations) {
      if (ongoingOperations.erase(operation) == 0) {
        Log::logger::warning(
            Log::Domains::Foundation{}, "Process stop unexistent operation", nullptr, false,
            [operation](Log::MessageEvent& event) { event.metadata().set("Operation", std::string(text(operation))); });
      }
    }
    if (!ongoingOperations.empty() || status != Status::running) return;
    status = Status::finished;
    auto waiting = std::move(*continuation);
    continuation.reset();
    if (!recordedErrors.empty()) {
      waiting.resumeThrowing(*recordedErrors.front());
    } else if (!process->isRunning() && process->terminationStatus() != 0) {
      waiting.resumeThrowing(Error(
          NonZeroTermination{process->terminationStatus(), static_cast<std::int64_t>(process->terminationReason())},
          outputData, errorData, nullptr, Foundation::Date::now(), location));
    } else {
      waiting.resume(Outcome(outputData, errorData));
    }
  }

  // Reads one stream on the descriptor thread and hands each chunk, and
  // then its end or failure, to the queue in order.
  void startReading(const std::shared_ptr<Foundation::NSPipe>& pipe, bool output) {
    pipe->fileHandleForReading()->setReadabilityHandler(
        [weak = weak_from_this(), output](const std::shared_ptr<Foundation::NSFileHandle>& handle) {
          Foundation::Data chunk;
          int error = 0;
          try {
            chunk = handle->availableData();
          } catch (const Foundation::NSError& failure) {
            error = static_cast<int>(failure.code());
          }
          bool done = chunk.empty() || error != 0;
          // The end was reached: no more calls, the queue closes the handle.
          if (done) handle->setReadabilityHandler(nullptr);
          auto state = weak.lock();
          if (!state) return;
          state->queue.async([weak, output, done, chunk = std::move(chunk), error] {
            if (auto state = weak.lock()) state->handleRead(output, done, chunk, error);
          });
        });
  }

  void handleRead(bool output, bool done, const Foundation::Data& chunk, int error) {
    (output ? outputData : errorData).append(chunk);
    if (!done && error == 0) return;
    closeChannel(output);
    if (error != 0 && status != Status::finished) {
      Stage stage = output ? Stage(StandardOutputFailed{}) : Stage(StandardErrorFailed{});
      recordedErrors.push_back(std::make_shared<Error>(
          stage, outputData, errorData, std::make_shared<Foundation::NSError>(Foundation::posixError(error))));
    }
    unsafeStop({output ? Operation::readOutput : Operation::readError});
  }

  // Closes a stream's reading end; a failed close is only logged.
  void closeChannel(bool output) {
    const auto& pipe = output ? outputPipe : errorPipe;
    const auto& handle = pipe->fileHandleForReading();
    handle->setReadabilityHandler(nullptr);
    try {
      handle->close();
    } catch (const Foundation::NSError& failure) {
      Log::logger::warning(
          Log::Domains::Foundation{},
          output ? "Failed to properly close stdout DispatchIO" : "Failed to properly close stderr DispatchIO",
          std::make_shared<Foundation::NSError>(failure), false, [&failure](Log::MessageEvent& event) {
            event.metadata().set("Errno", static_cast<std::int64_t>(failure.code()));
          });
    }
  }

  void launchStep(Continuation<Outcome> waiting) {
    status = Status::running;
    continuation.emplace(std::move(waiting));
    if (recordedErrors.empty()) {
      try {
        process->launch();
        return;
      } catch (const Foundation::Error&) {
        recordedErrors.push_back(
            std::make_shared<Error>(UnableToStart{}, outputData, errorData, Foundation::currentError()));
      }
    }
    process->setTerminationHandler(nullptr);
    closeChannel(true);
    closeChannel(false);
    unsafeStop({Operation::readOutput, Operation::readError, Operation::handleTermination});
  }

  void cancel() {
    recordedErrors.push_back(std::make_shared<Foundation::CancellationError>());
    if (status == Status::running && process->isRunning()) process->terminate();
  }
};

}  // namespace

std::string Outcome::stdout() const { return utf8::replacingInvalid(stdoutData.toString()); }
std::string Outcome::stderr() const { return utf8::replacingInvalid(stderrData.toString()); }

std::string_view failureReasonText(const Stage& stage) {
  struct Texts {
    std::string_view operator()(const NonZeroTermination&) const {
      return "Child process terminated in non-zero status";
    }
    std::string_view operator()(const UnableToStart&) const { return "Child process couldn't be run"; }
    std::string_view operator()(const StandardOutputFailed&) const { return "Child process' stdout failed when read"; }
    std::string_view operator()(const StandardErrorFailed&) const { return "Child process' stderr failed when read"; }
  };
  return std::visit(Texts{}, stage);
}

namespace {

std::optional<Log::Message> terminationHelp(const Stage& stage) {
  if (const auto* termination = std::get_if<NonZeroTermination>(&stage)) {
    return Log::Message("Termination status '" + std::to_string(termination->status) + "' and reason: '" +
                        std::to_string(termination->reason) + "'");
  }
  return std::nullopt;
}

}  // namespace

Error::Error(Stage stage, Foundation::Data stdoutData, Foundation::Data stderrData, Foundation::AnyError underlying,
             Foundation::Date timestamp, Log::SourceCodeLocation location)
    : StoredError({failureReasonText(stage),
                   terminationHelp(stage),
                   std::nullopt,
                   std::move(underlying),
                   {},
                   timestamp,
                   location}),
      stage_(stage),
      stdout_(std::move(stdoutData)),
      stderr_(std::move(stderrData)) {}

std::optional<std::pair<std::int32_t, std::int64_t>> Error::termination() const {
  if (const auto* termination = std::get_if<NonZeroTermination>(&stage_)) {
    return std::pair{termination->status, termination->reason};
  }
  return std::nullopt;
}

void Error::appendReportRows(CoreFoundation::PropertyList::Dictionary& report, bool) const {
  if (const auto* termination = std::get_if<NonZeroTermination>(&stage_)) {
    report.insert_or_assign("Termination status",
                            CoreFoundation::PropertyList(CoreFoundation::Number::int32(termination->status)));
    report.insert_or_assign("Termination reason",
                            CoreFoundation::PropertyList(CoreFoundation::Number::int64(termination->reason)));
  }
}

Foundation::NSTask::QualityOfService qualityOfService(TaskPriority priority) {
  return taskQoS(qualityOfServiceClass(priority));
}

Async<Outcome> run(Foundation::URL executable, std::vector<std::string> arguments,
                   std::optional<Foundation::URL> currentDirectory, std::map<std::string, std::string> environment,
                   TaskPriority priority) {
  CurrentTask::checkCancellation();
  auto qos = qualityOfServiceClass(priority);
  auto state = std::make_shared<State>(qos);
  auto& process = *state->process;
  process.setQualityOfService(taskQoS(qos));
  process.setExecutableURL(std::move(executable));
  process.setArguments(std::move(arguments));
  process.setCurrentDirectoryURL(std::move(currentDirectory));
  if (!environment.empty()) process.setEnvironment(std::move(environment));

  std::weak_ptr<State> weak = state;
  state->unsafeStart(Operation::handleTermination);
  process.setTerminationHandler([weak](const std::shared_ptr<Foundation::NSTask>& task) {
    // Breaks the reference from the child to this handler's captures.
    task->setTerminationHandler(nullptr);
    if (auto state = weak.lock()) state->stop(Operation::handleTermination);
  });

  state->unsafeStart(Operation::readOutput);
  state->outputPipe = Foundation::NSPipe::make();
  process.setStandardOutput(state->outputPipe);
  state->startReading(state->outputPipe, true);

  state->unsafeStart(Operation::readError);
  state->errorPipe = Foundation::NSPipe::make();
  process.setStandardError(state->errorPipe);
  state->startReading(state->errorPipe, false);

  auto wait = [state]() -> Async<Outcome> {
    co_return co_await withCheckedContinuation<Outcome>("run(_:arguments:currentDirectory:environment:priority:)",
                                                        [&state](Continuation<Outcome> continuation) {
                                                          // The launch step is queued behind any cancellation already
                                                          // queued.
                                                          std::weak_ptr<State> weak = state;
                                                          state->queue.async([weak, continuation]() mutable {
                                                            if (auto state = weak.lock())
                                                              state->launchStep(std::move(continuation));
                                                          });
                                                        });
  };
  auto onCancel = [weak] {
    auto state = weak.lock();
    if (!state) return;
    state->queue.async([weak] {
      if (auto state = weak.lock()) state->cancel();
    });
  };
  co_return co_await withTaskCancellationHandler(std::move(wait), std::move(onCancel));
}

Async<Outcome> untar(Foundation::URL archive, Foundation::URL destination) {
  auto priority = CurrentTask::priority().value_or(TaskPriority::medium);
  std::vector<std::string> arguments{"-xvf", archive.path(), "-C", destination.path()};
  co_return co_await run(Foundation::URL::fileURL("/usr/bin/tar"), std::move(arguments), std::nullopt, {}, priority);
}

}  // namespace tolvane::NSTask
