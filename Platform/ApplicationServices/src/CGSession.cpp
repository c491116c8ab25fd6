/*
 * Hands out the current session dictionary from a process-wide service kept in a slot behind a
 * mutex; without an installed service the answer is nullopt.
 */
#include "ApplicationServices/CGSession.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Never destroyed: a pool thread may still ask while the process exits.
struct SessionSlot {
  std::mutex mutex;
  std::shared_ptr<const SessionService> service;
};

SessionSlot& sessionSlot() {
  static Foundation::NoDestructor<SessionSlot> slot;
  return *slot;
}

}  // namespace

void installSessionService(std::shared_ptr<const SessionService> service) {
  auto& slot = sessionSlot();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

std::optional<CoreFoundation::PropertyList::Dictionary> CGSessionCopyCurrentDictionary() {
  std::shared_ptr<const SessionService> service;
  {
    // The lock covers only the pointer copy. The service runs outside it, so a slow answer does
    // not hold up an install, and the copy keeps the service alive meanwhile.
    auto& slot = sessionSlot();
    std::lock_guard lock(slot.mutex);
    service = slot.service;
  }
  if (!service) return std::nullopt;
  return service->currentDictionary();
}

}  // namespace ApplicationServices
