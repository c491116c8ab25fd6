#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldLink.hpp"
#include "UserNotifications/UNUserNotificationCenter.hpp"

namespace SimulatedDesktop {

// The user-notification centre over the world (`WorldNotifications`) for
// process `self`: the status is one synchronous question; a request, an
// add and a removal are messages, whose completions run on the shared pool
// (a world that went away answers a request false and an add with its
// error). Any thread; shares the link.
class SimulatedUserNotifications final : public UserNotifications::UserNotificationsService {
 public:
  SimulatedUserNotifications(std::shared_ptr<WorldLink> link, pid_t self);

  UserNotifications::UNAuthorizationStatus authorizationStatus() const override;
  void requestAuthorization(UserNotifications::UNAuthorizationOptions options,
                            std::function<void(bool granted, Foundation::AnyError error)> completion) const override;
  void add(const UserNotifications::UNNotificationRequest& request,
           std::function<void(Foundation::AnyError error)> completion) const override;
  void removeDeliveredNotifications(const std::vector<std::string>& identifiers) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// Installs `SimulatedUserNotifications` behind the process's centre and
// opens the address at which the world tells the centre the user's
// responses and asks how to present a notification while `self` is
// frontmost; each is handed to the centre's delegate on the shared pool,
// and the delegate's presentation answer goes back to the world. A later
// call replaces both.
void installUserNotifications(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
