/*
 * Forwards begin, end and event signposts to a shared writer, each stamped with the signposter's
 * handle. Emission depends on the writer being present and enabled at the moment of each call, so
 * an interval can begin silently and still end with a record. The interval state links a begin to
 * its end and carries the identifier across.
 */
#include "OSLog/OSSignposter.hpp"

#include <functional>

namespace OSLog {

std::string_view phaseName(SignpostPhase phase) {
  switch (phase) {
    case SignpostPhase::begin:
      return "begin";
    case SignpostPhase::end:
      return "end";
    case SignpostPhase::event:
      return "event";
  }
  return "event";
}

OSSignposter::OSSignposter(LogHandle handle, std::shared_ptr<SignpostWriter> writer)
    : handle_(std::move(handle)), writer_(std::move(writer)) {}

// The null check comes first and guards each use of `writer_` below: without a writer, signposts
// count as disabled.
bool OSSignposter::isSignpostsEnabled() const { return writer_ && writer_->isEnabled(handle_); }

OSSignpostID OSSignposter::makeSignpostID() const {
  // Starts above the small numbers and never reaches the exclusive one in
  // the life of a process.
  static std::atomic<std::uint64_t> next{1};
  return {next.fetch_add(1, std::memory_order_relaxed)};
}

OSSignpostID OSSignposter::makeSignpostID(const void* object) const {
  std::size_t seed = std::hash<std::string>{}(handle_.subsystem);
  // The shifts of the running seed make the order count, so swapping subsystem and category
  // normally gives another identifier.
  seed ^= std::hash<std::string>{}(handle_.category) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  seed ^= std::hash<const void*>{}(object) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  return {static_cast<std::uint64_t>(seed)};
}

std::shared_ptr<OSSignpostIntervalState> OSSignposter::beginInterval(std::string_view name, OSSignpostID id,
                                                                     std::string_view text) const {
  if (isSignpostsEnabled()) writer_->write(handle_, SignpostPhase::begin, name, id, text);
  return std::make_shared<OSSignpostIntervalState>(id);
}

void OSSignposter::endInterval(std::string_view name, OSSignpostIntervalState& state, std::string_view text) const {
  // Returns before `consume`, so an interval ended while signposts are off stays open and can be
  // ended later.
  if (!isSignpostsEnabled()) return;
  // The atomic exchange lets one of two racing ends see true; the other writes the error text.
  bool wasOpen = state.consume();
  writer_->write(handle_, SignpostPhase::end, name, state.signpostID(),
                 wasOpen ? text : std::string_view("[Error] Interval already ended"));
}

void OSSignposter::emitEvent(std::string_view name, OSSignpostID id, std::string_view text) const {
  if (isSignpostsEnabled()) writer_->write(handle_, SignpostPhase::event, name, id, text);
}

}  // namespace OSLog
