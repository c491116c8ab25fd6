#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Sentry/CrashReporter.hpp"

namespace Sentry {

// Our crash reporter: it keeps breadcrumbs and the session in memory and
// writes each kept event, session change and sampled transaction as one JSON
// envelope into an outbox folder, for an uploader to send later; it never
// touches the network. The outbox holds at most 100 envelopes and 20 MiB,
// the oldest removed first. An envelope that alone would exceed 20 MiB is
// written without its largest attachments (named in its header under
// "omitted_attachments"), or not at all when that is not enough, so it never
// pushes out what waits. Each envelope is written whole or not at all (a
// temporary file renamed into place), as a 0600 file; temporaries count
// against neither cap, and those a writer left more than a minute ago (it
// died mid-write) are removed at the next write. Attachment files are
// opened without following links and left out when they are not regular
// files or exceed 5 MiB. Safe from any thread; the hook runs on the
// capturing thread, outside the reporter's lock.
class OutboxCrashReporter final : public CrashReporter {
 public:
  // Returns a number in [0, 1); decides sampling.
  using RandomSource = std::function<double()>;

  static constexpr std::size_t kMaxEnvelopes = 100;
  static constexpr std::uint64_t kMaxOutboxBytes = 20ull * 1024 * 1024;
  static constexpr std::uint64_t kMaxAttachmentBytes = 5ull * 1024 * 1024;

  // Takes ownership of `outboxFolder`, an open descriptor of the (private)
  // outbox folder; a negative value stores nothing. Without a random source
  // the reporter draws from its own generator.
  explicit OutboxCrashReporter(int outboxFolder, RandomSource random = nullptr);
  ~OutboxCrashReporter() override;
  OutboxCrashReporter(const OutboxCrashReporter&) = delete;
  OutboxCrashReporter& operator=(const OutboxCrashReporter&) = delete;

  void start(const std::function<void(Options&)>& configure) override;
  void setUser(std::optional<User> user) override;
  bool isEnabled() const override;
  void close() override;
  void startSession() override;
  void endSession() override;
  // Envelopes are written when they are made, so nothing is ever pending.
  void flush(double timeout) override;
  SentryId capture(Event event, const std::function<void(Scope&)>& configureScope) override;
  void addBreadcrumb(Breadcrumb breadcrumb) override;
  std::shared_ptr<Transaction> startTransaction(TransactionContext context) override;

  // The breadcrumbs kept for the next event, oldest first.
  std::deque<Breadcrumb> breadcrumbs() const;

 private:
  struct Outbox;
  struct Session {
    std::string id;
    Foundation::Date started;
  };

  double draw() const;

  std::shared_ptr<Outbox> outbox_;
  RandomSource random_;
  mutable std::mutex mutex_;
  std::optional<Options> options_;
  std::optional<User> user_;
  std::deque<Breadcrumb> breadcrumbs_;
  std::optional<Session> session_;
};

}  // namespace Sentry
