/*
 * Simulates notification permission and delivery for each process. request settles an undecided
 * status through a timed prompt, add checks that status before it keeps a notification, and click
 * or dismiss takes one out again through respond. Events for a process go by send to the address
 * it gave to observe. Changes and outcomes are written to the journal as they happen.
 */
#include "SimulatedDesktop/WorldNotifications.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// A name's position is its status number, so the order must stay: "denied" gives 1 and
// "authorized" gives 2.
constexpr std::array<std::string_view, 5> kNotificationAuthorizationNames{"notDetermined", "denied", "authorized",
                                                                          "provisional", "ephemeral"};

// Authorized, provisional and ephemeral let notifications show.
bool allowsNotifications(std::int64_t status) {
  return status == kNotificationsAuthorized || status == kNotificationsProvisional || status == kNotificationsEphemeral;
}

}  // namespace

// The name must match exactly, including case; anything else gives null.
std::optional<std::int64_t> notificationAuthorizationFromName(std::string_view name) {
  auto found = std::find(kNotificationAuthorizationNames.begin(), kNotificationAuthorizationNames.end(), name);
  if (found == kNotificationAuthorizationNames.end()) return std::nullopt;
  return static_cast<std::int64_t>(found - kNotificationAuthorizationNames.begin());
}

WorldNotifications::WorldNotifications(World& world) : world_(world), timers_(world) {}

WorldNotifications::~WorldNotifications() = default;

WorldNotifications& World::notifications() {
  checkOnQueue();
  if (!notifications_) notifications_ = std::make_unique<WorldNotifications>(*this);
  return *notifications_;
}

void WorldNotifications::setAuthorization(pid_t pid, std::int64_t status) {
  // Read before the write so that only a real change is journaled. A process without an entry
  // counts as not determined, so setting it to that adds no journal entry.
  auto old = authorization(pid);
  statuses_[pid] = status;
  if (old == status) return;
  World::Access(world_).record(pid, journal::kNotificationAuthorizationChanged, {{"status", std::to_string(status)}});
}

// Scripted answers are used oldest first, one for each prompt, ahead of the permission policy. A
// request that needs no prompt uses none.
void WorldNotifications::scriptAnswer(PermissionAnswer answer) { scripted_.push_back(answer); }

// Holds one code for each process; a second call before the next add replaces the first.
void WorldNotifications::failNextAdd(pid_t pid, std::int64_t code) { failures_[pid] = code; }

std::int64_t WorldNotifications::authorization(pid_t pid) const {
  auto found = statuses_.find(pid);
  return found == statuses_.end() ? kNotificationsNotDetermined : found->second;
}

// A decided status is answered at once, without a prompt. Otherwise the callback runs after the
// answer's delay.
void WorldNotifications::request(pid_t pid, std::function<void(bool granted)> decided) {
  if (authorization(pid) != kNotificationsNotDetermined) {
    if (decided) decided(allowsNotifications(authorization(pid)));
    return;
  }
  // A second request made while the first prompt is still open prompts again and takes its own
  // scripted answer.
  ++prompts_;
  World::Access(world_).record(pid, journal::kNotificationPrompt);
  PermissionAnswer answer = world_.permissions().policy();
  if (!scripted_.empty()) {
    answer = scripted_.front();
    scripted_.pop_front();
  }
  // The world may be gone when the timer fires, so it is held weakly. In that case the callback is
  // not called.
  timers_.after(answer.delay, [weak = world_.weak_from_this(), pid, answer, decided = std::move(decided)] {
    auto world = weak.lock();
    if (!world) return;
    auto& notifications = world->notifications();
    // A choice made meanwhile in the settings stands.
    if (notifications.authorization(pid) == kNotificationsNotDetermined) {
      notifications.setAuthorization(pid, answer.grant ? kNotificationsAuthorized : kNotificationsDenied);
    }
    // Answers from the status as it now stands, not from the prompt's choice. If the prompt grants
    // but the settings were changed to denied in the meantime, the caller gets false.
    if (decided) decided(allowsNotifications(notifications.authorization(pid)));
  });
}

