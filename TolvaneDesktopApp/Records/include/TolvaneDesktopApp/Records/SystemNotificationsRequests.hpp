#pragma once

#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// "systemNotifications.notificationClicked": the user clicked a notification
// the application posted; sent to the page of its target window. Encoded
// only.
struct SystemNotificationsNotificationClickedRequestInput {
  std::string id;
  bool operator==(const SystemNotificationsNotificationClickedRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemNotificationsNotificationClickedRequestInput, (), (id))

}  // namespace tolvane
