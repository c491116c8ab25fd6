#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusNotificationToastController.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The focus toasts: which one to build, with which texts, actions, timeout
// and sound; at most one is on screen and the newest wins. Main actor only.
class Focus::NotificationsController : public std::enable_shared_from_this<Focus::NotificationsController> {
 public:
  // How long an indefinite pause waits before the reminder.
  static constexpr double kLongPauseReminderSeconds = 300;

  struct Callbacks {
    std::function<void(const std::string&)> onSessionCompletionRequested;
    std::function<void(const std::string&)> onSessionRestartRequested;
    std::function<void(const std::string&)> onLongPauseReminderNotification;
    std::function<void(const std::string&)> onLongPauseResume;
    std::function<void(const std::string&)> onLongPauseDismiss;
    std::function<void(const std::string&, const std::optional<std::string>&)> onBlockedAppSnooze;
  };

  NotificationsController(std::shared_ptr<const Clock> clock,
                          std::function<std::shared_ptr<FocusToast>(ToastPresentation)> makeToast,
                          std::function<void(std::string_view)> playSound);
  ~NotificationsController();

  Callbacks callbacks;

  void present(ToastPresentation presentation, std::optional<FocusScreen> screen);
  void scheduleLongPauseReminder(const std::string& sessionId);
  void cancelLongPauseReminder();
  void showLongPauseReminder(const std::string& sessionId);
  std::vector<ToastAction> sessionEndActions(const std::string& sessionId, bool hasDuration);
  // Closes the active toast when it is of `kind`.
  void closeActiveToast(ToastKind kind, ToastCloseReason reason);
  void playGlass();

  const std::shared_ptr<FocusToast>& activeToast() const { return activeToastController_; }
  bool isLongPauseReminderArmed() const { return longPauseReminderTask_.has_value(); }

  // The texts and timeouts of the four toasts.
  static ToastPresentation timeIsUpToast(std::vector<ToastAction> actions);
  static ToastPresentation sessionCompletedToast();
  static ToastPresentation longPauseToast(std::vector<ToastAction> actions);
  static ToastPresentation blockedAppToast(const std::string& name, std::optional<std::string> icon,
                                           std::vector<ToastAction> actions);

 private:
  std::shared_ptr<const Clock> clock_;
  std::function<std::shared_ptr<FocusToast>(ToastPresentation)> makeToast_;
  std::function<void(std::string_view)> playSound_;
  std::optional<Task<void>> longPauseReminderTask_;
  std::shared_ptr<FocusToast> activeToastController_;
};

}  // namespace tolvane
