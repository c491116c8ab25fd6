#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Level.hpp"

namespace tolvane::Log {

// How records reach the system log.
struct SystemSettings {
  // Lines start with the domain's emoji and a space.
  bool areEmojiDisplayed = false;
  // Traces also write their own line when they end.
  bool areTracesEnabled = false;

  SystemSettings(bool emoji, bool traces) : areEmojiDisplayed(emoji), areTracesEnabled(traces) {}
  bool operator==(const SystemSettings&) const = default;
};

// The process-wide system-log setting: none (the start) turns the system-log
// sink and the signpost side of traces off. Every record reads the value
// current when its sink runs. Held as an immutable snapshot swapped
// atomically, so it may be set while other threads log.
std::optional<SystemSettings> systemLogs();
void setSystemLogs(std::optional<SystemSettings> settings);
// Reads the setting, lets `change` modify it and stores the result as
// `setSystemLogs` does (not atomic as a whole: meant for start-up code).
void modifySystemLogs(const std::function<void(std::optional<SystemSettings>&)>& change);

// What writes the system log's entries. Implementations are safe to call
// from any thread, never fail and never block for long.
class SystemLogWriter {
 public:
  virtual ~SystemLogWriter() = default;
  // Returns whether entries of `type` are kept for `logger`.
  virtual bool isEnabled(const SystemLogger& logger, SystemLogType type) const = 0;
  // Writes one entry (the text in full, as a public argument).
  virtual void write(const SystemLogger& logger, SystemLogType type, std::string_view text) = 0;
};

// The system log of Linux: the journal. Each entry carries the text as
// MESSAGE, the type as PRIORITY (debug 7, info 6, default 5, error 3, fault
// 2), the program's name as SYSLOG_IDENTIFIER, and the logger's subsystem and
// category as TOLVANE_SUBSYSTEM and TOLVANE_CATEGORY. Types below the minimum
// (info at the start, so debug entries are dropped) are not enabled. Without
// a running journal the entries are lost without a report.
class JournalSystemLog final : public SystemLogWriter {
 public:
  explicit JournalSystemLog(SystemLogType minimumType = SystemLogType::info);

  SystemLogType minimumType() const { return minimumType_.load(std::memory_order_relaxed); }
  void setMinimumType(SystemLogType type) { minimumType_.store(type, std::memory_order_relaxed); }

  bool isEnabled(const SystemLogger& logger, SystemLogType type) const override;
  void write(const SystemLogger& logger, SystemLogType type, std::string_view text) override;

  // Returns the journal priority (LOG_DEBUG … LOG_CRIT) of a type.
  static int priority(SystemLogType type);

 private:
  std::atomic<SystemLogType> minimumType_;
  std::string identifierField_;
};

// The writer the logger uses: a `JournalSystemLog` until another is set.
// Tests set a recording double and put the journal back afterwards.
std::shared_ptr<SystemLogWriter> systemLogWriter();
void setSystemLogWriter(std::shared_ptr<SystemLogWriter> writer);

}  // namespace tolvane::Log
