/*
 * Stands in for the keychain with a map in memory, guarded by one mutex. The methods that act as
 * the keychain record the call first, then return a scripted status if one waits, and only then
 * look at the items. The helpers that seed and inspect the items skip both steps, so they neither
 * appear among the calls nor use up a scripted status.
 */
#include "SecurityTesting/InMemoryKeychain.hpp"

#include <utility>

namespace Security::testing {

void InMemoryKeychain::setItem(const GenericPasswordItem& item, Foundation::Data value) {
  std::lock_guard lock(mutex_);
  // Replaces the whole entry, so an item that had attributes loses them.
  items_.insert_or_assign(item, Stored{std::move(value), std::nullopt});
}

std::optional<Foundation::Data> InMemoryKeychain::item(const GenericPasswordItem& item) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(item);
  if (found == items_.end()) return std::nullopt;
  return found->second.value;
}

std::optional<ItemAttributes> InMemoryKeychain::attributes(const GenericPasswordItem& item) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(item);
  if (found == items_.end()) return std::nullopt;
  return found->second.attributes;
}

std::size_t InMemoryKeychain::count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void InMemoryKeychain::failNext(Operation operation, OSStatus status) {
  std::lock_guard lock(mutex_);
  // Statuses queue per operation and are handed out in the order given, one per call.
  scripted_[operation].push_back(status);
}

std::vector<InMemoryKeychain::Call> InMemoryKeychain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Takes no lock itself; the callers already hold `mutex_`.
std::optional<OSStatus> InMemoryKeychain::scripted(Operation operation) {
  auto& queue = scripted_[operation];
  if (queue.empty()) return std::nullopt;
  OSStatus status = queue.front();
  queue.pop_front();
  return status;
}

ItemReadResult InMemoryKeychain::copyMatching(const GenericPasswordItem& item) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Operation::copyMatching, item, std::nullopt});
  if (auto status = scripted(Operation::copyMatching)) return {*status, std::nullopt};
  auto found = items_.find(item);
  if (found == items_.end()) return {errSecItemNotFound, std::nullopt};
  return {errSecSuccess, found->second.value};
}

OSStatus InMemoryKeychain::add(const GenericPasswordItem& item, const Foundation::Data& value,
                               const ItemAttributes& attributes) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Operation::add, item, attributes});
  // A scripted status ends the call before the map is touched, so even a scripted success stores
  // nothing.
  if (auto status = scripted(Operation::add)) return *status;
  if (items_.contains(item)) return errSecDuplicateItem;
  items_.emplace(item, Stored{value, attributes});
  return errSecSuccess;
}

OSStatus InMemoryKeychain::update(const GenericPasswordItem& item, const Foundation::Data& value) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Operation::update, item, std::nullopt});
  if (auto status = scripted(Operation::update)) return *status;
  auto found = items_.find(item);
  if (found == items_.end()) return errSecItemNotFound;
  // Only the value changes; the attributes given on adding stay.
  found->second.value = value;
  return errSecSuccess;
}

}  // namespace Security::testing
