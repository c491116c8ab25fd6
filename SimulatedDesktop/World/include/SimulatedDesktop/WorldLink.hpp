#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace SimulatedDesktop {

class World;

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
//
// The same three kinds take coded requests (`WorldRequest.hpp`):
// `query(request)`, `ask(request)` and `post(request)`. An in-process link
// runs the request's handler on the world directly; a link to a world in
// another process codes the record, and a closure (the older form) cannot
// reach such a world. A handler's error reaches the caller: as thrown in
// process, as a `WorldLinkError` with its message over a link, which also
// ends every waiting request with one when the world goes away.
class WorldLink {
 public:
  virtual ~WorldLink() = default;

  template <WorldRequestRecord R>
  typename R::Reply query(const R& request) const {
    using Reply = typename R::Reply;
    if constexpr (std::is_void_v<Reply>) {
      runRequest(RequestCall{R::kName, [&request](World& world) { request.handle(world); },
                             [&request] { return encodeWorldArguments(request); }, [](std::string_view) {}});
    } else {
      std::optional<Reply> reply;
      runRequest(RequestCall{R::kName, [&request, &reply](World& world) { reply.emplace(request.handle(world)); },
                             [&request] { return encodeWorldArguments(request); },
                             [&reply](std::string_view coded) { reply.emplace(decodeWorldReply<Reply>(coded)); }});
      return std::move(*reply);
    }
  }

  template <WorldRequestRecord R>
  auto ask(R request) const -> tolvane::Async<typename R::Reply> {
    using Reply = typename R::Reply;
    static_assert(!std::is_void_v<Reply>, "an asked question has an answer");
    struct Outcome {
      std::optional<Reply> reply;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [this, &request, &outcome](tolvane::Continuation<void> continuation) {
      RequestStart start;
      start.name = std::string(R::kName);
      start.arguments = [&request] { return encodeWorldArguments(request); };
      start.run = [request, outcome, continuation](World& world) mutable {
        try {
          outcome->reply.emplace(request.handle(world));
        } catch (...) {
          outcome->error = std::current_exception();
        }
        continuation.resume();
      };
      start.finish = [outcome, continuation](std::string_view coded, std::exception_ptr error) mutable {
        if (!error) {
          try {
            outcome->reply.emplace(decodeWorldReply<Reply>(coded));
          } catch (...) {
            error = std::current_exception();
          }
        }
        outcome->error = error;
        continuation.resume();
      };
      startRequest(std::move(start));
    };
    co_await tolvane::withCheckedContinuation<void>("WorldLink.ask", std::move(body));
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->reply);
  }

  // Asks without waiting, for callers that take a completion: `reply`
  // gets the answer, or `failed` the error (a handler's, or a link's that
  // lost its world), exactly one of them once. Either runs on the world's
  // queue (in process) or on the link's reading thread: hand the outcome
  // on, never block there. A request answered later (`DeferredWorld
  // RequestRecord`) has no time limit here: its answer waits for the
  // world's own time (a prompt, a delay on its clock).
  template <AnyWorldRequestRecord R>
  void call(R request, std::function<void(typename R::Reply)> reply,
            std::function<void(std::exception_ptr)> failed) const {
    using Reply = typename R::Reply;
    static_assert(!std::is_void_v<Reply>, "a call has an answer");
    RequestStart start;
    start.name = std::string(R::kName);
    start.arguments = [&request] { return encodeWorldArguments(request); };
    start.run = [request, reply, failed](World& world) {
      if constexpr (DeferredWorldRequestRecord<R>) {
        // On the world's queue only, so a plain flag keeps the answer single.
        auto answered = std::make_shared<bool>(false);
        try {
          request.handle(world, [reply, answered](Reply answer) {
            if (std::exchange(*answered, true)) return;
            reply(std::move(answer));
          });
        } catch (...) {
          if (!std::exchange(*answered, true)) failed(std::current_exception());
        }
      } else {
        std::optional<Reply> answer;
        try {
          answer.emplace(request.handle(world));
        } catch (...) {
          failed(std::current_exception());
          return;
        }
        reply(std::move(*answer));
      }
    };
    start.finish = [reply, failed](std::string_view coded, std::exception_ptr error) {
      std::optional<Reply> answer;
      if (!error) {
        try {
          answer.emplace(decodeWorldReply<Reply>(coded));
        } catch (...) {
          error = std::current_exception();
        }
      }
      if (error) {
        failed(error);
      } else {
        reply(std::move(*answer));
      }
    };
    startRequest(std::move(start));
  }

