#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusPlatform.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

enum class ToastKind : std::uint8_t { sessionCompleted, longPause, blockedApp };
enum class ToastStyle : std::uint8_t { success, failure, warning };
enum class ToastCloseReason : std::uint8_t { action, dismissButton, autoHide, replaced, programmatic };

struct ToastAction {
  std::string title;
  bool closesToastAutomatically = true;
  std::optional<double> hoverDelay;  // seconds
  std::function<void()> handler;
};

// Everything one toast shows and does.
struct ToastPresentation {
  ToastKind kind = ToastKind::sessionCompleted;
  ToastStyle style = ToastStyle::success;
  std::string title;
  std::string message;
  // The icon's image name (an asset, or the application's bundle path).
  std::optional<std::string> icon;
  std::optional<double> autoHideTimeout;  // seconds
  std::vector<ToastAction> actions;
  std::function<void()> onDismiss;
  std::function<void()> onAutoHide;
};

// One toast on screen, as the notifications controller drives it.
class FocusToast {
 public:
  virtual ~FocusToast() = default;
  virtual const ToastPresentation& presentation() const = 0;
  virtual void setOnClose(std::function<void(ToastCloseReason)> onClose) = 0;
  virtual void show(std::optional<FocusScreen> screen) = 0;
  virtual void close(ToastCloseReason reason) = 0;
};

// The toast as a model: the panel's place at the top of the screen, its
// fades, the timeout that hovering pauses, the buttons with their hover
// countdown, and the one close. Timed on the owner's clock.
class FocusNotificationToastController final : public FocusToast,
                                               public std::enable_shared_from_this<FocusNotificationToastController> {
 public:
  static constexpr int kLevel = 25;
  static constexpr double kWidth = 395;
  static constexpr double kFadeIn = 0.15;
  static constexpr double kActionFadeOut = 0.25;
  static constexpr double kAutoHideFadeOut = 0.75;

  // `screens` gives the main screen and the one under the pointer when no
  // screen is given; `height` is the content's fitting height.
  FocusNotificationToastController(ToastPresentation presentation, std::shared_ptr<const Clock> clock,
                                   std::shared_ptr<FocusScreens> screens, double height = 80);
  ~FocusNotificationToastController() override;

  const ToastPresentation& presentation() const override { return presentation_; }
  void setOnClose(std::function<void(ToastCloseReason)> onClose) override { onClose_ = std::move(onClose); }
  void show(std::optional<FocusScreen> screen) override;
  void close(ToastCloseReason reason) override;

  // The view's events.
  void hoverChanged(bool hovered);
  void pressDismissButton();
  void pressAction(std::size_t index);
  void actionHoverChanged(std::size_t index, bool hovered);

  bool isShown() const { return isShown_; }
  bool isClosed() const { return isClosed_; }
  const Foundation::CGRect& frame() const { return frame_; }
  double alpha() const { return alpha_; }
  // The fade-out running after a close, in seconds, when there is one.
  std::optional<double> fadeOutDuration() const { return fadeOutDuration_; }
  bool isProgressBarVisible() const { return progressBarVisible_; }
  bool isDismissButtonVisible() const { return dismissButtonVisible_; }
  std::optional<double> remainingAutoHideTime() const { return remainingAutoHideTime_; }
  // The action button's current title and whether it can be pressed.
  std::string actionTitle(std::size_t index) const;
  bool isActionEnabled(std::size_t index) const;

 private:
  struct Countdown {
    std::string originalTitle;
    double delay = 0;
    std::optional<Task<void>> task;
  };
  void scheduleAutoHide(std::optional<double> timeout);
  void startAutoHideTask(Duration duration);
  void pauseAutoHide();
  void resumeAutoHide();
  void cancelDelayedActions();
  void finishClose(ToastCloseReason reason);

  ToastPresentation presentation_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<FocusScreens> screens_;
  double height_;
  std::function<void(ToastCloseReason)> onClose_;
  bool isClosed_ = false;
  bool isShown_ = false;
  std::optional<Task<void>> autoHideTask_;
  std::optional<ClockInstant> autoHideDeadline_;
  std::optional<double> remainingAutoHideTime_;
  bool isHovered_ = false;
  Foundation::CGRect frame_;
  double alpha_ = 0;
  std::optional<double> fadeOutDuration_;
  bool progressBarVisible_ = false;
  bool dismissButtonVisible_ = false;
  std::vector<std::string> titles_;
  std::vector<bool> enabled_;
  std::map<std::size_t, std::shared_ptr<Countdown>> countdowns_;
  std::optional<Task<void>> fadeTask_;
};

}  // namespace tolvane
