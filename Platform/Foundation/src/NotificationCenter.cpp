/*
 * Delivers notifications to registered blocks, synchronously on the posting thread. The mutex
 * guards the list and the id counter; a post copies the matching registrations under it and runs
 * their blocks after releasing it, so a block may itself post, add or remove. Shared ownership
 * keeps a picked registration alive until that post is done with it.
 */
#include "Foundation/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

struct NotificationCenter::Registration {
  std::uint64_t id = 0;
  std::optional<Notification::Name> name;
  // Kept apart from the weak pointer, because an empty pointer alone could not tell "any sender"
  // from "a sender that is gone".
  bool filtersSender = false;
  std::weak_ptr<const void> sender;
  Block block;
  // Set on removal, so that a post that picked the registration just before
  // skips it when it can.
  std::atomic<bool> removed{false};

  bool matches(const Notification& notification) const {
    if (name && *name != notification.name()) return false;
    if (!filtersSender) return true;
    // A sender that is gone matches nothing; identity is the owner's.
    if (sender.expired() || !notification.object()) return false;
    std::weak_ptr<const void> posted = notification.object();
    // Neither side ordering before the other means one shared owner, so two pointers to different
    // parts of the same owned object match.
    return !sender.owner_before(posted) && !posted.owner_before(sender);
  }
};

const std::shared_ptr<NotificationCenter>& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may post or remove while the process exits.
  static const Foundation::NoDestructor<std::shared_ptr<NotificationCenter>> center(
      std::make_shared<NotificationCenter>());
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::optional<Notification::Name> name,
                                                                  const std::shared_ptr<const void>& object,
                                                                  Block block) {
  auto registration = std::make_shared<Registration>();
  registration->name = std::move(name);
  registration->filtersSender = object != nullptr;
  registration->sender = object;
  registration->block = std::move(block);
  std::lock_guard lock(mutex_);
  // Numbering and appending under one lock keeps the list in id order, which is also the order of
  // delivery.
  registration->id = nextId_++;
  registrations_.push_back(registration);
  return ObserverToken(registration->id);
}

// An unknown or already removed token is ignored. Removal does not wait for a block that is
// running on another thread.
void NotificationCenter::removeObserver(const ObserverToken& token) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(registrations_.begin(), registrations_.end(),
                            [&](const auto& registration) { return registration->id == token.id_; });
  if (found == registrations_.end()) return;
  (*found)->removed.store(true, std::memory_order_release);
  registrations_.erase(found);
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& registration : registrations_) {
      if (registration->matches(notification)) matching.push_back(registration);
    }
  }
  // An observer added by one of these blocks waits for the next post. An exception from a block
  // leaves the later ones uncalled.
  for (const auto& registration : matching) {
    if (registration->removed.load(std::memory_order_acquire)) continue;
    registration->block(notification);
  }
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

}  // namespace Foundation
