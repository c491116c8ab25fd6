/*
 * Keeps a table from callback address to executor and handlers, and passes events and records to
 * whoever opened the address. The send functions defer the handler to the entry's executor, while
 * the deliver functions call it on the calling thread before they return. The table is shared
 * between threads, so each member function takes mutex_ before it touches entries_. An address
 * works from open until close, and close also runs the cleanups tied to it.
 */
#include "SimulatedDesktop/WorldCallbacks.hpp"

#include <boost/asio/defer.hpp>

#include <array>
#include <cstdint>
#include <random>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"

namespace SimulatedDesktop {

std::string makeCallbackAddress() {
  // The device's randomness: an address is a capability among the peers
  // of one world, so it must not be predictable from another's.
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::random_device device;
  // The result is "cb-" and 32 hex digits, 8 from each of 4 words. Digits come out lowest nibble
  // first, so a word of 0x12 begins "21" and ends in six zeros.
  std::string address = "cb-";
  for (int word = 0; word < 4; ++word) {
    auto bits = static_cast<std::uint32_t>(device());
    for (int nibble = 0; nibble < 8; ++nibble) {
      address.push_back(kDigits[bits & 0xFU]);
      bits >>= 4U;
    }
  }
  return address;
}

// Returns false for an address already open; emplace then leaves the first entry as it was.
// Without a record handler recordType stays unset, so sendRecord and deliverRecordNow answer false
// for that address.
bool WorldCallbacks::open(const std::string& address, boost::asio::any_io_executor executor, Handler handler,
                          RecordHandler record) {
  Entry entry{std::move(executor), std::make_shared<const Handler>(std::move(handler)), {}, std::nullopt, nullptr};
  if (record.handle) {
    entry.recordType = record.type;
    entry.recordHandler = std::make_shared<const std::function<void(const void*)>>(std::move(record.handle));
  }
  std::lock_guard lock(mutex_);
  return entries_.emplace(address, std::move(entry)).second;
}

// The ties are moved out and run after the lock is released, in the order they were tied, so a
// cleanup can call back into this object. An event deferred earlier still arrives, because it
// shares ownership of its handler.
void WorldCallbacks::close(const std::string& address) {
  std::vector<std::function<void()>> ties;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) return;
    ties = std::move(found->second.ties);
    entries_.erase(found);
  }
  for (auto& cleanup : ties) cleanup();
}

// On false the address is not open, and the cleanup is dropped without being called.
bool WorldCallbacks::tie(const std::string& address, std::function<void()> cleanup) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(address);
  if (found == entries_.end()) return false;
  found->second.ties.push_back(std::move(cleanup));
  return true;
}

void WorldCallbacks::send(const std::string& address, WorldEvent event) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(address);
  if (found == entries_.end()) return;
  // Handed on under the lock, so events sent from one thread keep their
  // order; deferred, as the journal's, so the sending thread wakes no other.
  boost::asio::defer(found->second.executor, [handler = found->second.handler, event = std::move(event),
                                              activity = Dispatch::RuntimeActivity::Token()] { (*handler)(event); });
}

// False means only that the open address takes no records of this type. A closed address gives
// true, and copy is then never called.
bool WorldCallbacks::sendRecord(const std::string& address, std::type_index type,
                                const std::function<std::shared_ptr<const void>()>& copy) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(address);
  if (found == entries_.end()) return true;
  if (found->second.recordType != type) return false;
  // Handed on under the lock, as a coded event is, so that the order holds.
  boost::asio::defer(found->second.executor,
                     [handler = found->second.recordHandler, record = copy(),
                      activity = Dispatch::RuntimeActivity::Token()] { (*handler)(record.get()); });
  return true;
}

bool WorldCallbacks::deliverRecordNow(const std::string& address, std::type_index type, const void* record) const {
  std::shared_ptr<const std::function<void(const void*)>> handler;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) return true;
    if (found->second.recordType != type) return false;
    handler = found->second.recordHandler;
  }
  (*handler)(record);
  return true;
}

boost::asio::any_io_executor WorldCallbacks::executorOf(const std::string& address,
                                                        boost::asio::any_io_executor fallback) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(address);
  return found == entries_.end() ? std::move(fallback) : found->second.executor;
}

void WorldCallbacks::deliverNow(const std::string& address, const WorldEvent& event) const {
  // The shared pointer keeps the handler alive if the address is closed during the call, which
  // runs without the lock.
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) return;
    handler = found->second.handler;
  }
  (*handler)(event);
}

bool WorldCallbacks::isOpen(std::string_view address) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(address);
}

std::size_t WorldCallbacks::openAddresses() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace SimulatedDesktop
