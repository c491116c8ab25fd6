/*
 * Passes a log record to its sinks, either on the calling thread or through a dispatch queue. Both
 * routes end in processInline, where the sinks share one cache so that text rendered for one can
 * be reused by the next. An atomic count of queued records keeps the queue bounded.
 */
#include "TolvaneLog/Logger.hpp"

#include <atomic>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/SystemLog.hpp"

namespace tolvane::Log {

namespace {

std::atomic<bool> asynchronousSinks{false};
std::atomic<std::int64_t> backlog{0};

}  // namespace

bool processesSinksAsynchronously() { return asynchronousSinks.load(std::memory_order_acquire); }

void setProcessesSinksAsynchronously(bool asynchronous) {
  asynchronousSinks.store(asynchronous, std::memory_order_seq_cst);
}

Dispatch::DispatchQueue sinkQueue() {
  // Never destroyed: pool threads may still log during exit.
  static const Foundation::NoDestructor<Dispatch::DispatchQueue> queue("com.tolvane.log.sinks",
                                                                       Dispatch::DispatchQoS::utility);
  return *queue;
}

std::int64_t sinkQueueBacklog() { return backlog.load(std::memory_order_seq_cst); }

namespace logger {

void processInline(const MessageEvent& event) {
  CachedInfo cache;
  if (auto line = event.systemlog(cache)) {
    const auto& systemLogger = event.domain().logger();
    auto writer = systemLogWriter();
    if (writer->isEnabled(systemLogger, line->level)) writer->write(systemLogger, line->level, line->message);
  }
  event.sentrylog(cache);
  event.fileLog(cache);
  event.buffer(cache);
  event.dispatch(cache);
}

void processOnSinkQueue(const MessageEvent& event) {
  // The closure must own its record, and the error is turned into a snapshot here, before the
  // record leaves the calling thread.
  MessageEvent copy = event;
  copy.snapshotUnderlyingErrorForSinkQueue();
  // fetch_add returns the count before this record: with a limit of 3, the fourth pending record
  // gets 3 back and is refused. A record still being processed counts too, as its decrement comes
  // last.
  if (backlog.fetch_add(1, std::memory_order_seq_cst) >= kSinkQueueBacklogLimit) {
    // The queue is full: this caller does its record's work itself, which
    // also slows a thread that outruns the queue.
    backlog.fetch_sub(1, std::memory_order_seq_cst);
    processInline(copy);
    return;
  }
  sinkQueue().async([copy = std::move(copy)] {
    processInline(copy);
    backlog.fetch_sub(1, std::memory_order_seq_cst);
  });
}

}  // namespace logger

}  // namespace tolvane::Log
