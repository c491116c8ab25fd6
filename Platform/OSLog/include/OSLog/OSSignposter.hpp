#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace OSLog {

// Tells signpost intervals of one name apart.
struct OSSignpostID {
  std::uint64_t rawValue = 0;

  // The identifier for intervals of which only one runs at a time.
  static OSSignpostID exclusive() { return {0xEEEEB0B5B2B2EEEEull}; }
  bool operator==(const OSSignpostID&) const = default;
};

// The log a signposter writes to: its subsystem and category.
struct LogHandle {
  std::string subsystem;
  std::string category;
  bool operator==(const LogHandle&) const = default;
};

enum class SignpostPhase { begin, end, event };

// "begin", "end", "event".
std::string_view phaseName(SignpostPhase phase);

// Where signposts go. Implementations are safe from any thread and never
// fail or block for long.
class SignpostWriter {
 public:
  virtual ~SignpostWriter() = default;
  // Returns whether signposts of `handle` are kept.
  virtual bool isEnabled(const LogHandle& handle) const = 0;
  // Writes one signpost: the text in full, as a public argument.
  virtual void write(const LogHandle& handle, SignpostPhase phase, std::string_view name, OSSignpostID id,
                     std::string_view text) = 0;
};

// An open interval: its identifier and whether it is still open. Shared by
// reference; ending it twice is reported by the second end.
class OSSignpostIntervalState {
 public:
  explicit OSSignpostIntervalState(OSSignpostID id) : id_(id) {}
  OSSignpostID signpostID() const { return id_; }
  bool isOpen() const { return open_.load(std::memory_order_acquire); }
  // Closes the interval; returns whether it was open.
  bool consume() { return open_.exchange(false, std::memory_order_acq_rel); }

 private:
  OSSignpostID id_;
  std::atomic<bool> open_{true};
};

// Emits signposts for one log handle through a writer. A value that is safe
// to share between threads; it holds its writer.
class OSSignposter {
 public:
  OSSignposter(LogHandle handle, std::shared_ptr<SignpostWriter> writer);

  const LogHandle& handle() const { return handle_; }
  bool isSignpostsEnabled() const;

  // Returns a new identifier, different from every other one of the process.
  OSSignpostID makeSignpostID() const;
  // Returns the identifier of an object: the same object (by address) with
  // the same handle always gives the same one.
  OSSignpostID makeSignpostID(const void* object) const;

  // Emits the begin of an interval when signposts are enabled, and in every
  // case returns the open interval.
  std::shared_ptr<OSSignpostIntervalState> beginInterval(std::string_view name, OSSignpostID id,
                                                         std::string_view text) const;
  // When signposts are enabled, closes the interval and emits its end: with
  // the text "[Error] Interval already ended" for an interval already
  // closed. Does nothing otherwise.
  void endInterval(std::string_view name, OSSignpostIntervalState& state, std::string_view text) const;
  // Emits a single event when signposts are enabled.
  void emitEvent(std::string_view name, OSSignpostID id, std::string_view text) const;

 private:
  LogHandle handle_;
  std::shared_ptr<SignpostWriter> writer_;
};

}  // namespace OSLog
