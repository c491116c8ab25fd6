/*
 * Keeps signposts in call order under a mutex, while the enabled switch is a separate atomic that
 * `write` does not consult.
 */
#include "OSLogTesting/RecordingSignposts.hpp"

namespace OSLog::testing {

std::vector<RecordingSignposts::Record> RecordingSignposts::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool RecordingSignposts::isEnabled(const LogHandle&) const { return enabled_.load(); }

void RecordingSignposts::write(const LogHandle& handle, SignpostPhase phase, std::string_view name, OSSignpostID id,
                               std::string_view text) {
  std::lock_guard lock(mutex_);
  // Copies both views into strings, as the caller's text may not outlive the call.
  records_.push_back(Record{handle, phase, std::string(name), id, std::string(text)});
}

}  // namespace OSLog::testing
