#include "TolvaneMacOSUtils/Workspace/NSRunningApplication+TerminationObserver.hpp"

#include <sys/random.h>

#include <any>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::NSRunningApplication {

using Observation = AppKit::NSRunningApplicationObservation;

struct TerminationObserver::State {
  explicit State(AppKit::NSWorkspace workspace) : workspace(std::move(workspace)) {}

  // First, so that it outlives the registrations made through it.
  const AppKit::NSWorkspace workspace;

  // Everything below: under `mutex`.
  mutable std::mutex mutex;
  // The applications not yet seen terminated; empty for good once it is.
  std::map<pid_t, AppKit::NSRunningApplication> running;
  std::map<pid_t, std::unique_ptr<Observation>> observations;
  std::map<std::uint64_t, Continuation<void>> continuations;
  // Set by the observer's destruction: later waiters are cancelled at once.
  bool destroyed = false;
  std::function<void()> beforeStoringWaiter;
};

namespace {

using State = TerminationObserver::State;

// A 64-bit key from the system's random source.
std::uint64_t randomKey() {
  std::uint64_t key = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&key);
  std::size_t filled = 0;
  while (filled < sizeof key) {
    auto count = ::getrandom(bytes + filled, sizeof key - filled, 0);
    if (count > 0) {
      filled += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EINTR) {
      Foundation::fatalError("The system's random source failed");
    }
  }
  return key;
}

// Ends a registration. The platform's removal may raise an exception,
// which is logged and otherwise ignored.
void unregister(std::unique_ptr<Observation> observation) {
  if (!observation) return;
  try {
    catchingNSException([&observation] { observation->invalidate(); });
  } catch (const Foundation::NSError&) {
    Log::logger::warning(Log::Domains::DesktopUtils{}, "ObjC exception during KVO reactor", Foundation::currentError());
  }
}

// Takes the application out of the set; when that empties it, resumes
// every waiter.
void remove(const std::shared_ptr<State>& state, pid_t pid) {
  std::unique_ptr<Observation> observation;
  std::map<std::uint64_t, Continuation<void>> finished;
  {
    std::lock_guard lock(state->mutex);
    state->running.erase(pid);
    if (auto found = state->observations.find(pid); found != state->observations.end()) {
      observation = std::move(found->second);
      state->observations.erase(found);
    }
    if (state->running.empty()) finished.swap(state->continuations);
  }
  unregister(std::move(observation));
  for (auto& [key, continuation] : finished) continuation.resume();
}

// One change of an application's "terminated": only a running
// application's counts; a Boolean new value decides, otherwise the
// application's own `isTerminated` does.
void handleChange(const std::weak_ptr<State>& weak, const std::optional<AppKit::NSRunningApplication>& object,
                  const Foundation::NSKeyValueChangeDictionary& change) {
  if (!object) return;
  auto state = weak.lock();
  if (!state) return;
  bool terminated = false;
  auto value = change.find(Foundation::NSKeyValueChangeNewKey);
  const bool* flag = value == change.end() ? nullptr : std::any_cast<bool>(&value->second);
  if (flag != nullptr) {
    terminated = *flag;
  } else {
    terminated = state->workspace.isTerminated(*object);
  }
  if (terminated) remove(state, object->processIdentifier);
}

// Where a waiter is stored, once it is; under the state's mutex.
struct WaiterSlot {
  bool stored = false;
  std::uint64_t key = 0;
};

Async<void> waitOn(std::shared_ptr<State> state) {
  std::function<void()> hook;
  {
    std::lock_guard lock(state->mutex);
    if (state->running.empty() && !state->destroyed) co_return;
    hook = state->beforeStoringWaiter;
  }
  if (hook) hook();
  std::weak_ptr<detail::TaskCore> task = CurrentTask::core();
  auto slot = std::make_shared<WaiterSlot>();
  auto operation = [state, task, slot]() -> Async<void> {
    auto body = [state, task, slot](Continuation<void> continuation) {
      enum class Now : std::uint8_t { cancel, finish, wait };
      Now now = Now::wait;
      {
        // The set is looked at again in the hold that stores the waiter: an
        // application that ended since the first look would otherwise
        // leave the waiter suspended for good.
        std::lock_guard lock(state->mutex);
        auto core = task.lock();
        if (state->destroyed || (core && core->isCancelled())) {
          now = Now::cancel;
        } else if (state->running.empty()) {
          now = Now::finish;
        } else {
          auto key = randomKey();
          while (state->continuations.contains(key)) key = randomKey();
          state->continuations.emplace(key, continuation);
          slot->stored = true;
          slot->key = key;
        }
      }
      if (now == Now::cancel) continuation.resumeThrowing(Foundation::CancellationError());
      if (now == Now::finish) continuation.resume();
    };
    co_await withCheckedContinuation<void>("waitForTermination()", std::move(body));
  };
  auto onCancel = [weak = std::weak_ptr<State>(state), slot] {
    auto state = weak.lock();
    if (!state) return;
    std::optional<Continuation<void>> taken;
    {
      std::lock_guard lock(state->mutex);
      if (!slot->stored) return;
      if (auto found = state->continuations.find(slot->key); found != state->continuations.end()) {
        taken = std::move(found->second);
        state->continuations.erase(found);
      }
    }
    if (taken) taken->resumeThrowing(Foundation::CancellationError());
  };
  co_await withTaskCancellationHandler(std::move(operation), std::move(onCancel));
}

}  // namespace

