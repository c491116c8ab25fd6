/*
 * Keeps recent log entries in a bounded in-memory ring and hands entries to registered closures.
 * The ring, the list of closures and the buffer setting are process-wide; the first two each have
 * their own mutex. Both ways build their entry through the cache that the caller passes in, and
 * neither holds a lock while doing so.
 */
#include "TolvaneLog/Buffer.hpp"

#include <deque>
#include <mutex>

#include "Foundation/NoDestructor.hpp"
#include "SettingSlot.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane::Log {

namespace {

SettingSlot<const BufferSettings>& bufferSlot() {
  static SettingSlot<const BufferSettings> slot;
  return slot;
}

// The ring exists exactly while a buffer setting is present.
struct Ring {
  // Guards both fields below.
  std::mutex mutex;
  std::optional<std::deque<Entry>> entries;
  std::size_t capacity = 1;
};

Ring& ring() {
  // Never destroyed, like every piece of the logger's process-wide state:
  // pool threads may still log while statics are torn down at exit.
  static Foundation::NoDestructor<Ring> ring;
  return *ring;
}

// The registered closures, replaced as a whole by each registration so that
// a dispatch takes its copy by sharing.
struct RegisteredSinks {
  std::mutex mutex;
  std::shared_ptr<const std::vector<Sink>> sinks = std::make_shared<const std::vector<Sink>>();
};

RegisteredSinks& registeredSinks() {
  static Foundation::NoDestructor<RegisteredSinks> sinks;
  return *sinks;
}

thread_local bool insideRegisteredSink = false;

class RegisteredSinkScope {
 public:
  // Saves the earlier value instead of assuming false, so that a nested scope does not clear the
  // flag while the outer one still runs.
  RegisteredSinkScope() : previous_(insideRegisteredSink) { insideRegisteredSink = true; }
  ~RegisteredSinkScope() { insideRegisteredSink = previous_; }
  RegisteredSinkScope(const RegisteredSinkScope&) = delete;
  RegisteredSinkScope& operator=(const RegisteredSinkScope&) = delete;

 private:
  bool previous_;
};

}  // namespace

bool isInsideRegisteredSink() { return insideRegisteredSink; }

std::optional<BufferSettings> bufferLogs() {
  if (auto settings = bufferSlot().load()) return *settings;
  return std::nullopt;
}

void setBufferLogs(std::optional<BufferSettings> settings) {
  auto stored = settings ? std::make_shared<const BufferSettings>(*settings) : nullptr;
  auto& state = ring();
  {
    std::lock_guard lock(state.mutex);
    if (settings) {
      // A capacity of 0 or less becomes 1. With 0, the eviction loop in `buffer` would go on
      // popping from an empty deque.
      state.capacity = static_cast<std::size_t>(std::max<std::int64_t>(1, settings->capacity));
      // Setting the buffer again starts an empty ring, so earlier entries are dropped even when
      // the capacity stays the same.
      state.entries.emplace();
    } else {
      state.entries.reset();
    }
  }
  bufferSlot().store(std::move(stored));
}

void modifyBufferLogs(const std::function<void(std::optional<BufferSettings>&)>& change) {
  auto settings = bufferLogs();
  change(settings);
  setBufferLogs(settings);
}

std::vector<Entry> gatherBufferedLogs() {
  auto& state = ring();
  std::lock_guard lock(state.mutex);
  if (!state.entries) return {};
  // A copy, oldest entry first, that later logging does not change.
  return {state.entries->begin(), state.entries->end()};
}

void registerSink(Sink sink) {
  auto& registry = registeredSinks();
  std::lock_guard lock(registry.mutex);
  // The published vector is never changed in place, because a running dispatch may still be
  // iterating over it.
  auto sinks = std::make_shared<std::vector<Sink>>(*registry.sinks);
  sinks->push_back(std::move(sink));
  registry.sinks = std::move(sinks);
}

void MessageEvent::buffer(CachedInfo& cache) const {
  if (!bufferSlot().isSet()) return;
  Entry made = entry(cache);
  auto& state = ring();
  std::lock_guard lock(state.mutex);
  // Buffering may have been turned off between the check of the slot and taking the lock.
  if (!state.entries) return;
  while (state.entries->size() >= state.capacity) state.entries->pop_front();
  state.entries->push_back(std::move(made));
}

void MessageEvent::dispatch(CachedInfo& cache) const {
  if (fromRegisteredSink_) return;
  std::shared_ptr<const std::vector<Sink>> sinks;
  {
    auto& registry = registeredSinks();
    std::lock_guard lock(registry.mutex);
    sinks = registry.sinks;
  }
  if (sinks->empty()) return;
  Entry made = entry(cache);
  RegisteredSinkScope scope;
  // The closures run in registration order and without the lock, so one of them may call
  // `registerSink`; the new one is first called by a later dispatch.
  for (const auto& sink : *sinks) sink(made);
}

}  // namespace tolvane::Log
