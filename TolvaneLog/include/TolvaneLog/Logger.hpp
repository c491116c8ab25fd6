#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane::Log {

// Whether records go to the sink queue (true) or through the sinks on the
// logging thread (false, the start). Decided per record.
bool processesSinksAsynchronously();
void setProcessesSinksAsynchronously(bool asynchronous);

// The serial queue "com.tolvane.log.sinks" (utility), made on first use.
Dispatch::DispatchQueue sinkQueue();

// The number of records handed to the sink queue and not yet processed.
std::int64_t sinkQueueBacklog();

// The most records that ever wait on the sink queue; a record that finds
// this many waiting is processed on its caller's thread.
inline constexpr std::int64_t kSinkQueueBacklogLimit = 2000;

// The logger entry points. Each makes one record and hands it to the sinks
// (system log, crash reporter, file, ring, registered closures), inline or on
// the sink queue. They never fail. Variants with an `event` closure let the
// caller change the record (metadata, tags, attachments, timestamp, error)
// before it is sent.
namespace logger {

// Runs the sinks for a copy of the record on the sink queue, or at once on
// the calling thread when `kSinkQueueBacklogLimit` records are waiting. The
// copy's underlying error is snapshotted first.
void processOnSinkQueue(const MessageEvent& event);
// Runs the sink pass for the record on the calling thread.
void processInline(const MessageEvent& event);

// Sends a record as the switch says.
inline void send(MessageEvent& event) {
  if (processesSinksAsynchronously()) {
    processOnSinkQueue(event);
  } else {
    processInline(event);
  }
}

template <class F>
concept EventModifier = std::invocable<F&, MessageEvent&>;

template <class D>
void log(const D& domain, Level level, Message message, Foundation::AnyError underlying = nullptr,
         std::optional<Submission> submit = std::nullopt, SourceCodeLocation location = SourceCodeLocation::current()) {
  MessageEvent event(level, sharedDomain(domain), std::move(message), std::move(underlying), std::move(submit),
                     location);
  send(event);
}
template <class D, EventModifier F>
void log(const D& domain, Level level, Message message, Foundation::AnyError underlying,
         std::optional<Submission> submit, F&& modify, SourceCodeLocation location = SourceCodeLocation::current()) {
  MessageEvent event(level, sharedDomain(domain), std::move(message), std::move(underlying), std::move(submit),
                     location);
  modify(event);
  send(event);
}

template <class D>
void debug(const D& domain, Message message, Foundation::AnyError underlying = nullptr, Submission submit = false,
           SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::debug, std::move(message), std::move(underlying), std::move(submit), location);
}
template <class D, EventModifier F>
void debug(const D& domain, Message message, Foundation::AnyError underlying, Submission submit, F&& modify,
           SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::debug, std::move(message), std::move(underlying), std::move(submit), std::forward<F>(modify),
      location);
}

template <class D>
void info(const D& domain, Message message, Foundation::AnyError underlying = nullptr, Submission submit = false,
          SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::info, std::move(message), std::move(underlying), std::move(submit), location);
}
template <class D, EventModifier F>
void info(const D& domain, Message message, Foundation::AnyError underlying, Submission submit, F&& modify,
          SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::info, std::move(message), std::move(underlying), std::move(submit), std::forward<F>(modify),
      location);
}

template <class D>
void warning(const D& domain, Message message, Foundation::AnyError underlying = nullptr, Submission submit = false,
             SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::warning, std::move(message), std::move(underlying), std::move(submit), location);
}
template <class D, EventModifier F>
void warning(const D& domain, Message message, Foundation::AnyError underlying, Submission submit, F&& modify,
             SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::warning, std::move(message), std::move(underlying), std::move(submit), std::forward<F>(modify),
      location);
}

template <class D>
void error(const D& domain, Message message, Foundation::AnyError underlying = nullptr,
           std::optional<Submission> submit = std::nullopt,
           SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::error, std::move(message), std::move(underlying), std::move(submit), location);
}
template <class D, EventModifier F>
void error(const D& domain, Message message, Foundation::AnyError underlying, std::optional<Submission> submit,
           F&& modify, SourceCodeLocation location = SourceCodeLocation::current()) {
  log(domain, Level::error, std::move(message), std::move(underlying), std::move(submit), std::forward<F>(modify),
      location);
}

}  // namespace logger

}  // namespace tolvane::Log
