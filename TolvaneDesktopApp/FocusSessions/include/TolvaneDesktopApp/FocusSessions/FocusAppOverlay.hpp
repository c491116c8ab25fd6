#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusPlatform.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

namespace tolvane {

// The overlay over a blocked application's focused window, as the
// application blocker uses it.
class FocusAppOverlayPanel {
 public:
  virtual ~FocusAppOverlayPanel() = default;
  // Places the overlay over the application's focused window; false, with
  // nothing changed, when that frame cannot be read.
  virtual bool show(const AppKit::NSRunningApplication& app, std::optional<double> snoozeDuration) = 0;
  virtual void hide(bool animated) = 0;
  // The covered application, while shown.
  virtual const std::optional<AppKit::NSRunningApplication>& app() const = 0;
  std::function<void(const AppKit::NSRunningApplication&, double)> onSnooze;
};

// The blocked-app overlay as a model: its texts, its frame following the
// window, its fade and its closing timer.
class FocusAppOverlay final : public FocusAppOverlayPanel, public std::enable_shared_from_this<FocusAppOverlay> {
 public:
  static constexpr int kLevel = 25;
  static constexpr std::uint64_t kStyleMask = 0x8090;
  static constexpr std::uint64_t kCollectionBehavior = 0x101;
  static constexpr std::string_view kFooter = "Switching focus to another window will close this app.";

  // `frameOf` reads the application's focused window frame (bottom-left
  // origin).
  FocusAppOverlay(std::shared_ptr<const Clock> clock, std::shared_ptr<FocusAccessibility> accessibility,
                  std::function<std::optional<Foundation::CGRect>(const AppKit::NSRunningApplication&)> frameOf);

  bool show(const AppKit::NSRunningApplication& app, std::optional<double> snoozeDuration) override;
  void hide(bool animated) override;
  const std::optional<AppKit::NSRunningApplication>& app() const override { return app_; }

  // The snooze button's action.
  void pressSnooze();
  void handleHideAnimationCompletion();

  // "<name> has been blocked by Tolvane".
  static std::string message(const AppKit::NSRunningApplication& app);
  const std::string& title() const { return message_; }
  // The snooze button's title, none while it is hidden.
  std::optional<std::string> snoozeButtonTitle() const;
  bool isVisible() const { return isVisible_; }
  const Foundation::CGRect& frame() const { return frame_; }
  double opacity() const { return opacity_; }
  bool isTrackingWindow() const { return windowTracking_ != nullptr; }

 private:
  void finishHide();
  void windowChanged();

  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<FocusAccessibility> accessibility_;
  std::function<std::optional<Foundation::CGRect>(const AppKit::NSRunningApplication&)> frameOf_;
  std::optional<AppKit::NSRunningApplication> app_;
  FocusRegistration windowTracking_;
  std::shared_ptr<FocusTimer> hideCompletionTimer_;
  std::string message_;
  std::optional<double> snoozeDuration_;
  bool isVisible_ = false;
  Foundation::CGRect frame_;
  double opacity_ = 0;
};

}  // namespace tolvane
