// The unified log's live source on the systemd journal: each live stream
// reads new journal entries on a thread of its own (the journal's reader
// is not thread-safe, so it is opened, read and closed there only).
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "CoreServices/OSLog.hpp"

namespace CoreServices {

namespace {

constexpr const char* kJournalPath = "/run/systemd/journal";
// How long one wait for new entries lasts before the reader checks whether
// it was invalidated.
constexpr std::uint64_t kWaitMicroseconds = 200000;

// The journal field of a predicate's field name.
std::string journalField(const std::string& name) {
  if (name == "subsystem") return "TOLVANE_SUBSYSTEM";
  if (name == "category") return "TOLVANE_CATEGORY";
  if (name == "process") return "SYSLOG_IDENTIFIER";
  return name;
}

std::optional<std::string> field(sd_journal* journal, const char* name) {
  const void* data = nullptr;
  std::size_t length = 0;
  if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
  std::string text(static_cast<const char*>(data), length);
  auto prefix = std::string(name) + "=";
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return text.substr(prefix.size());
}

class JournalLiveStream final : public OSLogEventLiveStream {
 public:
  ~JournalLiveStream() override { invalidate(); }

  void setFilterPredicate(OSLogPredicate predicate) override {
    std::lock_guard lock(mutex_);
    predicate_ = std::move(predicate);
  }
  void setEventHandler(std::function<void(const OSLogEventObject&)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  void setValue(CoreFoundation::PropertyList value, const std::string& key) override {
    if (key != "flags") return;
    if (const auto* number = value.get<CoreFoundation::Number>()) {
      if (const auto* raw = std::get_if<std::uint64_t>(&number->value)) flags_ = *raw;
      if (const auto* raw = std::get_if<std::int64_t>(&number->value); raw && *raw >= 0) {
        flags_ = static_cast<std::uint64_t>(*raw);
      }
    }
  }
  void activate() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopped_) return;
    thread_ = std::thread([this] { run(); });
  }
  void invalidate() override {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      thread = std::move(thread_);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    if (thread.joinable()) thread.detach();
  }

 private:
  // The highest journal priority delivered: notices, errors and faults
  // always; info and debug records only when their flags ask for them.
  int maximumPriority() const {
    if (flags_ & 0x2) return 7;
    if (flags_ & 0x1) return 6;
    return 5;
  }

  void run() {
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0) return;
    OSLogPredicate predicate;
    {
      std::lock_guard lock(mutex_);
      predicate = predicate_;
    }
    for (const auto& [name, value] : predicate.fields) {
      auto match = journalField(name) + "=" + value;
      (void)sd_journal_add_match(journal, match.data(), match.size());
    }
    // Only what is written from now on.
    (void)sd_journal_seek_tail(journal);
    (void)sd_journal_previous(journal);
    auto maximum = maximumPriority();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopped_) break;
      }
      int next = sd_journal_next(journal);
      if (next < 0) break;
      if (next == 0) {
        // Bounded, so that an invalidation is noticed.
        (void)sd_journal_wait(journal, kWaitMicroseconds);
        continue;
      }
      auto priority = field(journal, "PRIORITY");
      if (priority && !priority->empty() && (*priority)[0] - '0' > maximum) continue;
      std::function<void(const OSLogEventObject&)> handler;
      {
        std::lock_guard lock(mutex_);
        if (stopped_) break;
        handler = handler_;
      }
      auto message = field(journal, "MESSAGE");
      if (predicate.composedMessageContains &&
          (!message || message->find(*predicate.composedMessageContains) == std::string::npos)) {
        continue;
      }
      // The journal's matches cannot say "one of these clauses": the
      // alternatives are checked here, on the entry's own fields.
      if (!predicate.anyOf.empty() &&
          !predicate.matches([journal](const std::string& name) { return field(journal, journalField(name).c_str()); },
                             message)) {
        continue;
      }
      if (handler) handler(OSLogEventObject(OSLogEventProxy{std::move(message)}));
    }
    sd_journal_close(journal);
  }

  std::mutex mutex_;
  OSLogPredicate predicate_;
  std::function<void(const OSLogEventObject&)> handler_;
  std::atomic<std::uint64_t> flags_{0};
  bool stopped_ = false;
  std::thread thread_;
};

class JournalLoggingSupport final : public LoggingSupport {
 public:
  std::string path() const override { return kJournalPath; }
  bool exists() const override { return ::access(kJournalPath, F_OK) == 0; }
  bool load() override {
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0) return false;
    sd_journal_close(journal);
    return true;
  }
  bool hasClass(const std::string&) const override { return true; }
  bool respondsTo(const std::string&, const std::string&) const override { return true; }
  std::shared_ptr<OSLogEventLiveStream> allocateLiveStream() override { return std::make_shared<JournalLiveStream>(); }
  bool initWithLiveSource(const std::shared_ptr<OSLogEventLiveStream>& stream) override {
    return std::dynamic_pointer_cast<JournalLiveStream>(stream) != nullptr;
  }
};

}  // namespace

std::shared_ptr<LoggingSupport> LoggingSupport::journal() { return std::make_shared<JournalLoggingSupport>(); }

}  // namespace CoreServices