std::optional<std::int64_t> WorldNotifications::add(DeliveredNotification notification) {
  const auto pid = notification.pid;
  const auto identifier = notification.identifier;
  std::optional<std::int64_t> code;
  // A planned failure comes before the permission check and is used up here, so it affects a
  // single add.
  if (auto failure = failures_.find(pid); failure != failures_.end()) {
    code = failure->second;
    failures_.erase(failure);
  } else if (!allowsNotifications(authorization(pid))) {
    code = kNotificationsNotAllowedCode;
  }
  if (code) {
    World::Access(world_).record(pid, journal::kNotificationAddFailed,
                                 {{"id", identifier}, {"code", std::to_string(*code)}});
    return code;
  }
  // Adding the same identifier for the same process replaces the earlier notification. The new one
  // goes to the end, where respond looks first.
  std::erase_if(delivered_,
                [&](const DeliveredNotification& held) { return held.pid == pid && held.identifier == identifier; });
  // Journals only the sizes of the title and body, not their text.
  World::Access(world_).record(pid, journal::kNotificationDelivered,
                               {{"id", identifier},
                                {"titleLength", std::to_string(notification.title.size())},
                                {"bodyLength", std::to_string(notification.body.size())}});
  delivered_.push_back(notification);
  // The list already has its copy, so the original can be moved into the event. Only the frontmost
  // process is asked how to present it.
  if (world_.frontmost() == pid) send(pid, NotificationCenterEvent{"willPresent", {}, std::move(notification)});
  return std::nullopt;
}

void WorldNotifications::removeDelivered(pid_t pid, const std::vector<std::string>& identifiers) {
  for (const auto& identifier : identifiers) {
    auto removed = std::erase_if(delivered_, [&](const DeliveredNotification& held) {
      return held.pid == pid && held.identifier == identifier;
    });
    // Identifiers that match nothing are passed over without a journal entry.
    if (removed > 0) World::Access(world_).record(pid, journal::kNotificationRemoved, {{"id", identifier}});
  }
}

// One address for each process; a later call replaces the earlier one.
void WorldNotifications::observe(pid_t pid, std::string address) { observers_[pid] = std::move(address); }

void WorldNotifications::presented(pid_t pid, const std::string& identifier, std::uint64_t options) {
  World::Access(world_).record(pid, journal::kNotificationPresented,
                               {{"id", identifier}, {"options", std::to_string(options)}});
}

bool WorldNotifications::click(const std::string& identifier) {
  return respond(identifier, kNotificationDefaultAction);
}

bool WorldNotifications::dismiss(const std::string& identifier) {
  return respond(identifier, kNotificationDismissAction);
}

bool WorldNotifications::respond(const std::string& identifier, std::string_view action) {
  // Searches from the newest across all processes, so when two of them use the same identifier,
  // the one added last gets the response.
  auto found = std::find_if(delivered_.rbegin(), delivered_.rend(),
                            [&](const DeliveredNotification& held) { return held.identifier == identifier; });
  if (found == delivered_.rend()) return false;
  auto notification = *found;
  // A reverse iterator's base is one element past the one it refers to. For a match at index 1,
  // found.base() is index 2 and std::next(found).base() is index 1, the one to erase.
  delivered_.erase(std::next(found).base());
  bool clicked = action == kNotificationDefaultAction;
  World::Access(world_).record(notification.pid,
                               clicked ? journal::kNotificationClicked : journal::kNotificationDismissed,
                               {{"id", identifier}});
  // Copied out because the notification is moved into the event on the next line.
  auto pid = notification.pid;
  send(pid, NotificationCenterEvent{"response", std::string(action), std::move(notification)});
  return true;
}

void WorldNotifications::send(pid_t pid, NotificationCenterEvent event) const {
  auto observer = observers_.find(pid);
  // Without an observer the event is dropped; it is not kept for one that registers later.
  if (observer == observers_.end()) return;
  world_.callbacks()->send(observer->second, event);
}

bool WorldNotifications::hasDelivered(const std::string& identifier) const {
  return std::any_of(delivered_.begin(), delivered_.end(),
                     [&](const DeliveredNotification& held) { return held.identifier == identifier; });
}

std::vector<DeliveredNotification> WorldNotifications::delivered(pid_t pid) const {
  std::vector<DeliveredNotification> found;
  for (const auto& held : delivered_) {
    if (held.pid == pid) found.push_back(held);
  }
  return found;
}

}  // namespace SimulatedDesktop