TerminationObserver::~TerminationObserver() {
  std::map<pid_t, std::unique_ptr<Observation>> observations;
  std::map<std::uint64_t, Continuation<void>> waiters;
  {
    std::lock_guard lock(state_->mutex);
    state_->destroyed = true;
    state_->running.clear();
    observations.swap(state_->observations);
    waiters.swap(state_->continuations);
  }
  for (auto& [pid, observation] : observations) unregister(std::move(observation));
  for (auto& [key, continuation] : waiters) continuation.resumeThrowing(Foundation::CancellationError());
}

std::vector<AppKit::NSRunningApplication> TerminationObserver::runningApplications() const {
  std::lock_guard lock(state_->mutex);
  std::vector<AppKit::NSRunningApplication> applications;
  applications.reserve(state_->running.size());
  for (const auto& [pid, application] : state_->running) applications.push_back(application);
  return applications;
}

bool TerminationObserver::isTerminated() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.empty();
}

Async<void> TerminationObserver::waitForTermination() const { return waitOn(state_); }

std::size_t TerminationObserver::waiterCountForTesting() const {
  std::lock_guard lock(state_->mutex);
  return state_->continuations.size();
}

void TerminationObserver::setBeforeStoringWaiterForTesting(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->beforeStoringWaiter = std::move(hook);
}

std::unique_ptr<TerminationObserver> terminationObserver(std::vector<std::string> bundleIDs,
                                                         AppKit::NSWorkspace workspace) {
  std::set<std::string> identifiers(bundleIDs.begin(), bundleIDs.end());
  std::vector<AppKit::NSRunningApplication> found;
  for (const auto& identifier : identifiers) {
    auto applications = workspace.runningApplicationsWithBundleIdentifier(identifier);
    found.insert(found.end(), applications.begin(), applications.end());
  }
  auto state = std::make_shared<State>(workspace);
  std::vector<AppKit::NSRunningApplication> kept;
  for (const auto& application : found) {
    if (workspace.isTerminated(application)) continue;
    if (state->running.emplace(application.processIdentifier, application).second) kept.push_back(application);
  }
  std::weak_ptr<State> weak = state;
  for (const auto& application : kept) {
    auto observation = workspace.observeTerminated(
        application, Foundation::NSKeyValueObservingOptionNew,
        [weak](const std::optional<AppKit::NSRunningApplication>& object,
               const Foundation::NSKeyValueChangeDictionary& change) { handleChange(weak, object, change); });
    bool observed = false;
    {
      std::lock_guard lock(state->mutex);
      // A change may already have taken it out.
      observed = state->running.contains(application.processIdentifier);
      if (observed) state->observations.emplace(application.processIdentifier, std::move(observation));
    }
    if (!observed) unregister(std::move(observation));
  }
  // An application that ended after the first look and before its
  // registration was in place is never reported: look once more now.
  for (const auto& application : kept) {
    if (workspace.isTerminated(application)) remove(state, application.processIdentifier);
  }
  return std::unique_ptr<TerminationObserver>(new TerminationObserver(std::move(state)));
}

std::unique_ptr<TerminationObserver> terminationObserver(std::vector<std::string> bundleIDs) {
  return terminationObserver(std::move(bundleIDs), AppKit::NSWorkspace::shared());
}

std::unique_ptr<TerminationObserver> terminationObserver(std::initializer_list<std::string> bundleIDs,
                                                         AppKit::NSWorkspace workspace) {
  return terminationObserver(std::vector<std::string>(bundleIDs), std::move(workspace));
}

std::unique_ptr<TerminationObserver> terminationObserver(std::initializer_list<std::string> bundleIDs) {
  return terminationObserver(std::vector<std::string>(bundleIDs), AppKit::NSWorkspace::shared());
}

std::unique_ptr<TerminationObserver> terminationObserver(std::string bundleID, AppKit::NSWorkspace workspace) {
  return terminationObserver(std::vector<std::string>{std::move(bundleID)}, std::move(workspace));
}

std::unique_ptr<TerminationObserver> terminationObserver(std::string bundleID) {
  return terminationObserver(std::move(bundleID), AppKit::NSWorkspace::shared());
}

}  // namespace tolvane::NSRunningApplication