  // `ask` of a request the world answers later: suspends until it does.
  template <DeferredWorldRequestRecord R>
  auto ask(R request) const -> tolvane::Async<typename R::Reply> {
    using Reply = typename R::Reply;
    struct Outcome {
      std::optional<Reply> reply;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [this, &request, &outcome](tolvane::Continuation<void> continuation) {
      call(
          std::move(request),
          [outcome, continuation](Reply reply) mutable {
            outcome->reply.emplace(std::move(reply));
            continuation.resume();
          },
          [outcome, continuation](std::exception_ptr error) mutable {
            outcome->error = std::move(error);
            continuation.resume();
          });
    };
    co_await tolvane::withCheckedContinuation<void>("WorldLink.ask", std::move(body));
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->reply);
  }

  template <WorldRequestRecord R>
  void post(R request) {
    // The record is coded before it leaves, so the caller may change its own.
    postRequest(
        std::string(R::kName), [request](World& world) { (void)request.handle(world); },
        [&request] { return encodeWorldArguments(request); });
  }

  // The callback form of `ask`, for code that hands an answer on rather
  // than waits for it: `completion` gets the reply, or the error that ended
  // the request, exactly once — on the world's queue in process, on the
  // link's reading thread over a link — so it only passes the outcome to an
  // executor of its own (it must not block, nor ask the world synchronously).
  template <WorldRequestRecord R>
  void send(R request, std::function<void(std::optional<typename R::Reply>, std::exception_ptr)> completion) const {
    using Reply = typename R::Reply;
    static_assert(!std::is_void_v<Reply>, "a sent request has an answer");
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    RequestStart start;
    start.name = std::string(R::kName);
    start.arguments = [&request] { return encodeWorldArguments(request); };
    start.run = [request, shared](World& world) {
      std::optional<Reply> reply;
      std::exception_ptr error;
      try {
        reply.emplace(request.handle(world));
      } catch (...) {
        error = std::current_exception();
      }
      (*shared)(std::move(reply), error);
    };
    start.finish = [shared](std::string_view coded, std::exception_ptr error) {
      std::optional<Reply> reply;
      if (!error) {
        try {
          reply.emplace(decodeWorldReply<Reply>(coded));
        } catch (...) {
          error = std::current_exception();
        }
      }
      (*shared)(std::move(reply), error);
    };
    startRequest(std::move(start));
  }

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
  // The same for the entries of `kinds` alone: the others are never handed
  // to `executor`, so a subscriber that reads a few kinds wakes no thread
  // for the rest of the journal.
  virtual WorldSubscription subscribeToKinds(JournalKindFilter kinds, boost::asio::any_io_executor executor,
                                             std::function<void(const WorldEvent&)> handler) = 0;

