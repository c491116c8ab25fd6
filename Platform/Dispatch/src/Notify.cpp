/*
 * Keeps a locked table of name registrations and turns each post into work items on the queues
 * registered for the name. A post copies the matching entries under the lock and queues them after
 * releasing it. Cancelling erases the entry and clears a flag shared with the queued deliveries,
 * which read it just before they call the handler.
 */
#include "Dispatch/Notify.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace Dispatch {

namespace {

struct Registration {
  std::string name;
  DispatchQueue queue;
  // Shared, so a queued delivery keeps the function alive after its registration is erased.
  std::shared_ptr<const notify_handler_t> handler;
  // Cleared by the cancellation; a delivery already queued checks it.
  std::shared_ptr<std::atomic<bool>> live;
};

// The centre's table. Never destroyed: a queue's work may post while the
// process exits.
struct Centre {
  std::mutex mutex;
  // Guarded by `mutex` like the rest; tokens count up from 1 and are not reused after a
  // cancellation.
  int nextToken = 1;
  std::map<int, Registration> registrations;
  std::optional<std::uint32_t> failRegistration;
  std::optional<std::uint32_t> failCancel;
};

Centre& centre() {
  static Foundation::NoDestructor<Centre> shared;
  return *shared;
}

}  // namespace

std::uint32_t notify_register_dispatch(const char* name, int* outToken, const DispatchQueue& queue,
                                       notify_handler_t handler) {
  if (!name || !*name || !handler || !outToken) return NOTIFY_STATUS_INVALID_NAME;
  auto& shared = centre();
  std::lock_guard lock(shared.mutex);
  // The hook is used up by one call: with 1000000 set, the next valid registration returns it,
  // adds nothing and leaves `outToken` alone, and the one after succeeds. Invalid arguments return
  // earlier and leave the hook set.
  if (auto status = std::exchange(shared.failRegistration, std::nullopt)) return *status;
  int token = shared.nextToken++;
  shared.registrations.emplace(token,
                               Registration{name, queue, std::make_shared<const notify_handler_t>(std::move(handler)),
                                            std::make_shared<std::atomic<bool>>(true)});
  *outToken = token;
  return NOTIFY_STATUS_OK;
}

std::uint32_t notify_cancel(int token) {
  auto& shared = centre();
  std::lock_guard lock(shared.mutex);
  auto found = shared.registrations.find(token);
  if (found == shared.registrations.end()) return NOTIFY_STATUS_INVALID_TOKEN;
  // Before the erase, which invalidates `found`; copies held by queued deliveries see the same
  // flag.
  found->second.live->store(false);
  shared.registrations.erase(found);
  if (auto status = std::exchange(shared.failCancel, std::nullopt)) return *status;
  return NOTIFY_STATUS_OK;
}

std::uint32_t notify_post(const char* name) {
  if (!name || !*name) return NOTIFY_STATUS_INVALID_NAME;
  std::vector<std::pair<int, Registration>> matching;
  {
    auto& shared = centre();
    std::lock_guard lock(shared.mutex);
    for (const auto& [token, registration] : shared.registrations) {
      // The map is ordered by token, so deliveries are queued in the order of registration. No
      // match is still a success.
      if (registration.name == name) matching.emplace_back(token, registration);
    }
  }
  // Outside the lock: a handler may register, cancel or post.
  for (auto& [token, registration] : matching) {
    registration.queue.async([token = token, handler = registration.handler, live = registration.live] {
      // Read when the item runs, not when it is posted, so a cancellation in between drops the
      // delivery.
      if (live->load()) (*handler)(token);
    });
  }
  return NOTIFY_STATUS_OK;
}

void notifyFailNextRegistrationForTesting(std::uint32_t status) {
  auto& shared = centre();
  std::lock_guard lock(shared.mutex);
  shared.failRegistration = status;
}

void notifyFailNextCancelForTesting(std::uint32_t status) {
  auto& shared = centre();
  std::lock_guard lock(shared.mutex);
  shared.failCancel = status;
}

}  // namespace Dispatch
