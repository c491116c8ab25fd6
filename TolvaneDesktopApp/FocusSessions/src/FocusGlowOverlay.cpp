/*
 * Drives a coloured glow around a screen through two opacities, a visible flag and timers. A pulse
 * fades in for 0.75 seconds and hands over to hide, which fades out, runs its completion and
 * closes. While the pulse is fading in, other calls to hide are ignored, so the order of the flag
 * and the calls matters.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"

#include <chrono>
#include <utility>

namespace tolvane {

namespace {

Duration glowSecondsDuration(double seconds) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::string_view rawValue(FocusColor color) {
  switch (color) {
    case FocusColor::systemOrange:
      return "systemOrange";
    case FocusColor::systemGreen:
      return "systemGreen";
    case FocusColor::systemRed:
      return "systemRed";
    case FocusColor::systemLightGray:
      return "systemLightGray";
  }
  return "systemOrange";
}

FocusGlowOverlay::FocusGlowOverlay(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

// The opacities take their end values at once, and the recorded entry tells over what time the
// change is to be shown.
void FocusGlowOverlay::animate(double duration, double viewOpacity, double glowOpacity) {
  viewOpacity_ = viewOpacity;
  glowOpacity_ = glowOpacity;
  animations_.push_back({duration, viewOpacity, glowOpacity});
}

void FocusGlowOverlay::show(FocusColor color, const FocusScreen& screen, double duration, bool showsGlow) {
  hasRoundedCorners_ = screen.hasCameraHousing;
  frame_ = screen.frame;
  screen_ = screen;
  isVisible_ = true;
  borderColor_ = color;
  // The two opacities are separate so that the border can appear without the glow around it.
  animate(duration, 1, showsGlow ? 1 : 0);
  // A pending close from an earlier hide is left alone: it still closes
  // the panel when it fires.
}

// The completion runs after both fades, about 1.5 seconds after the call. Without a screen nothing
// new is shown, but the timers still run, so the completion is called all the same. A second pulse
// during the fade-in restarts the wait and replaces the completion.
void FocusGlowOverlay::pulse(FocusColor color, std::optional<FocusScreen> screen, std::function<void()> completion) {
  isPulsating_ = true;
  pendingPulseCompletion_ = std::move(completion);
  if (screen) show(color, *screen, 0.75, true);
  invalidate(pulseTransitionTimer_);
  std::weak_ptr<FocusGlowOverlay> weak = weak_from_this();
  pulseTransitionTimer_ = FocusTimer::scheduled(clock_, glowSecondsDuration(0.75), false, [weak] {
    if (auto self = weak.lock()) self->handlePulseTransition();
  });
}

void FocusGlowOverlay::handlePulseTransition() {
  invalidate(pulseTransitionTimer_);
  if (!isPulsating_) return;
  // Must be cleared before the hide below, which returns at once while the flag is set and would
  // leave the glow on.
  isPulsating_ = false;
  auto completion = std::move(pendingPulseCompletion_);
  pendingPulseCompletion_ = nullptr;
  hide(0.75, std::move(completion));
}

void FocusGlowOverlay::hide(double duration, std::function<void()> completion) {
  // Neither the fade nor the completion takes place in this case; the pulse hides the glow itself
  // when its fade-in is over.
  if (isPulsating_) return;
  animate(duration, 0, 0);
  closeAfter(duration, std::move(completion));
}

// One close can be pending at a time: a new one stops the earlier timer and replaces its
// completion. With a delay of zero or less the completion and the close happen before this
// returns.
void FocusGlowOverlay::closeAfter(double delay, std::function<void()> completion) {
  invalidate(hideCompletionTimer_);
  pendingHideCompletion_ = std::move(completion);
  if (delay > 0) {
    std::weak_ptr<FocusGlowOverlay> weak = weak_from_this();
    hideCompletionTimer_ = FocusTimer::scheduled(clock_, glowSecondsDuration(delay), false, [weak] {
      if (auto self = weak.lock()) self->handleHideCompletion();
    });
    return;
  }
  auto pending = std::move(pendingHideCompletion_);
  pendingHideCompletion_ = nullptr;
  if (pending) pending();
  close();
}

void FocusGlowOverlay::handleHideCompletion() {
  invalidate(hideCompletionTimer_);
  // Taken out of the member first, so a completion that starts another hide can store its own
  // without it being overwritten afterwards.
  auto pending = std::move(pendingHideCompletion_);
  pendingHideCompletion_ = nullptr;
  if (pending) pending();
  close();
}

void FocusGlowOverlay::close() { isVisible_ = false; }

}  // namespace tolvane
