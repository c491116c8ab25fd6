#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Sentry/Event.hpp"
#include "Sentry/Options.hpp"
#include "Sentry/Transaction.hpp"

namespace Sentry {

// The crash reporter as the system calls it: started with options, it
// captures events with their scope, keeps breadcrumbs, runs sessions and
// transactions. Implementations are safe from any thread and never throw
// from these operations; failures to store are the reporter's own business.
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;

  // Starts with the options that `configure` fills in (from the defaults);
  // a running reporter starts again with the new options.
  virtual void start(const std::function<void(Options&)>& configure) = 0;
  virtual void setUser(std::optional<User> user) = 0;
  virtual bool isEnabled() const = 0;
  virtual void close() = 0;

  virtual void startSession() = 0;
  virtual void endSession() = 0;
  // Waits up to `timeout` seconds for pending events to be stored.
  virtual void flush(double timeout) = 0;

  // Captures an event; `configureScope` adds what belongs to this capture
  // only. Returns the event's identifier, or the empty one when the event
  // was not kept (not running, sampled out or dropped by the hook).
  virtual SentryId capture(Event event, const std::function<void(Scope&)>& configureScope) = 0;
  virtual void addBreadcrumb(Breadcrumb breadcrumb) = 0;
  // Starts a transaction; it is stored when it finishes, if sampled.
  virtual std::shared_ptr<Transaction> startTransaction(TransactionContext context) = 0;
};

}  // namespace Sentry
