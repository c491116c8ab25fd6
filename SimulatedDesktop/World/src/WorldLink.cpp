#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace {

// A synchronous query waits at most this long: the world never waits for a
// client, so only a broken world job could keep it, and then the process
// stops naming the question instead of hanging.
constexpr std::chrono::seconds kQueryBound{30};

}  // namespace

struct LocalWorldLink::State {
  mutable std::mutex mutex;
  bool held = false;
  std::deque<std::function<void()>> heldJobs;
  std::size_t queued = 0;
  // Every job handed to the world so far.
  std::uint64_t handed = 0;
  // Names of open questions; a list so each can leave by its own place.
  std::list<std::string> unanswered;
};

LocalWorldLink::LocalWorldLink(std::shared_ptr<World> world)
    : world_(std::move(world)), state_(std::make_shared<State>()) {
  if (!world_) Foundation::fatalError("A world link needs a world");
}

namespace {

// Hands a job to the world, or keeps it while the world is held; counted
// until it has run.
void enqueueJob(const std::shared_ptr<World>& world, const std::shared_ptr<LocalWorldLink::State>& state,
                std::function<void()> job) {
  auto counted = [state, job = std::move(job)] {
    job();
    std::lock_guard lock(state->mutex);
    --state->queued;
  };
  std::lock_guard lock(state->mutex);
  ++state->queued;
  ++state->handed;
  if (state->held) {
    state->heldJobs.emplace_back(std::move(counted));
    return;
  }
  // Posted under the lock, so jobs reach the queue in the order counted.
  world->queue().async(std::move(counted));
}

}  // namespace

void LocalWorldLink::enqueue(std::function<void()> job) const { enqueueJob(world_, state_, std::move(job)); }

void LocalWorldLink::post(std::string /*name*/, std::function<void(World&)> message) {
  enqueue([world = world_, message = std::move(message)] { message(*world); });
}

void LocalWorldLink::runQuery(std::string_view name, const std::function<void(World&)>& question) const {
  if (world_->queue().isCurrent()) {
    Foundation::fatalError("The world was asked \"" + std::string(name) +
                           "\" on its own queue; a synchronous query there would wait for itself");
  }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held) {
      Foundation::fatalError("The world was asked \"" + std::string(name) +
                             "\" synchronously while it is held; it would never answer");
    }
  }
  struct Waiter {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::exception_ptr error;
  };
  auto waiter = std::make_shared<Waiter>();
  std::list<std::string>::iterator entry;
  {
    std::lock_guard lock(state_->mutex);
    entry = state_->unanswered.insert(state_->unanswered.end(), std::string(name));
  }
  // The question lives in the caller's frame, which waits below until the
  // job has run it (or stops the process).
  enqueue([world = world_, waiter, &question] {
    std::exception_ptr error;
    try {
      question(*world);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(waiter->mutex);
    waiter->error = error;
    waiter->done = true;
    waiter->answered.notify_one();
  });
  std::unique_lock lock(waiter->mutex);
  if (!waiter->answered.wait_for(lock, kQueryBound, [&] { return waiter->done; })) {
    Foundation::fatalError("The world did not answer \"" + std::string(name) + "\" in 30 seconds");
  }
  {
    std::lock_guard stateLock(state_->mutex);
    state_->unanswered.erase(entry);
  }
  if (waiter->error) std::rethrow_exception(waiter->error);
}

void LocalWorldLink::startQuery(std::string name, std::function<void(World&)> question) const {
  std::list<std::string>::iterator entry;
  {
    std::lock_guard lock(state_->mutex);
    entry = state_->unanswered.insert(state_->unanswered.end(), std::move(name));
  }
  enqueue([world = world_, state = state_, entry, question = std::move(question)] {
    {
      std::lock_guard lock(state->mutex);
      state->unanswered.erase(entry);
    }
    question(*world);
  });
}

WorldSubscription LocalWorldLink::subscribe(boost::asio::any_io_executor executor,
                                            std::function<void(const WorldEvent&)> handler) {
  return subscribeTo(std::nullopt, std::move(executor), std::move(handler));
}

WorldSubscription LocalWorldLink::subscribeToKinds(JournalKindFilter kinds, boost::asio::any_io_executor executor,
                                                   std::function<void(const WorldEvent&)> handler) {
  return subscribeTo(std::move(kinds), std::move(executor), std::move(handler));
}

WorldSubscription LocalWorldLink::subscribeTo(std::optional<JournalKindFilter> kinds,
                                              boost::asio::any_io_executor executor,
                                              std::function<void(const WorldEvent&)> handler) {
  // The id arrives on the world's queue; the cancellation runs there after
  // the subscription (jobs keep their order), so it always finds it.
  auto id = std::make_shared<std::uint64_t>(0);
  post("subscribe",
       [id, executor = std::move(executor), handler = std::move(handler), kinds = std::move(kinds)](
           World& world) mutable { *id = world.subscribe(std::move(executor), std::move(handler), std::move(kinds)); });
  // The cancellation shares the world and the link's state, so it works
  // after the link is gone, and it takes the same path as the subscription.
  return WorldSubscription(
      [world = world_, state = state_, id] { enqueueJob(world, state, [world, id] { world->unsubscribe(*id); }); });
}

std::uint64_t LocalWorldLink::handedJobs() const {
  std::lock_guard lock(state_->mutex);
  return state_->handed;
}

WorldSubscription LocalWorldLink::subscribeCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                                     std::function<void(const WorldEvent&)> handler) {
  return subscribeRecordCallbacks(address, std::move(executor), std::move(handler), {});
}

WorldSubscription LocalWorldLink::subscribeRecordCallbacks(const std::string& address,
                                                           boost::asio::any_io_executor executor,
                                                           std::function<void(const WorldEvent&)> handler,
                                                           WorldCallbacks::RecordHandler record) {
  // The table is thread-safe, so the address is open before this returns:
  // a request posted next that names it finds it.
  const auto& callbacks = world_->callbacks();
  if (!callbacks->open(address, std::move(executor), std::move(handler), std::move(record))) {
    throw WorldLinkError("The callback address \"" + address + "\" is open already");
  }
  return WorldSubscription([callbacks, address] { callbacks->close(address); });
}

std::size_t LocalWorldLink::queuedJobs() const {
  std::lock_guard lock(state_->mutex);
  return state_->queued;
}

std::vector<std::string> LocalWorldLink::unansweredQueries() const {
  std::lock_guard lock(state_->mutex);
  return {state_->unanswered.begin(), state_->unanswered.end()};
}

void LocalWorldLink::holdForTesting() {
  std::lock_guard lock(state_->mutex);
  state_->held = true;
}

void LocalWorldLink::releaseForTesting() {
  std::lock_guard lock(state_->mutex);
  state_->held = false;
  for (auto& job : state_->heldJobs) world_->queue().async(std::move(job));
  state_->heldJobs.clear();
}

}  // namespace SimulatedDesktop
