#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "OSLog/OSSignposter.hpp"

namespace OSLog::testing {

// A signpost writer that keeps what it is given, for tests to read.
// Enabled unless a test switches it off. Safe from any thread.
class RecordingSignposts final : public SignpostWriter {
 public:
  struct Record {
    LogHandle handle;
    SignpostPhase phase;
    std::string name;
    OSSignpostID id;
    std::string text;
    bool operator==(const Record&) const = default;
  };

  void setEnabled(bool enabled) { enabled_.store(enabled); }
  std::vector<Record> records() const;

  bool isEnabled(const LogHandle& handle) const override;
  void write(const LogHandle& handle, SignpostPhase phase, std::string_view name, OSSignpostID id,
             std::string_view text) override;

 private:
  std::atomic<bool> enabled_{true};
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace OSLog::testing
