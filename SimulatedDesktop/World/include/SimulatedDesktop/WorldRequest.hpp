#pragma once

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"

namespace SimulatedDesktop {

class World;

// A request to the world: a record whose fields are its arguments
// (`BOOST_DESCRIBE_STRUCT`), with its name (`kName`, unique among
// requests), its reply type (`Reply`, `void` for none) and its handler on
// the world side, `Reply handle(World&) const`, which runs on the world's
// queue. An in-process link calls the handler directly; a link to a world
// in another process codes the record and the reply with the project's
// JSON coder. A request is registered once, in the table of every request
// (`worldRequestHandlers`), so that a world can answer it by name.
template <class R>
concept WorldRequestRecord = requires(const R& request, World& world) {
  { R::kName } -> std::convertible_to<std::string_view>;
  typename R::Reply;
  { request.handle(world) } -> std::same_as<typename R::Reply>;
};

// A request the world answers later (once a user decides, after a delay on
// its clock): the same record, whose handler is handed the answer instead
// of returning it, `void handle(World&, std::function<void(Reply)> answer)
// const`. It runs on the world's queue and calls `answer` there once, at
// once or later; an answer never given leaves the caller waiting, as a
// platform service that never answers would.
template <class R>
concept DeferredWorldRequestRecord = requires(const R& request, World& world) {
  { R::kName } -> std::convertible_to<std::string_view>;
  typename R::Reply;
  requires !std::is_void_v<typename R::Reply>;
  { request.handle(world, std::function<void(typename R::Reply)>()) } -> std::same_as<void>;
};

template <class R>
concept AnyWorldRequestRecord = WorldRequestRecord<R> || DeferredWorldRequestRecord<R>;

// A request made in a process's name (its tap, its pasteboard items, its
// hot keys, its windows) names that process: `callerPid()` returns the
// field. A world served to other processes checks it against the peer that
// sent the record (`WorldCallerCheck`); in process there is no other.
template <class R>
concept NamesItsCaller = requires(const R& request) {
  { request.callerPid() } -> std::same_as<pid_t>;
};

// A link or a world could not carry a request: the peer went away, a frame
// could not be decoded, or the handler failed on the other side.
class WorldLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// One coder for every request: the settings are only read, so it serves
// every thread at once.
const tolvane::JSONEncoder& worldRequestEncoder();
const tolvane::JSONDecoder& worldRequestDecoder();

// A reply without a value travels as JSON null.
inline constexpr std::string_view kNoReply = "null";

}  // namespace detail

// Returns the request's arguments in the coder's JSON.
template <AnyWorldRequestRecord R>
std::string encodeWorldArguments(const R& request) {
  return detail::worldRequestEncoder().encode(request);
}

template <AnyWorldRequestRecord R>
R decodeWorldArguments(std::string_view json) {
  return detail::worldRequestDecoder().template decode<R>(json);
}

// The coded reply of a request; "null" for none.
template <class Reply>
std::string encodeWorldReply(const Reply& reply) {
  return detail::worldRequestEncoder().encode(reply);
}

template <class Reply>
Reply decodeWorldReply(std::string_view json) {
  return detail::worldRequestDecoder().template decode<Reply>(json);
}

// Throws `WorldLinkError` when whoever sent a request may not act for the
// process it names (`NamesItsCaller`); empty when nobody is checked.
using WorldCallerCheck = std::function<void(pid_t named)>;

// Runs a coded request on the world: decodes the arguments, checks the
// process it names with `check` (when given), calls the handler, codes the
// reply. Throws a coding error for arguments that do not decode, the
// check's refusal, and whatever the handler throws.
using WorldRequestHandler =
    std::function<std::string(World&, std::string_view arguments, const WorldCallerCheck& check)>;
// The same for a request answered later: `answer` takes the coded reply,
// once, on the world's queue.
using DeferredWorldRequestHandler = std::function<void(
    World&, std::string_view arguments, const WorldCallerCheck& check, std::function<void(std::string)> answer)>;

// The handlers of coded requests, by name. Filled once before it is shared
// (`worldRequestHandlers`); read from any thread after that.
class WorldRequestTable {
 public:
  template <WorldRequestRecord R>
  void add() {
    addHandler(std::string(R::kName),
               [](World& world, std::string_view arguments, const WorldCallerCheck& check) -> std::string {
                 auto request = decodeWorldArguments<R>(arguments);
                 if constexpr (NamesItsCaller<R>) {
                   if (check) check(request.callerPid());
                 }
                 if constexpr (std::is_void_v<typename R::Reply>) {
                   request.handle(world);
                   return std::string(detail::kNoReply);
                 } else {
                   return encodeWorldReply(request.handle(world));
                 }
               });
  }

  template <DeferredWorldRequestRecord R>
  void add() {
    addDeferredHandler(std::string(R::kName), [](World& world, std::string_view arguments,
                                                 const WorldCallerCheck& check,
                                                 std::function<void(std::string)> answer) {
      auto request = decodeWorldArguments<R>(arguments);
      if constexpr (NamesItsCaller<R>) {
        if (check) check(request.callerPid());
      }
      request.handle(world, [answer = std::move(answer)](typename R::Reply reply) { answer(encodeWorldReply(reply)); });
    });
  }

  // The handler of `name`, or null for a name no request has (or one
  // answered later, which `findDeferred` finds).
  const WorldRequestHandler* find(std::string_view name) const;
  const DeferredWorldRequestHandler* findDeferred(std::string_view name) const;
  std::size_t size() const { return handlers_.size() + deferredHandlers_.size(); }

 private:
  // Stop the process for a name taken twice: two records would answer it.
  void addHandler(std::string name, WorldRequestHandler handler);
  void addDeferredHandler(std::string name, DeferredWorldRequestHandler handler);
  bool isTaken(std::string_view name) const;

  std::map<std::string, WorldRequestHandler, std::less<>> handlers_;
  std::map<std::string, DeferredWorldRequestHandler, std::less<>> deferredHandlers_;
};

// The table of every request the world answers (made at the first call,
// never destroyed: pool threads may still read it at exit).
const WorldRequestTable& worldRequestHandlers();

}  // namespace SimulatedDesktop
