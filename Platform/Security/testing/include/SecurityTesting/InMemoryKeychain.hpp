#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Security/KeychainService.hpp"

namespace Security::testing {

// A keychain in memory whose answers a test scripts: items it holds (any
// bytes, also bytes that are not text) and, per operation, a queue of
// statuses that the next calls return instead of doing their work. It
// records every call (operation, item, attributes; never the values).
// Safe from any thread.
class InMemoryKeychain final : public KeychainService {
 public:
  enum class Operation : std::uint8_t { copyMatching, add, update };

  struct Call {
    Operation operation;
    GenericPasswordItem item;
    // The attributes of an add.
    std::optional<ItemAttributes> attributes;

    bool operator==(const Call&) const = default;
  };

  // Puts an item in place (or replaces it) without a recorded call.
  void setItem(const GenericPasswordItem& item, Foundation::Data value);
  // The item's value, or nothing.
  std::optional<Foundation::Data> item(const GenericPasswordItem& item) const;
  // The attributes the item was added with, or nothing.
  std::optional<ItemAttributes> attributes(const GenericPasswordItem& item) const;
  // The number of items held.
  std::size_t count() const;

  // Makes the next call of `operation` return `status` without touching the
  // items; several scripted statuses answer calls in order.
  void failNext(Operation operation, OSStatus status);

  // The calls made so far, in order.
  std::vector<Call> calls() const;

  ItemReadResult copyMatching(const GenericPasswordItem& item) override;
  OSStatus add(const GenericPasswordItem& item, const Foundation::Data& value,
               const ItemAttributes& attributes) override;
  OSStatus update(const GenericPasswordItem& item, const Foundation::Data& value) override;

 private:
  struct Stored {
    Foundation::Data value;
    std::optional<ItemAttributes> attributes;
  };
  // Takes the next scripted status of `operation`; call under the lock.
  std::optional<OSStatus> scripted(Operation operation);

  mutable std::mutex mutex_;
  std::map<GenericPasswordItem, Stored> items_;
  std::map<Operation, std::deque<OSStatus>> scripted_;
  std::vector<Call> calls_;
};

}  // namespace Security::testing
