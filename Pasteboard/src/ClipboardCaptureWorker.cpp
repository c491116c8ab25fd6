#include "Pasteboard/ClipboardCaptureWorker.hpp"

#include <cstdlib>
#include <utility>

#include "Foundation/Error.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "Pasteboard/Service.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane::Pasteboard {

namespace {

using Domain = Log::Domains::Pasteboard;

void setCaptureChangeCount(Log::MessageEvent& event, std::int64_t changeCount) {
  event.metadata().set("Change Count", changeCount);
}

}  // namespace

ClipboardCaptureWorker::ClipboardCaptureWorker(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session,
                                               bool captureCurrentPasteboard, Environment environment)
    : service_(std::move(service)),
      session_(std::move(session)),
      captureCurrentPasteboard_(captureCurrentPasteboard),
      environment_(std::move(environment)) {}

std::shared_ptr<AppKit::NSPasteboard> ClipboardCaptureWorker::pasteboard() const {
  return environment_.pasteboard ? environment_.pasteboard : AppKit::NSPasteboard::general();
}

void ClipboardCaptureWorker::start() {
  MainActor::preconditionIsolated();
  if (observationTask_) return;
  std::weak_ptr<ClipboardCaptureWorker> weak = weak_from_this();
  // Stopped by `stop()`; it ends by itself when the sequence finishes.
  observationTask_ = MainActor::startTask([weak]() -> Async<void> { co_await observe(weak); },
                                          "Pasteboard Clipboard Capture", TaskPriority::low);
}

void ClipboardCaptureWorker::stop() {
  MainActor::preconditionIsolated();
  if (!observationTask_) return;
  std::exchange(observationTask_, std::nullopt)->cancel();
}

Async<void> ClipboardCaptureWorker::observe(std::weak_ptr<ClipboardCaptureWorker> weak) {
  // Held for the observation, as the task's owner holds it: `stop()` ends
  // it at its next cancellation check.
  auto worker = weak.lock();
  if (!worker) co_return;
  Log::logger::debug(Domain{}, "Clipboard capture worker started");
  struct Stopped {
    ~Stopped() { Log::logger::debug(Domain{}, "Clipboard capture worker stopped"); }
  } stopped;
  auto sequence = co_await ClipboardSequence::make(worker->pasteboard(), clipboardIgnoreTypes(), true,
                                                   worker->captureCurrentPasteboard_, TaskPriority::low,
                                                   kPollingInterval, kPollingTolerance, worker->environment_.sequence);
  if (CurrentTask::isCancelled()) co_return;
  if (worker->captureCurrentPasteboard_) {
    if (auto current = worker->currentElement()) co_await worker->capture(*current);
    if (CurrentTask::isCancelled()) co_return;
  }
  while (true) {
    auto element = co_await sequence->next();
    if (!element || CurrentTask::isCancelled()) co_return;
    co_await worker->capture(*element);
  }
}

std::optional<ClipboardSequence::Element> ClipboardCaptureWorker::currentElement() const {
  auto board = pasteboard();
  auto changeCount = board->changeCount();
  // Every item's types: a marker on a later item keeps the copy out too.
  auto types = ::tolvane::NSPasteboard::typesOfEveryItem(*board);
  if (types.empty()) return std::nullopt;
  for (const auto& type : types) {
    if (clipboardIgnoreTypes().contains(type)) return std::nullopt;
  }
  auto items = board->pasteboardItems();
  if (!items || items->empty()) return std::nullopt;
  if (board->changeCount() != changeCount) return std::nullopt;
  return ClipboardSequence::Element{changeCount, std::nullopt, board};
}

void ClipboardCaptureWorker::send(const XPC::Pasteboard::Event::EntryCaptured& event) {
  if (environment_.sendForTesting) {
    environment_.sendForTesting(event);
    return;
  }
  // Without a session the entry is dropped.
  if (session_) XPCSession::send(*session_, event);
}

Async<void> ClipboardCaptureWorker::capture(ClipboardSequence::Element element) {
  auto clock = environment_.continuousClock;
  auto exit = environment_.watchdogExit;
  // Ends the process when the extraction has not finished in time; it is
  // cancelled when the capture ends, whichever way. Its deadline counts
  // from now, not from when the pool gets to it.
  auto deadline = clock->now() + kCaptureTimeout;
  auto watchdog = startDetachedTask(
      [clock, exit, deadline]() -> Async<void> {
        try {
          co_await clock->sleep(deadline, Duration::zero());
        } catch (...) {
          co_return;
        }
        if (exit) {
          exit(1);
        } else {
          std::_Exit(1);
        }
      },
      TaskOptions{"Pasteboard Clipboard Capture Watchdog", TaskPriority::high, {}});
  // The extraction runs as a child that may outlive a time-out: it holds
  // the worker.
  auto work = [self = shared_from_this(), element, clock, watchdog]() -> Async<void> {
    try {
      auto extract = [self, element]() -> Async<XPC::Pasteboard::Entry> {
        if (self->environment_.extractForTesting) co_return self->environment_.extractForTesting(element);
        co_return ClipboardEntryExtractor(self->environment_.extraction).extract(element);
      };
      auto entry = co_await withTaskTimeout(kCaptureTimeout, Duration::zero(), clock, std::move(extract));
      watchdog.cancel();
      CurrentTask::checkCancellation();
      self->send(XPC::Pasteboard::Event::EntryCaptured{element.id, std::move(entry)});
    } catch (const Foundation::CancellationError&) {
      // Stopped meanwhile: nothing is sent and nothing logged.
    } catch (const TimeoutError&) {
      Log::logger::error(Domain{}, "Clipboard extraction timed out", std::make_shared<TimeoutError>(), std::nullopt,
                         [&element](Log::MessageEvent& event) { setCaptureChangeCount(event, element.id); });
      if (auto service = self->service_.lock()) service->tearDown(1);
    } catch (...) {
      Log::logger::warning(Domain{}, "Unable to capture clipboard entry", Foundation::currentError(), false,
                           [&element](Log::MessageEvent& event) { setCaptureChangeCount(event, element.id); });
    }
  };
  auto onCancel = [watchdog] { watchdog.cancel(); };
  co_await withTaskCancellationHandler(std::move(work), std::move(onCancel));
  // `work` handles every error, so the capture always ends here.
  watchdog.cancel();
}

}  // namespace tolvane::Pasteboard
