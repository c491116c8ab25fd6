#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

// What the world calls back a process with (an observer's notification, a
// tap's event, a hot key's press): a record with its name (`kName`) and
// described fields, carried to one caller as a `WorldEvent` whose kind is
// the name and whose "payload" field is the record in the coder's JSON. It
// crosses processes that way; a caller in this process that took the
// address for one kind of record (`WorldCallbacks::RecordHandler`) gets
// the record itself, as a request in process runs without coding.
template <class E>
concept WorldCallbackRecord = requires {
  { E::kName } -> std::convertible_to<std::string_view>;
};

inline constexpr std::string_view kCallbackPayloadField = "payload";

template <WorldCallbackRecord E>
WorldEvent callbackEvent(const E& callback) {
  WorldEvent event;
  event.kind = std::string(E::kName);
  event.fields.emplace(std::string(kCallbackPayloadField), detail::worldRequestEncoder().encode(callback));
  return event;
}

// The callback `event` carries when it is one of `E`; none for another kind.
// Throws the coder's error for a payload that does not decode.
template <WorldCallbackRecord E>
std::optional<E> callbackOf(const WorldEvent& event) {
  if (event.kind != E::kName) return std::nullopt;
  auto payload = event.fields.find(std::string(kCallbackPayloadField));
  if (payload == event.fields.end()) return std::nullopt;
  return detail::worldRequestDecoder().template decode<E>(payload->second);
}

class World;

// Subscribes `handler` to the world's journal on its own queue while the
// caller's callback address stays open: the subscription ends when the
// address closes (the caller let it go, or its process went away).
// Nothing is subscribed for an address closed already. On the world's queue.
void subscribeWhileOpen(World& world, const std::string& address, std::function<void(const WorldEvent&)> handler);

// A fresh callback address: "cb-" and 128 random bits in hex, so that no
// process can guess another's and take its callbacks.
std::string makeCallbackAddress();

// A handler of one kind of callback record in this process: the record's
// type, and what takes a pointer to one. The record is the callback itself,
// neither coded nor decoded.
struct CallbackRecordHandler {
  std::type_index type = typeid(void);
  std::function<void(const void*)> handle;
};

// The world's callback addresses: each one a caller opened (through its
// link's `subscribeCallbacks`) and the executor and handler its events go
// to. A request that registers a callback names its caller's address; what
// the world registered for it calls `send` with that address. Unlike the
// rest of the world it is thread-safe (a callback may fire off the world's
// queue), and its mutex only moves values: handlers run by posts to their
// executors, each counted as runtime activity until it ran, in the order
// sent. Shared by the world and what it registered (`World::callbacks`).
class WorldCallbacks {
 public:
  using Handler = std::function<void(const WorldEvent&)>;
  using RecordHandler = CallbackRecordHandler;

  // Opens `address`: later events sent there reach `handler` by posts to
  // `executor`, and records of `record`'s type reach `record` instead
  // (when it has a handler). False, changing nothing, when the address is
  // open already.
  bool open(const std::string& address, boost::asio::any_io_executor executor, Handler handler,
            RecordHandler record = {});
  // Closes `address`: later events are dropped (those posted still run),
  // and what was tied to it runs, here, outside the lock.
  void close(const std::string& address);
  // Ties `cleanup` to `address`: it runs once the address closes (the
  // caller let its callbacks go, or its process went away). False, and
  // nothing is tied, when the address is not open.
  bool tie(const std::string& address, std::function<void()> cleanup);
  // Sends `event` to `address`: posted to its executor; dropped when nobody
  // has it open.
  void send(const std::string& address, WorldEvent event) const;
  template <WorldCallbackRecord E>
  void send(const std::string& address, const E& callback) const {
    if (sendRecord(address, typeid(E), [&callback] { return std::make_shared<const E>(callback); })) return;
    send(address, callbackEvent(callback));
  }

  // For a callback the world itself calls on an executor (or on its queue):
  // the address's executor (`fallback` for one not open), to which the world
  // posts as it would to the caller's, and `deliverNow`, which hands the
  // event to the address's handler at once, on the calling thread. In
  // process the caller's handler then runs where it always ran; over a link
  // the server's handler forwards it. Dropped when the address is not open.
  boost::asio::any_io_executor executorOf(const std::string& address, boost::asio::any_io_executor fallback) const;
  void deliverNow(const std::string& address, const WorldEvent& event) const;
  template <WorldCallbackRecord E>
  void deliverNow(const std::string& address, const E& callback) const {
    if (deliverRecordNow(address, typeid(E), &callback)) return;
    deliverNow(address, callbackEvent(callback));
  }

  bool isOpen(std::string_view address) const;
  std::size_t openAddresses() const;

 private:
  // True when the record went to the address's record handler, or was
  // dropped for an address not open; false when it is to go coded.
  bool sendRecord(const std::string& address, std::type_index type,
                  const std::function<std::shared_ptr<const void>()>& copy) const;
  bool deliverRecordNow(const std::string& address, std::type_index type, const void* record) const;

  struct Entry {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const Handler> handler;
    std::vector<std::function<void()>> ties;
    std::optional<std::type_index> recordType;
    std::shared_ptr<const std::function<void(const void*)>> recordHandler;
  };
  mutable std::mutex mutex_;  // a leaf
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace SimulatedDesktop
