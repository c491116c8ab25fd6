#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

constexpr std::size_t kPauseEntry = 2;
constexpr std::size_t kResumeEntry = 3;

}  // namespace

std::optional<FocusStatusPill> focusStatusPill(const Focus::SessionSnapshot& snapshot, double thickness,
                                               FocusMenuBarAppearance appearance) {
  if (!snapshot.duration || !snapshot.timeRemaining) return std::nullopt;
  bool paused = snapshot.state == Focus::SessionState::paused;
  double shown = (paused && snapshot.pauseTimeRemaining) ? *snapshot.pauseTimeRemaining : *snapshot.timeRemaining;
  double fraction = 1;
  if (*snapshot.duration > 0) fraction = std::clamp(snapshot.elapsedTime / *snapshot.duration, 0.0, 1.0);
  FocusStatusPill pill;
  pill.timeText = Focus::formattedClock(shown);
  pill.width = 3 * thickness - 2;
  pill.height = thickness - 2;
  pill.barWidth = std::max(2.0, (pill.width - 4) * fraction);
  pill.paused = paused;
  switch (appearance) {
    case FocusMenuBarAppearance::aqua:
      pill.barAlpha = paused ? 0.05 : 0.35;
      break;
    case FocusMenuBarAppearance::darkAqua:
      pill.barAlpha = paused ? 0.08 : 0.22;
      break;
    case FocusMenuBarAppearance::vibrantLight:
    case FocusMenuBarAppearance::vibrantDark:
      pill.drawsBorder = true;
      pill.barAlpha = paused ? 0.15 : 0.4;
      break;
    case FocusMenuBarAppearance::other:
      pill.barAlpha = paused ? 0.15 : 0.4;
      break;
  }
  return pill;
}

FocusStatusItemController::FocusStatusItemController(FocusMenuBarAppearance appearance,
                                                     std::shared_ptr<FocusStatusItemPresenter> presenter)
    : appearance_(appearance), presenter_(std::move(presenter)) {
  MenuEntry pause{"Pause", "pause.fill", false, false, {60.0, 120.0, 300.0, 600.0, std::nullopt}};
  menu_ = {MenuEntry{"", std::nullopt, false, false, {}},
           MenuEntry{"", std::nullopt, true, false, {}},
           pause,
           MenuEntry{"Resume", "play.fill", false, true, {}},
           MenuEntry{"Edit", "pencil", false, false, {}},
           MenuEntry{"Complete", "checkmark.circle", false, false, {}},
           MenuEntry{"Cancel", "xmark.circle", false, false, {}},
           MenuEntry{"", std::nullopt, true, false, {}},
           MenuEntry{"Detach from Menu Bar", "arrow.down.circle", false, false, {}}};
}

void FocusStatusItemController::update(const Focus::SessionSnapshot& snapshot) {
  if (isRemoved_) return;
  headerTitle_ = snapshot.title;
  headerSubtitle_ = snapshot.duration ? Focus::formattedDuration(*snapshot.duration) : std::string();
  bool paused = snapshot.state == Focus::SessionState::paused;
  menu_[kPauseEntry].isHidden = paused;
  menu_[kResumeEntry].isHidden = !paused;
  if (!snapshot.duration) {
    if (onHoverChanged) onHoverChanged(false);
    lastSnapshot_.reset();
    pill_.reset();
    length_.reset();
    imageName_ = "icons/target-16";
  } else {
    lastSnapshot_ = snapshot;
    pill_ = focusStatusPill(snapshot, kThickness, appearance_);
    imageName_.reset();
    length_ = 3 * kThickness;
  }
  isVisible_ = true;
  if (presenter_) presenter_->present(shared_from_this());
}

void FocusStatusItemController::remove() {
  if (onHoverChanged) onHoverChanged(false);
  isVisible_ = false;
  isRemoved_ = true;
  if (auto presenter = std::move(presenter_)) presenter->remove();
}

void FocusStatusItemController::selectPauseDuration(std::optional<double> seconds) {
  if (onPause) onPause(seconds);
}
void FocusStatusItemController::resume() {
  if (onResume) onResume();
}
void FocusStatusItemController::edit() {
  if (onEdit) onEdit();
}
void FocusStatusItemController::complete() {
  if (onComplete) onComplete();
}
void FocusStatusItemController::cancel() {
  if (onCancel) onCancel();
}
void FocusStatusItemController::detachFromMenuBar() {
  if (onDetachFromMenuBar) onDetachFromMenuBar();
}
void FocusStatusItemController::pointerEntered() {
  if (onHoverChanged) onHoverChanged(true);
}
void FocusStatusItemController::pointerExited() {
  if (onHoverChanged) onHoverChanged(false);
}

}  // namespace tolvane
