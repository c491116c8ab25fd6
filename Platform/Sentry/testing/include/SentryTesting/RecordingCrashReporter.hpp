#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Sentry/CrashReporter.hpp"

namespace Sentry::testing {

// A crash reporter that keeps what it is asked to do, for tests to read.
// Captured events are kept as given (the hook of the options is not run:
// tests call it themselves); transactions are real `Transaction`s, kept so
// that their finished record can be read. Safe from any thread.
class RecordingCrashReporter final : public CrashReporter {
 public:
  struct Capture {
    Event event;
    std::vector<Attachment> attachments;
  };
  // One call, for tests of the order of operations.
  enum class Call { start, setUser, close, startSession, endSession, flush };

  void start(const std::function<void(Options&)>& configure) override;
  void setUser(std::optional<User> user) override;
  bool isEnabled() const override;
  void close() override;
  void startSession() override;
  void endSession() override;
  void flush(double timeout) override;
  SentryId capture(Event event, const std::function<void(Scope&)>& configureScope) override;
  void addBreadcrumb(Breadcrumb breadcrumb) override;
  std::shared_ptr<Transaction> startTransaction(TransactionContext context) override;

  // The options of the last start.
  std::optional<Options> options() const;
  std::optional<User> user() const;
  std::vector<Call> calls() const;
  std::vector<double> flushTimeouts() const;
  std::vector<Capture> captures() const;
  std::vector<Breadcrumb> breadcrumbs() const;
  std::vector<std::shared_ptr<Transaction>> transactions() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Options> options_;
  bool running_ = false;
  std::optional<User> user_;
  std::vector<Call> calls_;
  std::vector<double> flushTimeouts_;
  std::vector<Capture> captures_;
  std::vector<Breadcrumb> breadcrumbs_;
  std::vector<std::shared_ptr<Transaction>> transactions_;
};

}  // namespace Sentry::testing
