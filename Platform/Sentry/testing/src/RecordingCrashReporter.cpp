/*
 * Records calls in memory under one mutex and gives tests copies of what was recorded.
 * Caller-supplied callbacks run before the mutex is taken, so they may call the reporter
 * themselves. The call log covers starting, stopping, users, sessions and flushes; events,
 * breadcrumbs and transactions go to lists of their own, so their order relative to the log is not
 * known. Whether the reporter is running is only reported by isEnabled: recording goes on before
 * start and after close.
 */
#include "SentryTesting/RecordingCrashReporter.hpp"

namespace Sentry::testing {

// Each start configures fresh options, so nothing carries over from an earlier start. A null
// callback leaves the defaults.
void RecordingCrashReporter::start(const std::function<void(Options&)>& configure) {
  Options options;
  if (configure) configure(options);
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  running_ = true;
  calls_.push_back(Call::start);
}

// An empty optional clears the user, and the call is logged all the same.
void RecordingCrashReporter::setUser(std::optional<User> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
  calls_.push_back(Call::setUser);
}

bool RecordingCrashReporter::isEnabled() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// Leaves the options and all recordings in place, so a test can still read them afterwards.
void RecordingCrashReporter::close() {
  std::lock_guard lock(mutex_);
  running_ = false;
  calls_.push_back(Call::close);
}

void RecordingCrashReporter::startSession() {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call::startSession);
}

void RecordingCrashReporter::endSession() {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call::endSession);
}

void RecordingCrashReporter::flush(double timeout) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call::flush);
  // Added under the same lock as the log entry, so the nth timeout belongs to the nth flush in the
  // log.
  flushTimeouts_.push_back(timeout);
}

// Of the scope, only the attachments are kept. The returned identifier is new for each call and is
// not stored, so a test that needs it must keep it.
SentryId RecordingCrashReporter::capture(Event event, const std::function<void(Scope&)>& configureScope) {
  Scope scope;
  if (configureScope) configureScope(scope);
  std::lock_guard lock(mutex_);
  captures_.push_back(Capture{std::move(event), scope.attachments()});
  return SentryId::random();
}

void RecordingCrashReporter::addBreadcrumb(Breadcrumb breadcrumb) {
  std::lock_guard lock(mutex_);
  breadcrumbs_.push_back(std::move(breadcrumb));
}

std::shared_ptr<Transaction> RecordingCrashReporter::startTransaction(TransactionContext context) {
  // Read before the context is moved into the transaction below. The same identifier also goes
  // into the baggage, so both headers name one trace.
  SentryId traceId = context.traceId.value_or(SentryId::random());
  // Only an explicit yes from the parent samples the transaction; any other value counts as no.
  bool sampled = context.parentSampled == SampleDecision::yes;
  auto transaction = std::make_shared<Transaction>(std::move(context), traceId, SpanId::random(), sampled,
                                                   "sentry-trace_id=" + traceId.sentryIdString(), nullptr);
  std::lock_guard lock(mutex_);
  // The list and the caller share one object, so a test sees what the caller sets later, and the
  // null handler means finishing stores nothing elsewhere.
  transactions_.push_back(transaction);
  return transaction;
}

std::optional<Options> RecordingCrashReporter::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

std::optional<User> RecordingCrashReporter::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

std::vector<RecordingCrashReporter::Call> RecordingCrashReporter::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<double> RecordingCrashReporter::flushTimeouts() const {
  std::lock_guard lock(mutex_);
  return flushTimeouts_;
}

std::vector<RecordingCrashReporter::Capture> RecordingCrashReporter::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

std::vector<Breadcrumb> RecordingCrashReporter::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return breadcrumbs_;
}

// Copies the pointers, not the transactions, so the result keeps following their changes.
std::vector<std::shared_ptr<Transaction>> RecordingCrashReporter::transactions() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

}  // namespace Sentry::testing
