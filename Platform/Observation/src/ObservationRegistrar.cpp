#include "Observation/ObservationRegistrar.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace Observation {

namespace {

// One `withObservationTracking` call: its handler runs at most once.
struct Tracking {
  std::function<void()> onChange;
  std::once_flag fired;
};

// What the tracking running on this thread has read so far.
struct Reads {
  std::vector<std::pair<std::weak_ptr<ObservationRegistrar::State>, std::string>> entries;
};
thread_local Reads* currentReads = nullptr;

}  // namespace

struct ObservationRegistrar::State {
  std::mutex mutex;
  std::map<std::string, std::vector<std::shared_ptr<Tracking>>, std::less<>> trackings;
};

ObservationRegistrar::ObservationRegistrar() : state_(std::make_shared<State>()) {}

void ObservationRegistrar::access(std::string_view keyPath) const {
  if (currentReads) currentReads->entries.emplace_back(state_, std::string(keyPath));
}

void ObservationRegistrar::willSet(std::string_view keyPath) const {
  std::vector<std::shared_ptr<Tracking>> toTell;
  {
    std::lock_guard lock(state_->mutex);
    auto found = state_->trackings.find(keyPath);
    if (found == state_->trackings.end()) return;
    toTell = std::move(found->second);
    state_->trackings.erase(found);
  }
  for (const auto& tracking : toTell) std::call_once(tracking->fired, tracking->onChange);
}

void ObservationRegistrar::didSet(std::string_view) const {}

namespace observation_detail {

void track(const std::function<void()>& apply, std::function<void()> onChange) {
  Reads reads;
  Reads* outer = std::exchange(currentReads, &reads);
  try {
    apply();
  } catch (...) {
    currentReads = outer;
    throw;
  }
  currentReads = outer;
  // Each registrar that was read keeps the tracking until that property
  // changes (a later change of another one finds it already fired).
  auto tracking = std::make_shared<Tracking>();
  tracking->onChange = std::move(onChange);
  for (auto& [weakState, keyPath] : reads.entries) {
    auto state = weakState.lock();
    if (!state) continue;
    std::lock_guard lock(state->mutex);
    state->trackings[keyPath].push_back(tracking);
  }
}

}  // namespace observation_detail

}  // namespace Observation
