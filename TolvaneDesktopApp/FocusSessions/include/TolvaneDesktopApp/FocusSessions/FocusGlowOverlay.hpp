#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusPlatform.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

namespace tolvane {

// The system colours the focus windows draw in.
enum class FocusColor : std::uint8_t { systemOrange, systemGreen, systemRed, systemLightGray };
std::string_view rawValue(FocusColor color);

// The screen glow as its callers use it: a flash (pulse) or a steady
// border, and its fade-out.
class FocusGlow {
 public:
  virtual ~FocusGlow() = default;
  virtual void pulse(FocusColor color, std::optional<FocusScreen> screen, std::function<void()> completion) = 0;
  virtual void show(FocusColor color, const FocusScreen& screen, double duration, bool showsGlow) = 0;
  // Fades out over `duration` and closes; ignored while a pulse runs.
  virtual void hide(double duration, std::function<void()> completion) = 0;
  virtual bool isPulsating() const = 0;
  // The screen the glow panel is on, when it has been placed.
  virtual std::optional<FocusScreen> screen() const = 0;
};

// The click-through panel over one whole screen with a coloured border and
// a soft glow, as a model: the panel's settings and state, its layers'
// targets and the animations it ran, timed on the owner's clock.
class FocusGlowOverlay final : public FocusGlow, public std::enable_shared_from_this<FocusGlowOverlay> {
 public:
  // The panel's fixed settings.
  static constexpr int kLevel = 25;
  static constexpr std::uint64_t kStyleMask = 0xA080;
  static constexpr std::uint64_t kCollectionBehavior = 0x101;
  static constexpr bool kIgnoresMouseEvents = true;
  static constexpr double kGlowBlurRadius = 30;
  static constexpr double kGlowBorderWidth = 50;
  static constexpr double kBorderWidth = 4;
  static constexpr double kCornerRadius = 22;
  // The background filter of the blur layer.
  static constexpr std::string_view kBlurFilter = "CIGaussianBlur";

  struct Animation {
    double duration = 0;
    double viewOpacity = 0;
    double glowOpacity = 0;
    bool operator==(const Animation&) const = default;
  };

  explicit FocusGlowOverlay(std::shared_ptr<const Clock> clock);

  void pulse(FocusColor color, std::optional<FocusScreen> screen, std::function<void()> completion) override;
  void show(FocusColor color, const FocusScreen& screen, double duration, bool showsGlow) override;
  void hide(double duration, std::function<void()> completion) override;
  void closeAfter(double delay, std::function<void()> completion);
  bool isPulsating() const override { return isPulsating_; }
  std::optional<FocusScreen> screen() const override { return screen_; }

  // The timers' actions.
  void handlePulseTransition();
  void handleHideCompletion();

  bool isVisible() const { return isVisible_; }
  const Foundation::CGRect& frame() const { return frame_; }
  std::optional<FocusColor> borderColor() const { return borderColor_; }
  // The layers' opacities as the last animation leaves them.
  double viewOpacity() const { return viewOpacity_; }
  double glowOpacity() const { return glowOpacity_; }
  // Only the two top corners are rounded, on a screen with a camera housing.
  bool hasRoundedCorners() const { return hasRoundedCorners_; }
  const std::vector<Animation>& animations() const { return animations_; }
  bool hasPendingHide() const { return hideCompletionTimer_ != nullptr; }

 private:
  void animate(double duration, double viewOpacity, double glowOpacity);
  void close();

  std::shared_ptr<const Clock> clock_;
  bool isPulsating_ = false;
  std::shared_ptr<FocusTimer> pulseTransitionTimer_;
  std::shared_ptr<FocusTimer> hideCompletionTimer_;
  std::function<void()> pendingHideCompletion_;
  std::function<void()> pendingPulseCompletion_;
  bool isVisible_ = false;
  Foundation::CGRect frame_;
  std::optional<FocusScreen> screen_;
  std::optional<FocusColor> borderColor_;
  double viewOpacity_ = 0;
  double glowOpacity_ = 0;
  bool hasRoundedCorners_ = false;
  std::vector<Animation> animations_;
};

}  // namespace tolvane