  // Callbacks: the events the world sends to `address` alone
  // (`WorldCallbacks`), posted to `executor` in the order sent, until the
  // subscription ends (which closes the address, and ends what the world
  // tied to it). The address is the caller's (`makeCallbackAddress`); a
  // request that registers a callback names it. Throws `WorldLinkError`
  // for an address already open.
  virtual WorldSubscription subscribeCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                               std::function<void(const WorldEvent&)> handler) = 0;
  // The same, with the handler of one kind of record: a link to a world in
  // this process hands it those records themselves; a link to another
  // process's world codes them as any other (the default here).
  virtual WorldSubscription subscribeRecordCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                                     std::function<void(const WorldEvent&)> handler,
                                                     WorldCallbacks::RecordHandler /*record*/) {
    return subscribeCallbacks(address, std::move(executor), std::move(handler));
  }

  // A fresh address and its subscription, for callbacks of one kind: each
  // event of `E` reaches `handler` decoded (or, in process, as itself);
  // events of other kinds, and a payload that does not decode, are dropped.
  template <WorldCallbackRecord E, class F>
  std::pair<std::string, WorldSubscription> openCallbacks(boost::asio::any_io_executor executor, F handler) {
    auto address = makeCallbackAddress();
    auto shared = std::make_shared<F>(std::move(handler));
    WorldCallbacks::RecordHandler record{
        typeid(E), [shared](const void* callback) { (*shared)(*static_cast<const E*>(callback)); }};
    auto subscription = subscribeRecordCallbacks(
        address, std::move(executor),
        [shared](const WorldEvent& event) {
          std::optional<E> callback;
          try {
            callback = callbackOf<E>(event);
          } catch (const std::exception&) {
            return;
          }
          if (callback) (*shared)(*callback);
        },
        std::move(record));
    return {std::move(address), std::move(subscription)};
  }

 protected:
  // Runs `question` on the world and returns once it has.
  virtual void runQuery(std::string_view name, const std::function<void(World&)>& question) const = 0;
  // Runs `question` on the world later; it tells its waiter itself.
  virtual void startQuery(std::string name, std::function<void(World&)> question) const = 0;

  // A coded request the caller waits for: a link runs `run` on the world
  // (which keeps the reply in the caller's frame), or sends `arguments()`
  // and hands the coded reply to `reply` before it returns.
  struct RequestCall {
    std::string_view name;
    std::function<void(World&)> run;
    std::function<std::string()> arguments;
    std::function<void(std::string_view)> reply;
  };
  // A coded request whose waiter is resumed by `run` (on the world) or by
  // `finish` (with the coded reply, or the error), exactly one of them once.
  // `arguments` reads the caller's record: a link calls it before
  // `startRequest` returns, or never.
  struct RequestStart {
    std::string name;
    std::function<void(World&)> run;
    std::function<std::string()> arguments;
    std::function<void(std::string_view, std::exception_ptr)> finish;
  };
  // In process the three take the closure forms; a link to another process
  // codes them instead.
  virtual void runRequest(const RequestCall& call) const { runQuery(call.name, call.run); }
  virtual void startRequest(RequestStart start) const { startQuery(std::move(start.name), std::move(start.run)); }
  virtual void postRequest(std::string name, std::function<void(World&)> run,
                           const std::function<std::string()>& /*arguments*/) {
    post(std::move(name), std::move(run));
  }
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

  using WorldLink::post;
  void post(std::string name, std::function<void(World&)> message) override;
  WorldSubscription subscribe(boost::asio::any_io_executor executor,
                              std::function<void(const WorldEvent&)> handler) override;
  WorldSubscription subscribeToKinds(JournalKindFilter kinds, boost::asio::any_io_executor executor,
                                     std::function<void(const WorldEvent&)> handler) override;
  WorldSubscription subscribeCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                       std::function<void(const WorldEvent&)> handler) override;
  WorldSubscription subscribeRecordCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                             std::function<void(const WorldEvent&)> handler,
                                             WorldCallbacks::RecordHandler record) override;

  const std::shared_ptr<World>& world() const { return world_; }

  // Jobs handed to the world that have not finished (held ones included).
  std::size_t queuedJobs() const;
  // Every job handed to the world so far: posts, queries and requests (the
  // round trips a benchmark counts).
  std::uint64_t handedJobs() const;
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
  WorldSubscription subscribeTo(std::optional<JournalKindFilter> kinds, boost::asio::any_io_executor executor,
                                std::function<void(const WorldEvent&)> handler);

  std::shared_ptr<World> world_;
  std::shared_ptr<State> state_;
};

}  // namespace SimulatedDesktop
