#pragma once

#include <atomic>
#include <memory>

#include "OSLog/OSSignposter.hpp"
#include "TolvaneLog/Domain.hpp"

namespace tolvane::Log {

// Signposts in the journal: when enabled, each signpost is one debug entry
// (PRIORITY 7) with the text as MESSAGE, the handle as TOLVANE_SUBSYSTEM and
// TOLVANE_CATEGORY, and SIGNPOST_NAME, SIGNPOST_ID (decimal) and
// SIGNPOST_PHASE ("begin", "end", "event"). Off at the start: nothing
// observes signposts unless a developer asks for them.
class JournalSignposts final : public OSLog::SignpostWriter {
 public:
  explicit JournalSignposts(bool enabled = false) : enabled_(enabled) {}
  void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

  bool isEnabled(const OSLog::LogHandle& handle) const override;
  void write(const OSLog::LogHandle& handle, OSLog::SignpostPhase phase, std::string_view name, OSLog::OSSignpostID id,
             std::string_view text) override;

 private:
  std::atomic<bool> enabled_;
};

// The writer that traces and `logger::event` use: a `JournalSignposts` until
// another is set (none puts it back).
std::shared_ptr<OSLog::SignpostWriter> signpostWriter();
void setSignpostWriter(std::shared_ptr<OSLog::SignpostWriter> writer);

// A signposter over the domain's system logger and the current writer.
OSLog::OSSignposter signposter(const SystemLogger& logger);

}  // namespace tolvane::Log
