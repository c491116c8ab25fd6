#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace SimulatedDesktop {

// A subscription to the world's events; ending it (or destroying it) stops
// later deliveries. Deliveries already posted still run.
class WorldSubscription {
 public:
  WorldSubscription() = default;
  explicit WorldSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  WorldSubscription(WorldSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  WorldSubscription& operator=(WorldSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  WorldSubscription(const WorldSubscription&) = delete;
  WorldSubscription& operator=(const WorldSubscription&) = delete;
  ~WorldSubscription() { cancel(); }

  void cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

 private:
  std::function<void()> cancel_;
};

// How a process reaches the world. Three kinds of traffic:
//  - one-way messages (`post`), run on the world in the order posted;
//  - synchronous queries (`query`), for the platform calls that are
//    synchronous: the caller blocks until the world answers. Any thread but
//    the world's own may ask; asking there stops the process (it would wait
//    for itself). `ask` is the same question for code that must not block
//    its thread (main-actor code in tests): it suspends instead;
//  - events (`subscribe`), posted to the subscriber's executor.
// Every kind names itself, so a world that does not answer can say which
// question is open. Thread-safe.
class WorldLink {
 public:
  virtual ~WorldLink() = default;

  virtual void post(std::string name, std::function<void(World&)> message) = 0;

  template <class F>
  auto query(std::string_view name, F question) const -> std::invoke_result_t<F&, World&> {
    using R = std::invoke_result_t<F&, World&>;
    if constexpr (std::is_void_v<R>) {
      runQuery(name, [&question](World& world) { question(world); });
    } else {
      std::optional<R> result;
      runQuery(name, [&question, &result](World& world) { result.emplace(question(world)); });
      return std::move(*result);
    }
  }

  template <class F>
  auto ask(std::string name, F question) const -> tolvane::Async<std::invoke_result_t<F&, World&>> {
    using R = std::invoke_result_t<F&, World&>;
    static_assert(!std::is_void_v<R>, "an asked question has an answer");
    auto result = std::make_shared<std::optional<R>>();
    auto body = [this, &name, &question, &result](tolvane::Continuation<void> continuation) {
      startQuery(std::move(name), [question = std::move(question), result, continuation](World& world) mutable {
        result->emplace(question(world));
        continuation.resume();
      });
    };
    co_await tolvane::withCheckedContinuation<void>("WorldLink.ask", std::move(body));
    co_return std::move(**result);
  }

  virtual WorldSubscription subscribe(boost::asio::any_io_executor executor,
                                      std::function<void(const WorldEvent&)> handler) = 0;

 protected:
  // Runs `question` on the world and returns once it has.
  virtual void runQuery(std::string_view name, const std::function<void(World&)>& question) const = 0;
  // Runs `question` on the world later; it tells its waiter itself.
  virtual void startQuery(std::string name, std::function<void(World&)> question) const = 0;
};

// The link to a world in this process. It counts what it has handed the
// world and not yet seen finish, so a test can tell a quiet world from a
// busy one and name each unanswered question. A test may hold the world
// (`holdForTesting`): jobs then wait in the link, as the frames of a world
// that does not answer would. Thread-safe; jobs hold the world and the
// link's state, not the link.
class LocalWorldLink final : public WorldLink {
 public:
  explicit LocalWorldLink(std::shared_ptr<World> world);

  void post(std::string name, std::function<void(World&)> message) override;
  WorldSubscription subscribe(boost::asio::any_io_executor executor,
                              std::function<void(const WorldEvent&)> handler) override;

  const std::shared_ptr<World>& world() const { return world_; }

  // Jobs handed to the world that have not finished (held ones included).
  std::size_t queuedJobs() const;
  // The names of questions asked and not yet answered, oldest first.
  std::vector<std::string> unansweredQueries() const;

  void holdForTesting();
  void releaseForTesting();

  struct State;

 protected:
  void runQuery(std::string_view name, const std::function<void(World&)>& question) const override;
  void startQuery(std::string name, std::function<void(World&)> question) const override;

 private:
  void enqueue(std::function<void()> job) const;

  std::shared_ptr<World> world_;
  std::shared_ptr<State> state_;
};

}  // namespace SimulatedDesktop
